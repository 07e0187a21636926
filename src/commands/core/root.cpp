#include "commands/core/root.h"

#include <cctype>

#include "cli/duration.h"
#include "commands/core/catalog.h"
#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/session.h"
#include "commands/core/tree.h"
#include "config/origin.h"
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
  auto alnum = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (text.empty() || text.size() > 128 || !alnum(static_cast<unsigned char>(text[0]))) return false;
  for (unsigned char c : text) {
    if (!alnum(c) && c != '.' && c != '_' && c != ':' && c != '-') return false;
  }
  return true;
}

bool validEnvName(const std::string& text) {
  auto head = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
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

std::unique_ptr<cli::Command> newRoot(const Invocation& inv, Dispatch dispatch) {
  auto root = std::make_unique<cli::Command>("vantrel", kRootShort);
  root->version = version::Current().Version;
  root->argsRule = cli::ArgsRule::None;
  root->run = [](cli::Command&, const std::vector<std::string>&) -> Status {
    return usageErr("vantrel", "a command is required");
  };
  cli::FlagSet& g = root->persistentFlags();
  g.addString("output", "human", "output format: human|json|jsonl");
  g.addBool("json", false, "emit JSON");
  g.addBool("agent", false, "agent mode: JSON and non-interactive");
  g.addBool("non-interactive", false, "disable prompts");
  g.addString("profile", "", "configured API profile");
  g.addString("org", "",
              "organization id or name for runner, schedule, cache, metrics, subscription and provider commands; "
              "overrides the profile's organization");
  g.addString("token-env", "",
              "named PAT environment variable for this invocation; overrides $VANTREL_TOKEN; nothing is stored");
  g.addString("credential-store", "keyring",
              "credential store: keyring|file, also via $VANTREL_CREDENTIAL_STORE; file keeps only a scoped, "
              "expiring PAT in a 0600 file, never your password or 2FA secret")
      .candidates = {"keyring", "file"};
  g.addString("api-url", "", "API origin; must match the selected profile");
  g.addDuration("timeout", std::chrono::nanoseconds(0), "maximum command duration (for example 30s)");
  g.addString("request-id", "", "request ID sent to the API");
  g.addBool("no-color", false, "disable color output");

  Registry registry;
  registry[""] = root.get();
  for (const auto& entry : PublicCatalog()) addCatalogCommand(registry, entry, inv, dispatch);
  if (auto it = registry.find("help"); it != registry.end()) root->helpCommand = it->second;
  return root;
}

std::pair<std::function<void()>, Status> validateGlobalFlags(cli::Command& cmd, const Invocation& inv) {
  const std::string id = specName(&cmd);
  auto fail = [&](const std::string& message) -> std::pair<std::function<void()>, Status> {
    return {nullptr, usageErr(id, message)};
  };
  cli::Command& root = cmd.root();
  cli::FlagSet& g = root.persistentFlags();

  const std::string output = g.lookup("output")->str();
  if (output != "human" && output != "json" && output != "jsonl") return fail("unsupported --output value");

  cli::Flag* tokenEnv = g.lookup("token-env");
  if (tokenEnv->changed()) {
    if (!validEnvName(tokenEnv->str())) return fail("--token-env must name a valid environment variable");
    if (!acceptsGlobalTokenEnv(id))
      return fail(
          "global --token-env is only for authenticated API commands; use auth login --token-env to import a PAT");
  }

  if (g.lookup("org")->changed() && !acceptsGlobalOrg(id))
    return fail(
        "--org only applies to runner, schedule, cache, metrics, subscription, provider and org list commands; "
        "use org use to store one");

  cli::Flag* store = g.lookup("credential-store");
  if (store->changed() && store->str() != "keyring" && store->str() != "file")
    return fail("--credential-store must be keyring or file");

  cli::Flag* globalTimeout = g.lookup("timeout");
  std::chrono::nanoseconds timeout = globalTimeout->duration();
  cli::Flag* own = cmd.localFlags().lookup("timeout");
  if (own == nullptr) own = cmd.persistentFlags().lookup("timeout");
  bool ownGiven = own != nullptr && own != globalTimeout && own->changed();
  if (ownGiven) {
    if (own->kind() == cli::FlagKind::Duration) {
      timeout = own->duration();
    } else {
      auto parsed = cli::parseDuration(own->str());
      if (!parsed) return fail("--timeout must be a positive duration");
      timeout = *parsed;
    }
  }
  if ((globalTimeout->changed() || ownGiven) && timeout <= std::chrono::nanoseconds(0))
    return fail("--timeout must be a positive duration");

  cli::Flag* requestID = g.lookup("request-id");
  if (requestID->changed() && !validRequestID(requestID->str()))
    return fail("--request-id must be 1-128 safe characters");

  if (Status err = validateOriginOverride(cmd, inv)) return {nullptr, err};

  Context ctx = cmd.context;
  if (!requestID->str().empty()) ctx = ctx.withRequestId(requestID->str());
  std::function<void()> cancel;
  if (timeout > std::chrono::nanoseconds(0)) {
    auto [child, c] = ctx.withTimeout(timeout);
    ctx = child;
    cancel = c;
  }
  cmd.context = ctx;
  return {cancel, nullptr};
}

}  // namespace vantrel::commands::core

namespace vantrel::commands::core {

Status validateOriginOverride(cli::Command& cmd, const Invocation& inv) {
  cli::Flag* apiURL = cmd.root().persistentFlags().lookup("api-url");
  if (apiURL == nullptr || apiURL->str().empty()) return nullptr;
  const std::string id = specName(&cmd);
  auto normalized = config::normalizeOrigin(apiURL->str(), true);
  if (!normalized) return usageErr(id, "--api-url is not a valid HTTPS or loopback origin");
  if (!comparesAPIURL(id)) return nullptr;
  auto repo = requireConfig(id, inv);
  if (!repo) return repo.error();
  auto profile = lookupProfile(**repo, id, flagString(cmd, "profile"));
  if (!profile) return profile.error();
  if (*normalized != profile->Origin)
    return usageErr(id, "--api-url must match the selected profile's configured origin");
  return nullptr;
}

}  // namespace vantrel::commands::core
