#pragma once
// The read-only runner commands (`runner get`, `runner ssh-keys`, `runner watch`, `runner wait`)
// and the pieces other runner commands share with them: the read-error mapping, the pause
// between two polls and the terminal runner states.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "commands/core/errors.h"
#include "commands/core/invocation.h"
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
Status writeRunnerReadSuccess(cli::Command& cmd, const std::string& id, const std::string& profile,
                              const std::string& origin, json::Value extra, const SafeRunner& runner);

void configureRunnerGet(cli::Command& leaf, const core::Invocation& inv);
void configureRunnerSSHKeys(cli::Command& leaf, const core::Invocation& inv);
// --profile, --timeout and --interval (texts, empty by default) of watch and wait.
void configureRunnerPollFlags(cli::Command& leaf);
void configureRunnerWatch(cli::Command& leaf, const core::Invocation& inv);
void configureRunnerWait(cli::Command& leaf, const core::Invocation& inv);

Status runRunnerGet(cli::Command& cmd, const core::Invocation& inv);
Status runRunnerSSHKeys(cli::Command& cmd, const core::Invocation& inv);
// `runner watch` (id "runner.watch", with observations) and `runner wait` ("runner.wait").
Status runRunnerPoll(cli::Command& cmd, const core::Invocation& inv, const std::string& id, bool observations);

}  // namespace vantrel::commands::runner
