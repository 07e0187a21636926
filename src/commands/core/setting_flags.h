#pragma once
// The flag groups that commands changing runners share (metrics toggles, watchdog, idempotency
// key, the wait after the change, the confirmation flags of actions and deletes) and the readers
// that turn them into the three states a request carries: absent (keep the setting), off or
// empty (detach), or a value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/core/flags.h"
#include "platform/result.h"

namespace vantrel::commands::core {

// --dashboard (on|off), --send-to and --no-send-to.
void addRunnerToggleFlags(cli::FlagSet& flags);
// --watchdog (on|off) and --watchdog-timeout; `omitted` ends the timeout's help: what an omitted
// timeout means for the command.
void addRunnerWatchdogFlags(cli::FlagSet& flags, const std::string& omitted);
// --idempotency-key.
void addRunnerIdempotencyFlag(cli::FlagSet& flags);
// --wait, --timeout (10 minutes; given, it is the command's deadline too) and --interval (2 s).
void addRunnerMutationWaitFlags(cli::FlagSet& flags);
// --profile, --yes when asked for, --idempotency-key when asked for, and the wait flags.
void addRunnerActionFlags(cli::FlagSet& flags, bool yes, bool idempotencyKey);
// --profile, --yes and --confirm.
void addRunnerDeleteFlags(cli::FlagSet& flags);

// Absent when the flag was not given; "on" true, "off" false, exactly; anything else the usage
// error "--<name> must be on or off".
Result<std::optional<bool>> toggleFlag(const Flags& flags, std::string_view name);

struct WatchdogSetting {
  std::optional<bool> enabled;                 // --watchdog
  std::optional<std::int64_t> timeoutMinutes;  // --watchdog-timeout, 5 to 60
};
// --watchdog as a toggle and --watchdog-timeout, each absent when not given.
Result<WatchdogSetting> runnerWatchdogFlags(const Flags& flags);

// "--<name>" for each of `names` the user gave, in the order of `names`.
std::vector<std::string> changedFlags(const Flags& flags, std::span<const std::string_view> names);
// Whether any of `names` was given, whatever its value.
bool anyFlagChanged(const Flags& flags, std::span<const std::string_view> names);

}  // namespace vantrel::commands::core
