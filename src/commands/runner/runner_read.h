#pragma once
// The read-only runner commands (`runner get`, `runner ssh-keys`, `runner watch`, `runner wait`)
// and the pieces other runner commands share with them: the read-error mapping, the pause
// between two polls and the terminal runner states.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "commands/runner/http_runner_read.h"
#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/json.h"

namespace vantrel::commands::runner {

// The states after which a runner no longer changes by itself; exact, case-sensitive.
inline constexpr std::string_view terminalRunnerStates[] = {"READY", "PAUSED", "UNKNOWN", "INVALID_GITLAB_TOKEN",
                                                            "REGISTRATION_FAILED"};
bool isTerminalRunnerState(std::string_view state);

// The pause between two polls. False at once when the context has ended. With `sleep` (the
// Invocation's Sleep) it sleeps through it; otherwise it waits on a timer and the context's
// end together. True exactly when the pause is over and the context is still alive.
bool sleepWithContext(const Context& ctx, std::chrono::nanoseconds d,
                      const std::function<void(std::chrono::nanoseconds)>& sleep);

// Any failure of a runner read (the listing, the single read, the SSH-key and monitoring reads)
// as the command error of `id`: the adapters' typed errors keep their texts, API errors and
// other coded errors get the runner wording, an error without exit code is the unavailable
// reader (exit 12).
core::CliErrorPtr mapRunnerReadError(const std::string& id, const ErrorPtr& err);

// Exit 12, config, CONFIG, "runner reader is unavailable": an empty adapter slot.
core::CliErrorPtr runnerReaderUnavailable(const std::string& id);

// Exit 7, timeout, TIMEOUT, "runner polling timed out".
core::CliErrorPtr runnerPollTimeout(const std::string& id);
// Exit 5, not_found, NOT_FOUND, "runner was not found".
core::CliErrorPtr runnerNotFound(const std::string& id);
// Exit 6, conflict, AMBIGUOUS, "runner name is ambiguous".
core::CliErrorPtr runnerNameAmbiguous(const std::string& id);
// Exit 13, compatibility, INCOMPATIBLE_RESPONSE, "runner response is incompatible".
core::CliErrorPtr incompatibleRunnerError(const std::string& id);

// Writes {profile, origin, runner} and every entry of `extra` as the command's data.
Status writeRunnerReadSuccess(core::Env& env, const std::string& profile, const std::string& origin, json::Value extra,
                              const SafeRunner& runner);

// One runner read at once and then after every interval, until `done` holds for what was read:
// at most 10,001 reads within `timeout`, the last pause cut to the time left. An ended context,
// also during a read, and the end of the time are `timedOut`; a failed read is mapped by
// mapRunnerReadError.
struct RunnerPoll {
  std::string runnerId;
  std::chrono::nanoseconds timeout{0};
  std::chrono::nanoseconds interval{0};
  std::function<bool(const SafeRunner&)> done;
  core::CliErrorPtr timedOut;
};
Result<SafeRunner> pollRunner(core::Env& env, RunnerGetter& getter, const std::string& origin, const std::string& token,
                              const RunnerPoll& poll);

struct RunnerGetOptions {
  std::string id;    // a valid runner id, or empty with a name
  std::string name;  // an exact runner name, or empty with an id
};
// Exactly one of --id (a valid runner id) and --name.
Result<RunnerGetOptions> parseRunnerGet(const core::Flags& flags);
Status runRunnerGet(const RunnerGetOptions& options, core::Env& env);

struct RunnerSSHKeysOptions {
  std::string id;
};
Result<RunnerSSHKeysOptions> parseRunnerSSHKeys(const core::Flags& flags);
Status runRunnerSSHKeys(const RunnerSSHKeysOptions& options, core::Env& env);

// `runner watch` (with observations) and `runner wait` (until a state).
struct RunnerPollOptions {
  std::string id;
  std::chrono::nanoseconds timeout{0};   // the whole polling, positive
  std::chrono::nanoseconds interval{0};  // the pause between reads, positive
  std::string state;                     // wait: the target state; empty: any terminal state
  bool observations = false;             // watch: every state seen is written too
};
// A valid --id, and a positive --timeout (the command's own, else the global one) and --interval
// with at most 10,000 pauses.
Result<RunnerPollOptions> parseRunnerWatch(const core::Flags& flags);
Result<RunnerPollOptions> parseRunnerWait(const core::Flags& flags);
Status runRunnerPoll(const RunnerPollOptions& options, core::Env& env);

void configureRunnerGet(core::Leaf& leaf);
void configureRunnerSSHKeys(core::Leaf& leaf);
void configureRunnerWatch(core::Leaf& leaf);
void configureRunnerWait(core::Leaf& leaf);

}  // namespace vantrel::commands::runner
