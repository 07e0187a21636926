/*
 * Builds everything one command needs and runs it. run fills the empty slots of the start-up
 * record through withDefaults, has assemble call the constructors and collect their objects in an
 * Invocation, and passes that to commands::Execute. Construction stops at the first failure,
 * whatever the cause, and becomes one fixed message with the config exit code. The streams are
 * shared between the record and the Invocation, so run can still report a failure on them when no
 * Invocation came about.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "auth/file_store.h"
#include "auth/http_bootstrap.h"
#include "auth/keyring_store.h"
#include "auth/verifier.h"
#include "cmd/vantrel/dependencies.h"
#include "commands/account/http_account.h"
#include "commands/dispatch.h"
#include "commands/doctor/public_health.h"
#include "commands/org/http_organizations.h"
#include "commands/product/http_product.h"
#include "commands/provider/http_provider.h"
#include "commands/runner/http_runner.h"
#include "commands/schedule/http_schedule.h"
#include "config/repository.h"
#include "output/envelope.h"
#include "platform/exit_code.h"
#include "platform/files.h"
#include "platform/terminal_prompter.h"
#include "version/version.h"

namespace vantrel::entry {

namespace {

// Used by both the error object and the failure report, so the two always carry the same wording.
constexpr const char* kAssemblyFailure = "failed to initialize CLI";

// Carries no cause: each failure in assemble looks the same to its caller.
class AssemblyError final : public Error {
 public:
  std::string message() const override { return kAssemblyFailure; }
  std::optional<int> exitCode() const override { return exitcode::Config; }
};

ErrorPtr assemblyError() { return std::make_shared<AssemblyError>(); }

// Result<shared_ptr<Derived>> as Result<shared_ptr<Base>>.
template <class Base, class Derived>
Result<std::shared_ptr<Base>> upcast(Result<std::shared_ptr<Derived>> r) {
  // An error passes through unchanged. A null pointer stays a successful null, which assemble
  // refuses with its own test.
  if (!r) return r.error();
  return std::shared_ptr<Base>(std::move(*r));
}

// A constructor that gives `service` as a T.
template <class T, class Service>
Ctor<T> sharing(std::shared_ptr<Service> service) {
  // The lambda holds a share of the service, so the object lives as long as any such constructor
  // or any pointer it gave out. Each call returns the same object, seen through interface T.
  return [service]() -> Result<std::shared_ptr<T>> { return std::shared_ptr<T>(service); };
}

// The empty constructors among `ctors` all give one object of their resource's HTTP service, made
// here only when one of them is empty.
template <class Make, class... T>
void shareDefault(Make make, Ctor<T>&... ctors) {
  // With every slot filled, make is not called at all. If only newProfileGetter is supplied, it is
  // kept, and the two subscription slots share one new account service.
  if ((ctors && ...)) return;
  auto service = *make();
  ((ctors = ctors ? std::move(ctors) : sharing<T>(service)), ...);
}

// Returns false for an error or a null object and then leaves `into` untouched. An empty
// constructor counts as success: newRunnerCacheClient and newMetricsConnectionClient get no
// default in withDefaults, so without them their Invocation members keep their initial value.
template <class T>
bool build(const Ctor<T>& ctor, std::shared_ptr<T>& into) {
  if (!ctor) return true;  // no adapter of this kind in this build
  auto made = ctor();
  if (!made || !*made) return false;
  into = std::move(*made);
  return true;
}

}  // namespace

// Works on its own copy and fills only what is empty, so a caller can replace a single constructor
// or stream and keep the usual rest.
Dependencies withDefaults(Dependencies d) {
  if (!d.userConfigDir) d.userConfigDir = platform::userConfigDir;
  if (!d.newRepository) {
    d.newRepository = [](const std::string& path, bool allowLoopback) {
      return config::newRepository(path, allowLoopback);
    };
  }
  // The slot must return the base type CredentialStore, hence the conversion; the product lister
  // below needs the same.
  if (!d.newStore) d.newStore = [] { return upcast<auth::CredentialStore>(auth::newSystemKeyringStore()); };
  if (!d.newVerifier) d.newVerifier = [] { return auth::NewUserMeVerifier(); };
  if (!d.newBootstrap) d.newBootstrap = [] { return auth::NewHTTPBootstrapBackend(); };
  shareDefault([] { return commands::account::NewHTTPAccountService(); }, d.newProfileGetter, d.newSubscriptionGetter,
               d.newSubscriptionPlanLister);
  if (!d.newOrganizationLister) d.newOrganizationLister = [] { return commands::org::NewHTTPOrganizationLister(); };
  if (!d.newPublicHealthChecker)
    d.newPublicHealthChecker = [] { return commands::doctor::NewHTTPPublicHealthChecker(); };
  shareDefault([] { return commands::runner::NewHTTPRunnerService(); }, d.newRunnerLister, d.newRunnerGetter,
               d.newRunnerSSHKeyLister, d.newRunnerMonitoringReader, d.newRunnerCreator, d.newRunnerUpdater,
               d.newRunnerPauser, d.newRunnerResumer, d.newRunnerDuplicator, d.newRunnerDeleter, d.newRunnerForgetter);
  shareDefault([] { return commands::schedule::NewHTTPScheduleService(); }, d.newRunnerScheduleGetter,
               d.newRunnerScheduleSetter, d.newRunnerScheduleEnabler, d.newRunnerScheduleDisabler,
               d.newRunnerScheduleDeleter);
  if (!d.newProductLister)
    d.newProductLister = [] {
      return upcast<commands::product::ProductLister>(commands::product::NewHTTPProductLister());
    };
  // One lister per cloud serves its SSH-key slot and its saved-credential slot.
  shareDefault([] { return commands::provider::NewHTTPProviderHetznerSSHKeyLister(); },
               d.newProviderHetznerSSHKeyLister, d.newHetznerTokenLister);
  shareDefault([] { return commands::provider::NewHTTPProviderDigitalOceanSSHKeyLister(); },
               d.newProviderDigitalOceanSSHKeyLister, d.newDigitalOceanConnectionLister);
  if (!d.newPrompter) {
    d.newPrompter = [](io::Reader* in, io::Writer* out) { return platform::NewTerminalPrompter(in, out); };
  }
  // Streams get defaults as well, so code after this point may use the three pointers without
  // testing them.
  if (!d.stdin_) d.stdin_ = std::make_shared<io::FdReader>(STDIN_FILENO);
  if (!d.stdout_) d.stdout_ = std::make_shared<io::FdWriter>(STDOUT_FILENO);
  if (!d.stderr_) d.stderr_ = std::make_shared<io::FdWriter>(STDERR_FILENO);
  return d;
}

Result<commands::core::Invocation> assemble(Dependencies d) {
  // Repeated here although run has done it, so that assemble also works when called directly with
  // a partly empty record.
  d = withDefaults(std::move(d));
  auto dir = d.userConfigDir();
  if (!dir) return assemblyError();
  // Both files live in this directory: with "/cfg" as the user directory they are
  // /cfg/vantrel/credentials.json and /cfg/vantrel/config.json.
  const std::filesystem::path base = std::filesystem::path(*dir) / "vantrel";

  // The file store has no slot in Dependencies and is made here in every case, next to the store
  // from newStore; the Invocation receives both.
  auto fileStore = auth::newFileStore((base / "credentials.json").string());
  if (!fileStore || !*fileStore) return assemblyError();
  auto repo = d.newRepository((base / "config.json").string(), true);
  if (!repo || !*repo) return assemblyError();
  auto store = d.newStore();
  if (!store || !*store) return assemblyError();

  commands::core::Invocation inv;
  // The chain stops at the first build that fails, so later constructors are not called, and the
  // objects already made are released with `inv`. A new service slot needs its line here, or its
  // Invocation member is never set.
  if (!build(d.newVerifier, inv.Verifier) || !build(d.newBootstrap, inv.Bootstrap) ||
      !build(d.newRunnerLister, inv.RunnerLister) || !build(d.newRunnerGetter, inv.RunnerGetter) ||
      !build(d.newRunnerSSHKeyLister, inv.RunnerSSHKeyLister) ||
      !build(d.newRunnerMonitoringReader, inv.RunnerMonitoringReader) ||
      !build(d.newRunnerCreator, inv.RunnerCreator) || !build(d.newRunnerUpdater, inv.RunnerUpdater) ||
      !build(d.newRunnerPauser, inv.RunnerPauser) || !build(d.newRunnerResumer, inv.RunnerResumer) ||
      !build(d.newRunnerDuplicator, inv.RunnerDuplicator) || !build(d.newRunnerDeleter, inv.RunnerDeleter) ||
      !build(d.newRunnerForgetter, inv.RunnerForgetter) ||
      !build(d.newRunnerScheduleGetter, inv.RunnerScheduleGetter) ||
      !build(d.newRunnerScheduleSetter, inv.RunnerScheduleSetter) ||
      !build(d.newRunnerScheduleEnabler, inv.RunnerScheduleEnabler) ||
      !build(d.newRunnerScheduleDisabler, inv.RunnerScheduleDisabler) ||
      !build(d.newRunnerScheduleDeleter, inv.RunnerScheduleDeleter) ||
      !build(d.newRunnerCacheClient, inv.RunnerCaches) ||
      !build(d.newMetricsConnectionClient, inv.MetricsConnections) ||
      !build(d.newProviderHetznerSSHKeyLister, inv.ProviderHetznerSSHKeyLister) ||
      !build(d.newProviderDigitalOceanSSHKeyLister, inv.ProviderDigitalOceanSSHKeyLister) ||
      !build(d.newHetznerTokenLister, inv.HetznerTokenLister) ||
      !build(d.newDigitalOceanConnectionLister, inv.DigitalOceanConnectionLister) ||
      !build(d.newProductLister, inv.ProductLister) || !build(d.newProfileGetter, inv.ProfileGetter) ||
      !build(d.newSubscriptionGetter, inv.SubscriptionGetter) ||
      !build(d.newSubscriptionPlanLister, inv.SubscriptionPlanLister) ||
      !build(d.newOrganizationLister, inv.OrganizationLister)) {
    return assemblyError();
  }
  // This constructor returns a plain pointer instead of a Result, so build cannot take it; null is
  // its only sign of failure.
  if (d.newPublicHealthChecker) {
    inv.PublicHealthChecker = d.newPublicHealthChecker();
    if (!inv.PublicHealthChecker) return assemblyError();
  }
  // Prompts go to the error stream, which keeps them out of the output a caller may be parsing.
  // The prompter gets raw pointers; `inv` takes shares of the same streams below and so keeps them
  // alive.
  auto prompter = d.newPrompter(d.stdin_.get(), d.stderr_.get());
  if (!prompter || !*prompter) return assemblyError();

  inv.Args = d.args;
  inv.Stdout = d.stdout_;
  inv.Stderr = d.stderr_;
  inv.Stdin = d.stdin_;
  inv.Config = *repo;
  inv.Store = *store;
  inv.FileStore = *fileStore;
  inv.Prompter = *prompter;
  // May be empty, since withDefaults leaves it alone; an empty std::function throws when called,
  // so users must test it first.
  inv.IsTerminal = d.isTerminal;
  return inv;
}

void writeAssemblyFailure(io::Writer* out, io::Writer* err) {
  output::ErrorBody body;
  body.type = "config";
  body.code = "CONFIG";
  body.message = kAssemblyFailure;
  body.details = json::Value::object();
  output::Meta meta;
  meta.schemaVersion = "1";
  meta.cliVersion = version::Current().Version;
  // A missing output is turned into an error, so it takes the same path as a failed write. A
  // Status is true when it holds an error, which is when the plain line goes to `err`. With both
  // pointers null nothing is written, and the result of that last write is dropped.
  Status written = out ? output::WriteError(*out, "vantrel", body, meta, {}) : makeError("no output");
  if (written && err) (void)err->write(std::string(kAssemblyFailure) + "\n");
}

int run(Dependencies deps) {
  // Defaults are filled before assembling so that the streams exist for the failure report.
  // assemble then receives a copy, not a move, because `deps` is still needed if it fails.
  deps = withDefaults(std::move(deps));
  auto inv = assemble(deps);
  if (!inv) {
    writeAssemblyFailure(deps.stdout_.get(), deps.stderr_.get());
    return exitcode::Config;
  }
  return commands::Execute(*inv);
}

}  // namespace vantrel::entry
