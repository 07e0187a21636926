/*
 * Builds the command tree from the catalog and runs the checks that come before a command. The
 * constructor installs checkGlobalFlags as the pre-run hook; it fills globals_ and the command's
 * context, which flagsOf and envOf then hand to the command. The same secrets_ object goes to that
 * context and is read again by redactor. A deadline made by the check stays until endDeadline or
 * the destructor cancels it.
 */
#include "commands/core/root.h"

#include <cctype>
#include <utility>

#include "commands/core/bind.h"
#include "commands/core/catalog.h"
#include "commands/core/errors.h"
#include "commands/core/session.h"
#include "commands/core/tree.h"
#include "config/origin.h"
#include "platform/trim.h"
#include "version/version.h"

namespace vantrel::commands::core {

namespace {

// A column of the command's catalog entry; the root and the groups have none and accept nothing.
bool catalogColumn(const std::string& id, bool CommandSpec::*column) {
  const CommandSpec* spec = findSpec(id);
  return spec != nullptr && spec->*column;
}

}  // namespace

// The two patterns are checked by hand: the same languages as ^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$
// and ^[A-Za-z_][A-Za-z0-9_]*$, without compiling an expression at every start.
bool validRequestID(const std::string& text) {
  // The ASCII ranges are spelled out, so the answer does not depend on the locale as std::isalnum
  // would.
  auto alnum = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // The limit of 128 is the first character plus the 127 that may follow. The first one has the
  // narrower set: "a-1" passes, while "-a1" fails here although '-' is accepted later.
  if (text.empty() || text.size() > 128 || !alnum(static_cast<unsigned char>(text[0]))) return false;
  for (unsigned char c : text) {
    if (!alnum(c) && c != '.' && c != '_' && c != ':' && c != '-') return false;
  }
  return true;
}

bool validEnvName(const std::string& text) {
  auto head = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // A digit is refused only in first place: "A1" passes and "1A" does not.
  if (text.empty() || !head(static_cast<unsigned char>(text[0]))) return false;
  for (unsigned char c : text) {
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool organizationScopedCommand(const std::string& id) { return catalogColumn(id, &CommandSpec::OrganizationScoped); }
bool acceptsGlobalTokenEnv(const std::string& id) { return catalogColumn(id, &CommandSpec::GlobalTokenEnv); }
bool acceptsGlobalOrg(const std::string& id) { return catalogColumn(id, &CommandSpec::GlobalOrg); }
bool comparesAPIURL(const std::string& id) { return catalogColumn(id, &CommandSpec::ComparesAPIURL); }

Root::Root(Invocation inv, Dispatch dispatch, Build build)
    : inv_(std::move(inv)), dispatch_(dispatch), command_(std::make_unique<cli::Command>("vantrel", kRootShort)) {
  cli::Command& root = *command_;
  root.version = version::Current().Version;
  root.argsRule = cli::ArgsRule::None;
  root.run = [](cli::Command&, const std::vector<std::string>&) -> Status {
    return usageErr("vantrel", "a command is required");
  };
  flags_ = addGlobalFlags(root.persistentFlags());
  // The lambda keeps `this`, which stays valid because a Root can be neither copied nor moved.
  root.persistentPreRun = [this](cli::Command& cmd, const std::vector<std::string>&) { return checkGlobalFlags(cmd); };

  Registry registry;
  // The root is entered before the loop, so every addCatalogCommand call gets a registry that
  // already holds it.
  registry[""] = &root;
  // Points into the member inv_, because the parameter inv has been moved from by now. Null asks
  // for the whole tree.
  ReachingWords reach = build == Build::Reachable ? &inv_.Args : nullptr;
  for (std::size_t i = 0; i < catalogSize(); ++i) addCatalogCommand(registry, i, *this, reach);
  if (auto it = registry.find("help"); it != registry.end()) root.helpCommand = it->second;
}

Root::~Root() { endDeadline(); }

void Root::endDeadline() {
  // The exchange empties cancel_ before the call runs, so a second endDeadline, such as the
  // destructor's, does nothing.
  if (cancel_) std::exchange(cancel_, nullptr)();
}

// globals_ is stored before the origin check because that check reads it. The context is changed
// last, so a refused option or origin leaves cmd.context as it was and creates no deadline.
Status Root::checkGlobalFlags(cli::Command& cmd) {
  const std::string id = specName(&cmd);
  auto read = readGlobalOptions(flags_, cmd, id, inv_);
  if (!read) return read.error();
  globals_ = std::move(*read);
  if (Status err = validateOriginOverride(globals_, id, sessions_, inv_)) return err;

  Context ctx = cmd.context.withSecrets(secrets_);
  if (!globals_.requestID.empty()) ctx = ctx.withRequestId(globals_.requestID);
  // A time-out of zero or less means no deadline, and cancel_ is then left alone.
  if (globals_.timeout > std::chrono::nanoseconds(0)) {
    auto [child, cancel] = ctx.withTimeout(globals_.timeout);
    ctx = child;
    cancel_ = cancel;
  }
  // Without this write-back the command would run without the request id, secrets and deadline,
  // since envOf takes cmd.context.
  cmd.context = ctx;
  return nullptr;
}

api::Redactor Root::redactor() {
  // The variable named as the command line was parsed so far: a refusal of the parser may come
  // before the pre-run check.
  for (const std::string& name : {std::string("VANTREL_TOKEN"), flags_.tokenEnv->str()}) {
    if (name.empty()) continue;
    // An unset variable or a blank value adds nothing to the secrets.
    if (auto value = lookupTokenEnv(inv_, name); value && !platform::trimSpace(*value).empty()) secrets_->add(*value);
  }
  return api::Redactor(secrets_->list());
}

std::unique_ptr<Root> newRoot(Invocation inv, Dispatch dispatch, Root::Build build) {
  return std::make_unique<Root>(std::move(inv), dispatch, build);
}

Result<NoOptions> noOptions(const Flags&) { return NoOptions{}; }

Flags flagsOf(Root& root, cli::Command& cmd, const std::vector<std::string>& args) {
  return Flags(cmd, args, root.globals(), root.invocation());
}

// Call this after the pre-run check: an Env made earlier would carry default globals and a context
// without the deadline.
Env envOf(Root& root, cli::Command& cmd) {
  return Env{specName(&cmd), root.invocation(), root.globals(), cmd.context,
             cmd.out(),      cmd.err(),         cmd.in(),       root.sessions()};
}

// The checks widen step by step. Without --api-url nothing is read; a malformed origin is refused
// for every command; configuration and profile are read only when the command's catalog entry asks
// for the comparison.
Status validateOriginOverride(const GlobalOptions& globals, const std::string& id, SessionOpener& sessions,
                              const Invocation& inv) {
  if (globals.apiURL.empty()) return nullptr;
  auto normalized = config::normalizeOrigin(globals.apiURL, true);
  if (!normalized) return usageErr(id, "--api-url is not a valid HTTPS or loopback origin");
  if (!comparesAPIURL(id)) return nullptr;
  auto repo = requireConfig(id, inv);
  if (!repo) return repo.error();
  auto profile = lookupProfile(sessions, id, globals.profile);
  if (!profile) return profile.error();
  // A hand-written origin is stored as written, so both sides are compared in normal form.
  auto stored = config::normalizeOrigin(profile->Origin, true);
  // A stored origin that cannot be normalized counts as a mismatch. Testing it first also guards
  // the dereference.
  if (!stored || *normalized != *stored)
    return usageErr(id, "--api-url must match the selected profile's configured origin");
  return nullptr;
}

}  // namespace vantrel::commands::core
