/*
 * Carries out the reads of one runner and of its SSH keys, and supplies the pause, state test and
 * error values that polling needs too. A parse function turns flags into checked options; the
 * matching run function then opens the session, calls an adapter from the invocation with the
 * session's origin and token, and writes one JSON object. The session comes first, so its failure
 * is reported before an empty adapter slot is. Adapter failures pass through mapRunnerReadError,
 * so both commands word the same failure alike.
 */
#include "commands/runner/runner_read.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "api/error.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/service_error.h"
#include "commands/runner/http_runner_list.h"
#include "commands/runner/http_runner_read.h"
#include "commands/runner/runner_payload.h"

namespace vantrel::commands::runner {

namespace {

// How often a pause without a sleep function looks for a cancelled context: cancellation is a
// flag nobody signals, so the wait wakes up to read it.
constexpr std::chrono::milliseconds kCancelPoll{10};

}  // namespace

bool isTerminalRunnerState(std::string_view state) {
  return std::find(std::begin(terminalRunnerStates), std::end(terminalRunnerStates), state) !=
         std::end(terminalRunnerStates);
}

bool sleepWithContext(const Context& ctx, std::chrono::nanoseconds d,
                      const std::function<void(std::chrono::nanoseconds)>& sleep) {
  // Checked before either way of waiting, so an already ended context never reaches the sleep
  // function.
  if (ctx.done()) return false;
  if (sleep) {
    sleep(d);
    // The sleep function gets no context and cannot be cut short; a cancellation during it shows
    // only here, after the full pause.
    return !ctx.done();
  }
  // The end is fixed once, so early wake-ups do not lengthen the pause.
  const Clock::time_point end = saturatingAdd(Clock::now(), d);
  // Local to this call: nobody else can lock or notify these, they serve only as a timed wait.
  std::mutex mu;
  std::condition_variable timer;
  std::unique_lock<std::mutex> lock(mu);
  for (;;) {
    // Tested before the time, so a context that ended together with the pause gives false.
    if (ctx.done()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= end) return true;
    // Each wait lasts at most kCancelPoll: a 25 ms pause wakes after about 10, 20 and 25 ms. An
    // earlier context deadline shortens it further, and the loop then looks at the context again.
    Clock::time_point until = std::min(end, saturatingAdd(now, kCancelPoll));
    if (auto deadline = ctx.deadline()) until = std::min(until, *deadline);
    timer.wait_until(lock, until);
  }
}

// Goes from the most specific error to the least: the adapters' typed error, then an API error,
// then whatever else in the chain has an exit code. Trying the last one earlier would lose the
// runner wording of the first two.
core::CliErrorPtr mapRunnerReadError(const std::string& id, const ErrorPtr& err) {
  if (const auto* read = core::findServiceError(err, kRunnerReadErrorKind)) {
    return core::withTimeoutCause(std::make_shared<core::CliError>(read->exit, id, read->typ, read->code, read->text),
                                  err);
  }
  if (const auto* e = findInChain<api::Error>(err)) {
    switch (const int exit = api::exitClass(*e, api::ExitRule::Read)) {
      case exitcode::NotFound:
        return runnerNotFound(id);
      case exitcode::Conflict:
        // Only RUNNER_LOCKED keeps its own code; any other conflict is reported as CONFLICT, with
        // the same text.
        return std::make_shared<core::CliError>(exitcode::Conflict, id, "conflict",
                                                e->code == "RUNNER_LOCKED" ? "RUNNER_LOCKED" : "CONFLICT",
                                                "runner request conflicted");
      case exitcode::Compatibility:
        return incompatibleRunnerError(id);
      default:
        return core::cliErrorFromCause(id, exit, err);
    }
  }
  if (const Error* coded = firstWithExitCode(err)) {
    const int exit = *coded->exitCode();
    if (exit == exitcode::Compatibility) return incompatibleRunnerError(id);
    return core::cliErrorFromCause(id, exit, err);
  }
  return runnerReaderUnavailable(id);
}

core::CliErrorPtr runnerReaderUnavailable(const std::string& id) {
  return core::configErr(id, "runner reader is unavailable");
}

core::CliErrorPtr runnerPollTimeout(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::Validation, id, "timeout", "TIMEOUT", "runner polling timed out");
}

core::CliErrorPtr runnerNotFound(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::NotFound, id, "not_found", "NOT_FOUND", "runner was not found");
}

