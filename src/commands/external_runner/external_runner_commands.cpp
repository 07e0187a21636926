/*
 * Turns the flags of each external-runner command into a checked options value, then carries it
 * out against the service. The parse functions send no request, so bad flags fail before a session
 * is opened. The run functions open a session, turn a name into an id where the call needs one,
 * call the ExternalRunners client and write the answer together with the session's data. Create
 * and update also resolve the Metrics connection before they send their change.
 */
#include "commands/external_runner/external_runner_commands.h"

#include <algorithm>

#include "commands/core/confirmations.h"
#include "commands/core/mutation_input.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/setting_flags.h"
#include "commands/external_runner/external_runner_errors.h"
#include "commands/external_runner/http_external_runner.h"
#include "commands/metrics/metrics_select.h"
#include "platform/trim.h"
#include "platform/wire_values.h"

namespace vantrel::commands::external_runner {

namespace {

// Appended right after a runner id, so the leading space is part of the text.
constexpr const char* kCreateNextStep = " and run its command on the server";
constexpr const char* kInstallNextStep =
    "run the command on the server once before it expires, in a directory that no other user or CI job can write "
    "to, such as your home directory, because the downloaded script holds the server's credential; it needs root, "
    "systemd and Python 3.8 or later";
constexpr const char* kDeleteNextStep =
    "the agent stops reporting; to remove it, run the uninstall command on the server in the folder of the install "
    "script";

// The flags of an update; any one of them given makes a change.
constexpr std::string_view kUpdateFlags[] = {"new-name", "platform", "label", "dashboard", "send-to", "no-send-to"};

// The platform word upper-cased as Unicode does it, as far as it can matter: the ASCII letters,
// and the dotless i, the one other letter whose upper case is a letter of GITLAB or GITHUB.
std::string upperPlatform(std::string_view text) {
  // Works on UTF-8 bytes: "gitlab" and "gıtlab" both give "GITLAB". Other non-ASCII bytes pass
  // through unchanged, so such a word then fails the caller's comparison.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The length test comes before the second byte is read, so a lone 0xC4 at the end is copied as
    // it is.
    if (c == '\xc4' && i + 1 < text.size() && text[i + 1] == '\xb1') {  // U+0131
      out.push_back('I');
      // The dotless i takes two bytes; this skips the second.
      ++i;
    } else {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
  }
  return out;
}

// The one external runner whose name is `name` byte for byte.
Result<SafeExternalRunner> resolveExternalRunner(core::Env& env, const core::Session& session,
                                                 const std::string& name) {
  // The client is used unchecked here, so callers must have ruled out a null ExternalRunners
  // first.
  auto listed = env.inv.ExternalRunners->List(env.context, session.origin, session.token);
  if (!listed) return ErrorPtr(mapExternalRunnerError(env.id, listed.error()));
  const SafeExternalRunner* found = nullptr;
  for (const SafeExternalRunner& r : *listed) {
    // The loop goes on after a match, since only a full pass can show that the name is unique. Two
    // runners called "build" give the conflict error instead of whichever came first.
    if (r.Name != name) continue;
    if (found != nullptr)
      return ErrorPtr(std::make_shared<core::CliError>(exitcode::Conflict, env.id, "conflict", "AMBIGUOUS",
                                                       "external runner name is ambiguous; use the id"));
    found = &r;
  }
  if (found == nullptr) return ErrorPtr(externalRunnerNotFound(env.id));
  // Returns a copy of the record, as the pointer refers into the local list.
  return *found;
}

// The id to act on: --id as given, without a request; a name resolved on the service.
Result<std::string> selectedExternalRunnerID(core::Env& env, const core::Session& session,
                                             const ExternalRunnerSelector& s) {
  // Update, delete and install-command rely on this test and call the client afterwards without
  // repeating it, so it must stay ahead of the return for a given id.
  if (!env.inv.ExternalRunners) return ErrorPtr(unavailableExternalRunner(env.id));
  // An id is not looked up here, so one that does not exist only shows in the request that
  // follows.
  if (!s.id.empty()) return s.id;
  auto found = resolveExternalRunner(env, session, s.name);
  if (!found) return found.error();
  return found->RunnerID;
}

// The Metrics connection of --send-to (an id as given, a name looked up) or "" for --no-send-to.
Status applySendTo(core::Env& env, const core::Session& session, const core::LinkChoice& choice,
                   ExternalRunnerRequest& request) {
  // A failed lookup returns before the request is touched, and the callers then send nothing.
  auto id = metrics::runnerMetricsConnectionID(env, session, choice);
  if (!id) return id.error();
  request.MetricsConnectionID = std::move(*id);
  return nullptr;
}

}  // namespace

Result<ExternalRunnerSelector> parseExternalRunnerSelector(const core::Flags& flags) {
  ExternalRunnerSelector s{flags.text("id"), flags.text("name")};
  // The two empty() results must differ: with both flags given it is false != false, with neither
  // true != true, and both cases are refused. An empty value counts as not given, so --id '' with
  // a valid --name is accepted.
  const bool valid = s.id.empty() != s.name.empty() && (s.id.empty() || platform::isCanonicalID(s.id)) &&
                     (s.name.empty() || core::validMutationText(s.name));
  if (!valid) return ErrorPtr(flags.usage("exactly one valid --id or --name is required"));
  return s;
}

Result<ExternalRunnerSettings> parseExternalRunnerSettings(const core::Flags& flags) {
  ExternalRunnerSettings out;
  ExternalRunnerRequest& r = out.request;
  // Each setting is written only when its flag was given, so an update can carry just the changes.
  // An empty --platform counts as given and is refused by the comparison below.
  if (flags.given("platform")) {
    std::string word = upperPlatform(flags.text("platform"));
    if (word != "GITLAB" && word != "GITHUB") return ErrorPtr(flags.usage("--platform must be gitlab or github"));
    r.Platform = std::move(word);
  }
  if (flags.given("label")) {
    std::vector<std::string> labels;
    for (const std::string& given : flags.list("label")) {
      const std::string_view label = platform::trimSpace(given);
      // Blank labels are dropped instead of refused: --label a --label ' ' gives just "a".
      if (label.empty()) continue;
      if (!core::validMutationText(label)) return ErrorPtr(flags.usage("--label must be single-line text"));
      labels.emplace_back(label);
    }
    // Assigned even when the list came out empty, which is how --label '' asks for all labels to
    // be removed.
    r.Labels = std::move(labels);
  }
  auto dashboard = core::toggleFlag(flags, "dashboard");
  if (!dashboard) return dashboard.error();
  r.MonitoringEnabled = *dashboard;
  // Only the choice is read here; looking up a connection by name needs a session, which the run
  // step has.
  auto sendTo = core::readLinkFlags(flags, metrics::kRunnerSendToFlags);
  if (!sendTo) return sendTo.error();
  out.sendTo = std::move(*sendTo);
  return out;
}

Result<ExternalRunnerCreateOptions> parseExternalRunnerCreate(const core::Flags& flags) {
  const std::string& name = flags.text("name");
  // Here --name is the new runner's name, while in the other commands that take it, it selects an
  // existing one.
  if (!core::validMutationText(name)) return ErrorPtr(flags.usage("a non-empty --name is required"));
  // The shared settings parser treats the platform as optional, so create has to insist on it
  // before calling that parser.
  if (!flags.given("platform")) return ErrorPtr(flags.usage("--platform gitlab or github is required"));
  auto settings = parseExternalRunnerSettings(flags);
  if (!settings) return settings.error();
  settings->request.Name = name;
  return ExternalRunnerCreateOptions{std::move(*settings)};
}

Result<ExternalRunnerUpdateOptions> parseExternalRunnerUpdate(const core::Flags& flags) {
  auto selector = parseExternalRunnerSelector(flags);
  if (!selector) return selector.error();
  // The selector's --id and --name are not in kUpdateFlags, so naming a runner without a change is
  // refused here, before any request. --label '' does count as a change.
  if (!core::anyFlagChanged(flags, kUpdateFlags)) return ErrorPtr(flags.usage("at least one update flag is required"));
  auto settings = parseExternalRunnerSettings(flags);
  if (!settings) return settings.error();
  if (flags.given("new-name")) {
    const std::string& name = flags.text("new-name");
    if (!core::validMutationText(name)) return ErrorPtr(flags.usage("--new-name must be non-empty single-line text"));
    // The new name goes into the request, while the name in the selector still finds the runner
    // under its current one.
    settings->request.Name = name;
  }
  return ExternalRunnerUpdateOptions{std::move(*selector), std::move(*settings)};
}

Result<ExternalRunnerDeleteOptions> parseExternalRunnerDelete(const core::Flags& flags) {
  auto selector = parseExternalRunnerSelector(flags);
  if (!selector) return selector.error();
  // The confirmation is only carried along, because with --name the id it refers to is not known
  // until the run step.
  return ExternalRunnerDeleteOptions{std::move(*selector), flags.boolean("yes"), flags.text("confirm")};
}

Status runExternalRunnerList(const core::NoOptions&, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // A build or caller without a client gets a command error here instead of a null dereference on
  // the next line.
  if (!env.inv.ExternalRunners) return unavailableExternalRunner(env.id);
  auto listed = env.inv.ExternalRunners->List(env.context, session->origin, session->token);
  if (!listed) return mapExternalRunnerError(env.id, listed.error());
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "externalRunners", json::toValue(*listed, kSafeExternalRunnerFields));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerGet(const ExternalRunnerSelector& s, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.ExternalRunners) return unavailableExternalRunner(env.id);
  // Both ways of selecting end in one Result, so errors and output are handled once below. A name
  // needs no second request, since the list already holds the full record that is printed; an id
  // is fetched directly.
  Result<SafeExternalRunner> found = [&]() -> Result<SafeExternalRunner> {
    if (s.id.empty()) return resolveExternalRunner(env, *session, s.name);
    auto got = env.inv.ExternalRunners->Get(env.context, session->origin, session->token, s.id);
    if (!got) return ErrorPtr(mapExternalRunnerError(env.id, got.error()));
    return got;
  }();
  if (!found) return found.error();
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "externalRunner", toJson(*found));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerCreate(const ExternalRunnerCreateOptions& o, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.ExternalRunners) return unavailableExternalRunner(env.id);
  // The options are const, so the request is copied before the connection id is filled in.
  ExternalRunnerRequest request = o.settings.request;
  // Must come before Create: if the connection cannot be resolved, the command ends with no runner
  // made.
  if (Status s = applySendTo(env, *session, o.settings.sendTo, request); s) return s;
  auto created = env.inv.ExternalRunners->Create(env.context, session->origin, session->token, request);
  if (!created) return mapExternalRunnerError(env.id, created.error());
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "externalRunner", toJson(*created));
  // The id comes from the service's answer, as the user has not seen it yet. For an id X the text
  // reads "run vantrel external-runner install-command --id X and run its command on the server".
  json::insertSorted(data, "nextStep",
                     "run vantrel external-runner install-command --id " + created->RunnerID + kCreateNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerUpdate(const ExternalRunnerUpdateOptions& o, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // Also performs the null check on the client that Update below depends on.
  auto id = selectedExternalRunnerID(env, *session, o.selector);
  if (!id) return id.error();
  ExternalRunnerRequest request = o.settings.request;
  // Resolved before Update, so a bad connection leaves the runner's other settings unchanged too.
  if (Status s = applySendTo(env, *session, o.settings.sendTo, request); s) return s;
  auto updated = env.inv.ExternalRunners->Update(env.context, session->origin, session->token, *id, request);
  if (!updated) return mapExternalRunnerError(env.id, updated.error());
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "externalRunner", toJson(*updated));
  // The next step appears only when the service reports that the server must be set up again;
  // other updates end without one.
  if (updated->ReinstallNeeded)
    json::insertSorted(data, "nextStep",
                       "the server runs outdated settings; run vantrel external-runner install-command --id " +
                           updated->RunnerID + kCreateNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerDelete(const ExternalRunnerDeleteOptions& o, core::Env& env) {
  // Shared by both paths below, of which exactly one runs, so the user is asked once and always
  // about an id, even when the runner was given by name.
  auto confirm = [&](const std::string& id) {
    return core::requireDestructiveConfirmationOf(
        env, {.kind = "external runner", .id = id, .echo = true, .yes = o.yes, .confirm = o.confirm});
  };
  // Given by id, it is confirmed before anything is read; by name, once the name is resolved.
  if (!o.selector.id.empty()) {
    // A refusal here ends the command before a session is opened.
    if (Status s = confirm(o.selector.id); s) return s;
  }
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto id = selectedExternalRunnerID(env, *session, o.selector);
  if (!id) return id.error();
  if (o.selector.id.empty()) {
    // Must stay between resolving the name and Delete: earlier there is no id to confirm, later
    // the runner would already be gone.
    if (Status s = confirm(*id); s) return s;
  }
  // A successful Delete returns the uninstall command, so this output is where the user gets it.
  auto uninstall = env.inv.ExternalRunners->Delete(env.context, session->origin, session->token, *id);
  if (!uninstall) return mapExternalRunnerError(env.id, uninstall.error());
  json::Value data = core::sessionData(*session);
  // Prints the id that was acted on, which tells a user who gave a name which runner was removed.
  json::insertSorted(data, "runnerId", *id);
  json::insertSorted(data, "deleted", true);
  json::insertSorted(data, "uninstallCommand", *uninstall);
  json::insertSorted(data, "nextStep", kDeleteNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runExternalRunnerInstallCommand(const ExternalRunnerSelector& s, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // Covers the null client as well; a name costs one list request before the link is asked for.
  auto id = selectedExternalRunnerID(env, *session, s);
  if (!id) return id.error();
  auto link = env.inv.ExternalRunners->InstallLink(env.context, session->origin, session->token, *id);
  if (!link) return mapExternalRunnerError(env.id, link.error());
  // The script's address is left out: the command holds it, and it is the server's credential.
  json::Value data = core::sessionData(*session);
  json::insertSorted(data, "runnerId", *id);
  json::insertSorted(data, "command", link->Command);
  // Printed next to the command because the command has to be run before this time.
  json::insertSorted(data, "expiresAt", link->ExpiresAt);
  json::insertSorted(data, "uninstallCommand", link->UninstallCommand);
  json::insertSorted(data, "nextStep", kInstallNextStep);
  return core::writeSuccess(env.out, env.id, std::move(data));
}

namespace {

// Both selectors default to empty, which parseExternalRunnerSelector reads as not given. Its
// exactly-one rule is enforced there, not by the flag set.
void addSelectorFlags(cli::FlagSet& flags) {
  flags.addString("id", "", "external runner id");
  flags.addString("name", "", "exact external runner name; resolving it needs runners:read");
  core::addProfileFlag(flags);
}

void addSettingFlags(cli::FlagSet& flags) {
  flags
      .addString("platform", "",
                 "CI platform of the server: gitlab|github; autoscaling registers its burst runners there, so it "
                 "cannot change while the runner has a policy")
      .candidates = {"gitlab", "github"};
  // A string array keeps every occurrence as its own entry, including an empty one, which the
  // parser needs to tell --label '' from no flag at all.
  flags.addStringArray(
      "label", "label; repeat for several; on update the given labels replace all, and --label '' removes them");
  core::addRunnerToggleFlags(flags);
}

}  // namespace

void configureExternalRunnerList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runExternalRunnerList);
}

void configureExternalRunnerGet(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  // Shares its parser with install-command, as both take nothing but a selector.
  leaf.bind(parseExternalRunnerSelector, runExternalRunnerGet);
}

void configureExternalRunnerCreate(core::Leaf& leaf) {
  leaf.flags().addString("name", "", "runner name: letters, digits, spaces and '-'");
  core::addProfileFlag(leaf.flags());
  addSettingFlags(leaf.flags());
  leaf.bind(parseExternalRunnerCreate, runExternalRunnerCreate);
}

void configureExternalRunnerUpdate(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  // Needs its own flag because --name already selects the runner to change.
  leaf.flags().addString("new-name", "", "rename the runner");
  addSettingFlags(leaf.flags());
  leaf.bind(parseExternalRunnerUpdate, runExternalRunnerUpdate);
}

void configureExternalRunnerDelete(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm the destructive operation");
  // Takes the runner's id even when the runner was selected with --name, since the confirmation is
  // made against the resolved id.
  leaf.flags().addString("confirm", "", "external runner id confirmation");
  leaf.bind(parseExternalRunnerDelete, runExternalRunnerDelete);
}

void configureExternalRunnerInstallCommand(core::Leaf& leaf) {
  addSelectorFlags(leaf.flags());
  leaf.bind(parseExternalRunnerSelector, runExternalRunnerInstallCommand);
}

}  // namespace vantrel::commands::external_runner
