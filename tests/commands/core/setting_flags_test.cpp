/*
 * Exercises the runner setting flags from the point where a command line has been read: on/off
 * toggles, the watchdog pair, the list of flags that were given, and the flags that the action and
 * delete groups register. The tests of values build a Line, which registers flags on a bare
 * command, sets them directly on its flag set and hands the resulting Flags to the function under
 * test. Refusals are compared by their full message, so rewording one means changing it here too.
 */
#include "commands/core/setting_flags.h"

#include <gtest/gtest.h>

#include <utility>

namespace vantrel::commands::core {
namespace {

// A command with the create-like groups, with `given` set as the user typed them.
struct Line {
  Line() {
    addRunnerToggleFlags(cmd.localFlags());
    addRunnerWatchdogFlags(cmd.localFlags(), "10");
    cmd.localFlags().addString("executor", "", "executor");
    cmd.localFlags().addBool("no-cache", false, "no cache");
  }
  Flags given(std::vector<std::pair<const char*, const char*>> values) {
    // set() returns null when it takes the value. The lookup is dereferenced, so a test may pass
    // only names that the constructor registered.
    for (auto [name, value] : values) EXPECT_EQ(cmd.localFlags().lookup(name)->set(value), nullptr) << name;
    return Flags(cmd, args, globals);
  }

  cli::Command cmd{"create"};
  std::vector<std::string> args;
  GlobalOptions globals;
};

TEST(SettingFlagsTest, TogglesAreExactlyOnOrOff) {
  struct Case {
    const char* value;
    std::optional<bool> want;
    bool refused;
  };
  // The match is exact, so "ON" is refused. An empty value is refused as well and is not taken for
  // an absent flag. The refused rows never read want.
  const Case cases[] = {
      {"on", true, false}, {"off", false, false}, {"ON", {}, true}, {"", {}, true}, {"yes", {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Line fresh;
    auto got = toggleFlag(fresh.given({{"dashboard", c.value}}), "dashboard");
    if (c.refused) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error()->message(), "--dashboard must be on or off");
      EXPECT_EQ(got.error()->exitCode(), 2);
    } else {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, c.want);
    }
  }
  Line none;
  // A flag that was not given is a success holding an empty optional, which lets a caller tell
  // "leave it alone" from "off".
  auto absent = toggleFlag(none.given({}), "dashboard");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

TEST(SettingFlagsTest, WatchdogTimeoutFromFiveToSixtyAlsoAlone) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> given;
    std::optional<bool> enabled;
    std::optional<std::int64_t> minutes;
    // Null means the row is accepted.
    const char* refused;
  };
  // Both limits are inclusive: 5 and 60 pass, 4 and 61 do not. A timeout alone leaves enabled
  // empty, and with nothing given both fields stay empty despite the "10" that Line passes in. The
  // last row is wrong twice and expects the toggle's message, so the toggle must be checked first.
  const std::vector<Case> cases = {
      {{}, {}, {}, nullptr},
      {{{"watchdog", "off"}}, false, {}, nullptr},
      {{{"watchdog-timeout", "30"}}, {}, 30, nullptr},
      {{{"watchdog", "on"}, {"watchdog-timeout", "5"}}, true, 5, nullptr},
      {{{"watchdog-timeout", "60"}}, {}, 60, nullptr},
      {{{"watchdog-timeout", "4"}}, {}, {}, "--watchdog-timeout must be from 5 to 60 minutes"},
      {{{"watchdog-timeout", "61"}}, {}, {}, "--watchdog-timeout must be from 5 to 60 minutes"},
      {{{"watchdog", "On"}, {"watchdog-timeout", "61"}}, {}, {}, "--watchdog must be on or off"},
  };
  for (const Case& c : cases) {
    // front() needs at least one element, hence the separate label for the empty row.
    SCOPED_TRACE(c.given.empty() ? "none" : c.given.front().first);
    Line fresh;
    auto got = runnerWatchdogFlags(fresh.given(c.given));
    if (c.refused != nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error()->message(), c.refused);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->enabled, c.enabled);
    EXPECT_EQ(got->timeoutMinutes, c.minutes);
  }
}

TEST(SettingFlagsTest, ChangedFlagsFollowTheNamesNotTheCommandLine) {
  Line line, other;
  Flags flags = line.given({{"no-cache", "true"}, {"executor", "shell"}});
  constexpr std::string_view names[] = {"gitlab-host", "executor", "runner-token-env", "dashboard", "no-cache"};
  // The flags were set as no-cache, then executor, but come back in the order of names.
  EXPECT_EQ(changedFlags(flags, names), (std::vector<std::string>{"--executor", "--no-cache"}));
  EXPECT_TRUE(anyFlagChanged(flags, names));
  constexpr std::string_view none[] = {"dashboard", "gitlab-host"};
  EXPECT_TRUE(changedFlags(flags, none).empty());
  EXPECT_FALSE(anyFlagChanged(flags, none));
  // A flag given with its default value counts as given.
  EXPECT_TRUE(anyFlagChanged(other.given({{"no-send-to", "false"}}), std::array<std::string_view, 1>{"no-send-to"}));
}

TEST(RunnerFlagGroupsTest, ActionAndDeleteGroupsRegisterWhatTheyAreAskedFor) {
  cli::Command pause("pause"), duplicate("duplicate"), del("delete");
  // The last argument decides whether idempotency-key is registered: false here, true for
  // duplicate.
  addRunnerActionFlags(pause.localFlags(), true, false);
  addRunnerActionFlags(duplicate.localFlags(), true, true);
  addRunnerDeleteFlags(del.localFlags());
  EXPECT_EQ(pause.localFlags().lookup("idempotency-key"), nullptr);
  ASSERT_NE(duplicate.localFlags().lookup("idempotency-key"), nullptr);
  EXPECT_EQ(duplicate.localFlags().lookup("yes")->usage(), "confirm the destructive operation");
  EXPECT_EQ(pause.localFlags().lookup("timeout")->duration(), std::chrono::minutes(10));
  EXPECT_EQ(pause.localFlags().lookup("interval")->duration(), std::chrono::seconds(2));
  EXPECT_EQ(del.localFlags().lookup("confirm")->usage(), "runner id confirmation");
  EXPECT_EQ(del.localFlags().lookup("wait"), nullptr);
}

}  // namespace
}  // namespace vantrel::commands::core