core::CliErrorPtr runnerNameAmbiguous(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::Conflict, id, "conflict", "AMBIGUOUS", "runner name is ambiguous");
}

core::CliErrorPtr incompatibleRunnerError(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::Compatibility, id, "compatibility", "INCOMPATIBLE_RESPONSE",
                                          "runner response is incompatible");
}

Status writeRunnerReadSuccess(core::Env& env, const std::string& profile, const std::string& origin, json::Value extra,
                              const SafeRunner& runner) {
  json::Value data = json::sortedObject({{"profile", profile}, {"origin", origin}});
  // Anything but an object adds nothing. The values can be moved out because `extra` was taken by
  // value.
  if (extra.is_object()) {
    for (auto it = extra.begin(); it != extra.end(); ++it) json::insertSorted(data, it.key(), std::move(it.value()));
  }
  return core::writeSuccess(env.out, env.id, runnerData(std::move(data), runner));
}

Result<RunnerGetOptions> parseRunnerGet(const core::Flags& flags) {
  RunnerGetOptions o{flags.text("id"), flags.text("name")};
  // The two emptiness tests are equal when both flags are given or neither is, and both cases are
  // refused. Only the id has a format to pass; a name may be any non-empty text.
  if (o.id.empty() == o.name.empty() || (!o.id.empty() && !validRunnerID(o.id)))
    return flags.usage("exactly one valid --id or --name is required");
  return o;
}

Status runRunnerGet(const RunnerGetOptions& o, core::Env& env) {
  const std::string& id = env.id;
  const core::Invocation& inv = env.inv;
  auto session = core::scopedSession(env);
  if (!session) return session.error();

  // An id is used as it stands and needs no listing; a name replaces it below.
  std::string target = o.id;
  if (!o.name.empty()) {
    // Needed for a lookup by name only, so a lookup by id works without a lister.
    if (!inv.RunnerLister) return runnerReaderUnavailable(id);
    auto runners = inv.RunnerLister->List(env.context, session->origin, session->token);
    if (!runners) return mapRunnerReadError(id, runners.error());
    bool found = false;
    for (const SafeRunner& r : *runners) {
      if (r.Name != o.name) continue;
      // The first match does not end the loop, because a second runner with the same name must be
      // refused rather than one of them picked.
      if (found) return runnerNameAmbiguous(id);
      found = true;
      target = r.RunnerID;
    }
    if (!found) return runnerNotFound(id);
  }

  if (!inv.RunnerGetter) return runnerReaderUnavailable(id);
  // The listing supplies only the id. The printed record comes from this second read, so a runner
  // that disappears in between ends as a read error.
  auto runner = inv.RunnerGetter->Get(env.context, session->origin, session->token, target);
  if (!runner) return mapRunnerReadError(id, runner.error());
  return writeRunnerReadSuccess(env, session->profile, session->origin, json::Value::object(), *runner);
}

Result<RunnerSSHKeysOptions> parseRunnerSSHKeys(const core::Flags& flags) {
  RunnerSSHKeysOptions o{flags.text("id")};
  if (!validRunnerID(o.id)) return flags.usage("a positive canonical --id is required");
  return o;
}

Status runRunnerSSHKeys(const RunnerSSHKeysOptions& o, core::Env& env) {
  const std::string& id = env.id;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.RunnerSSHKeyLister) return runnerReaderUnavailable(id);
  auto keys = env.inv.RunnerSSHKeyLister->List(env.context, session->origin, session->token, o.id);
  if (!keys) return mapRunnerReadError(id, keys.error());

  // Made an array up front, so an account without keys prints [] and not null.
  json::Value list = json::Value::array();
  for (const SafeSSHKey& k : *keys) list.push_back(toJson(k));
  return core::writeSuccess(
      env.out, id,
      json::sortedObject({{"profile", session->profile}, {"origin", session->origin}, {"sshKeys", std::move(list)}}));
}

void configureRunnerGet(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  // Both flags default to empty, which parseRunnerGet takes as not given.
  flags.addString("id", "", "runner id");
  flags.addString("name", "", "exact runner name");
  core::addProfileFlag(flags);
  leaf.bind(parseRunnerGet, runRunnerGet);
}

void configureRunnerSSHKeys(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(parseRunnerSSHKeys, runRunnerSSHKeys);
}

}  // namespace vantrel::commands::runner
