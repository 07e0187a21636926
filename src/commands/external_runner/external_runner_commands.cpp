#include "commands/external_runner/external_runner_commands.h"

#include <algorithm>

#include "commands/core/confirmations.h"
#include "commands/core/mutation_input.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/external_runner/external_runner_errors.h"
#include "commands/external_runner/http_external_runner.h"
#include "platform/wire_values.h"

namespace vantrel::commands::external_runner {

namespace {

constexpr const char* kInstallNextStep =
    "run the command on the server once before it expires, in a directory that no other user or CI job can write "
    "to, such as your home directory, because the downloaded script holds the server's credential; it needs root, "
    "systemd and Python 3.8 or later";
constexpr const char* kDeleteNextStep =
    "the agent stops reporting; to remove it, run the uninstall command on the server in the folder of the install "
    "script";

json::Value sessionData(const core::Session& session) {
  return json::sortedObject({{"profile", session.profile}, {"origin", session.origin}});
}

// The one external runner whose name is `name` byte for byte.
Result<SafeExternalRunner> resolveExternalRunner(core::Env& env, const core::Session& session,
                                                 const std::string& name) {
  auto listed = env.inv.ExternalRunners->List(env.context, session.origin, session.token);
  if (!listed) return ErrorPtr(mapExternalRunnerError(env.id, listed.error()));
  const SafeExternalRunner* found = nullptr;
  for (const SafeExternalRunner& r : *listed) {
    if (r.Name != name) continue;
    if (found != nullptr)
      return ErrorPtr(std::make_shared<core::CliError>(exitcode::Conflict, env.id, "conflict", "AMBIGUOUS",
                                                       "external runner name is ambiguous; use the id"));
    found = &r;
  }
  if (found == nullptr) return ErrorPtr(externalRunnerNotFound(env.id));
  return *found;
}

// The id to act on: --id as given, without a request; a name resolved on the service.
Result<std::string> selectedExternalRunnerID(core::Env& env, const core::Session& session,
                                             const ExternalRunnerSelector& s) {
  if (!env.inv.ExternalRunners) return ErrorPtr(unavailableExternalRunner(env.id));
  if (!s.id.empty()) return s.id;
  auto found = resolveExternalRunner(env, session, s.name);
  if (!found) return found.error();
  return found->RunnerID;
}

}  // namespace

Result<ExternalRunnerSelector> parseExternalRunnerSelector(const core::Flags& flags) {
  ExternalRunnerSelector s{flags.text("id"), flags.text("name")};
  const bool valid = s.id.empty() != s.name.empty() && (s.id.empty() || platform::isCanonicalID(s.id)) &&
                     (s.name.empty() || core::validMutationText(s.name));
  if (!valid) return ErrorPtr(flags.usage("exactly one valid --id or --name is required"));
  return s;
}

Result<ExternalRunnerDeleteOptions> parseExternalRunnerDelete(const core::Flags& flags) {
  auto selector = parseExternalRunnerSelector(flags);
  if (!selector) return selector.error();
  return ExternalRunnerDeleteOptions{std::move(*selector), flags.boolean("yes"), flags.text("confirm")};
}

Status runExternalRunnerList(const core::NoOptions&, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.ExternalRunners) return unavailableExternalRunner(env.id);
  auto listed = env.inv.ExternalRunners->List(env.context, session->origin, session->token);
  if (!listed) return mapExternalRunnerError(env.id, listed.error());
  json::Value list = json::Value::array();
  for (const SafeExternalRunner& r : *listed) list.push_back(toJson(r));
  json::Value data = sessionData(*session);
  json::insertSorted(data, "externalRunners", std::move(list));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerGet(const ExternalRunnerSelector& s, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.ExternalRunners) return unavailableExternalRunner(env.id);
  Result<SafeExternalRunner> found = [&]() -> Result<SafeExternalRunner> {
    if (s.id.empty()) return resolveExternalRunner(env, *session, s.name);
    auto got = env.inv.ExternalRunners->Get(env.context, session->origin, session->token, s.id);
    if (!got) return ErrorPtr(mapExternalRunnerError(env.id, got.error()));
    return got;
  }();
  if (!found) return found.error();
  json::Value data = sessionData(*session);
  json::insertSorted(data, "externalRunner", toJson(*found));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerDelete(const ExternalRunnerDeleteOptions& o, core::Env& env) {
  auto confirm = [&](const std::string& id) {
    return core::requireDestructiveConfirmationOf(
        env, {.kind = "external runner", .id = id, .echo = true, .yes = o.yes, .confirm = o.confirm});
  };
  // Given by id, it is confirmed before anything is read; by name, once the name is resolved.
  if (!o.selector.id.empty()) {
    if (Status s = confirm(o.selector.id); s) return s;
  }
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto id = selectedExternalRunnerID(env, *session, o.selector);
  if (!id) return id.error();
  if (o.selector.id.empty()) {
    if (Status s = confirm(*id); s) return s;
  }
  auto uninstall = env.inv.ExternalRunners->Delete(env.context, session->origin, session->token, *id);
  if (!uninstall) return mapExternalRunnerError(env.id, uninstall.error());
  json::Value data = sessionData(*session);
  json::insertSorted(data, "runnerId", *id);
  json::insertSorted(data, "deleted", true);
  json::insertSorted(data, "uninstallCommand", *uninstall);
  json::insertSorted(data, "nextStep", kDeleteNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerInstallCommand(const ExternalRunnerSelector& s, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto id = selectedExternalRunnerID(env, *session, s);
  if (!id) return id.error();
  auto link = env.inv.ExternalRunners->InstallLink(env.context, session->origin, session->token, *id);
  if (!link) return mapExternalRunnerError(env.id, link.error());
  // The script's address is left out: the command holds it, and it is the server's credential.
  json::Value data = sessionData(*session);
  json::insertSorted(data, "runnerId", *id);
  json::insertSorted(data, "command", link->Command);
  json::insertSorted(data, "expiresAt", link->ExpiresAt);
  json::insertSorted(data, "uninstallCommand", link->UninstallCommand);
  json::insertSorted(data, "nextStep", kInstallNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

namespace {

void addSelectorFlags(cli::FlagSet& flags) {
  flags.addString("id", "", "external runner id");
  flags.addString("name", "", "exact external runner name; resolving it needs runners:read");
  core::addProfileFlag(flags);
}

}  // namespace

void configureExternalRunnerList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runExternalRunnerList);
}

void configureExternalRunnerGet(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  leaf.bind(parseExternalRunnerSelector, runExternalRunnerGet);
}

void configureExternalRunnerDelete(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm the destructive operation");
  leaf.flags().addString("confirm", "", "external runner id confirmation");
  leaf.bind(parseExternalRunnerDelete, runExternalRunnerDelete);
}

void configureExternalRunnerInstallCommand(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  leaf.bind(parseExternalRunnerSelector, runExternalRunnerInstallCommand);
}

}  // namespace vantrel::commands::external_runner
