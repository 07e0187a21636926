/*
 * Declares the flags that runner commands have in common and reads the toggles and the watchdog
 * settings back. The add functions only register flags; the readers ask whether a flag was given
 * before they look at its value, so an omitted flag stays distinct from one given its default.
 * Words and ranges are checked in the readers, which return a usage error for a bad value.
 */
#include "commands/core/setting_flags.h"

#include <algorithm>
#include <chrono>

#include "commands/core/options.h"

namespace vantrel::commands::core {

namespace {

// These are the words offered as candidates; toggleFlag compares with the same two itself, so a
// new word has to be added in both places.
const std::vector<std::string> kOnOff = {"on", "off"};

// Both bounds are inclusive. The help text and the usage error spell out 5 and 60, so they must
// change along with these.
constexpr std::int64_t kMinWatchdogMinutes = 5;
constexpr std::int64_t kMaxWatchdogMinutes = 60;

}  // namespace

void addRunnerToggleFlags(cli::FlagSet& flags) {
  flags.addString("dashboard", "", "show metrics in the dashboard: on|off; on requires an active paid subscription")
      .candidates = kOnOff;
  flags.addString("send-to", "",
                  "send metrics to this Metrics connection: id, or a name, which needs runners:read; see metrics "
                  "list; requires an active paid subscription");
  flags.addBool("no-send-to", false, "send metrics to no connection");
}

void addRunnerWatchdogFlags(cli::FlagSet& flags, const std::string& omitted) {
  flags
      .addString("watchdog", "",
                 "restart the runner by a forced pause and resume when its collector reports nothing for "
                 "--watchdog-timeout minutes, at most 3 times in 24 hours: on|off; needs metrics shown in the "
                 "dashboard or sent to a connection")
      .candidates = kOnOff;
  // The default 0 lies outside the accepted range and is never taken as a timeout: an omitted flag
  // skips the range check, and a typed 0 fails it.
  flags
      .addInt("watchdog-timeout", 0,
              "minutes without collector reports before the watchdog restarts the runner, 5 to 60; omitted: " + omitted)
      .noFileCompletion = true;
}

void addRunnerIdempotencyFlag(cli::FlagSet& flags) { flags.addString("idempotency-key", "", "idempotency key"); }

void addRunnerMutationWaitFlags(cli::FlagSet& flags) {
  flags.addBool("wait", false, "wait for a terminal runner state");
  flags.addDuration("timeout", std::chrono::minutes(10), "maximum wait duration");
  flags.addDuration("interval", std::chrono::seconds(2), "polling interval");
}

void addRunnerActionFlags(cli::FlagSet& flags, bool yes, bool idempotencyKey) {
  addProfileFlag(flags);
  if (yes) flags.addBool("yes", false, "confirm the destructive operation");
  if (idempotencyKey) addRunnerIdempotencyFlag(flags);
  addRunnerMutationWaitFlags(flags);
}

void addRunnerDeleteFlags(cli::FlagSet& flags) {
  addProfileFlag(flags);
  flags.addBool("yes", false, "confirm the destructive operation");
  flags.addString("confirm", "", "runner id confirmation");
}

Result<std::optional<bool>> toggleFlag(const Flags& flags, std::string_view name) {
  // The outer Result is a success here; the empty inner optional says that the user did not touch
  // the setting.
  if (!flags.given(name)) return std::optional<bool>();
  const std::string& value = flags.text(name);
  // The match is exact, so "ON" or an empty value falls through to the usage error.
  if (value == "on") return std::optional<bool>(true);
  if (value == "off") return std::optional<bool>(false);
  return flags.usage("--" + std::string(name) + " must be on or off");
}

Result<WatchdogSetting> runnerWatchdogFlags(const Flags& flags) {
  auto enabled = toggleFlag(flags, "watchdog");
  if (!enabled) return enabled.error();
  WatchdogSetting s;
  s.enabled = *enabled;
  // The two flags are read independently: a timeout without --watchdog is accepted, and --watchdog
  // on alone leaves the timeout absent.
  if (!flags.given("watchdog-timeout")) return s;
  const std::int64_t minutes = flags.integer("watchdog-timeout");
  // 5 and 60 pass; 4 and 61 are refused.
  if (minutes < kMinWatchdogMinutes || minutes > kMaxWatchdogMinutes)
    return flags.usage("--watchdog-timeout must be from 5 to 60 minutes");
  s.timeoutMinutes = minutes;
  return s;
}

std::vector<std::string> changedFlags(const Flags& flags, std::span<const std::string_view> names) {
  std::vector<std::string> given;
  for (std::string_view name : names) {
    if (flags.given(name)) given.push_back("--" + std::string(name));
  }
  return given;
}

bool anyFlagChanged(const Flags& flags, std::span<const std::string_view> names) {
  // Stops at the first flag given; an empty list of names gives false.
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return flags.given(name); });
}

}  // namespace vantrel::commands::core
