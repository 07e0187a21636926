/*
 * Takes the schedule commands from the command line to the JSON envelope, with a fake adapter in
 * place of the service. The parse tests call the parsers directly and show what is refused from
 * the flags alone. The fixture tests go through run, where the strict check of the whole schedule,
 * the delete confirmation and the wording of errors come in. The fake records each call that
 * reaches it, so an empty list shows that a command stopped before the service.
 */
#include "commands/schedule/schedule_commands.h"

#include <gtest/gtest.h>

#include "commands/core/mutation_errors.h"
#include "commands/core/parse_fixture.h"
#include "commands/core/service_error.h"
#include "commands/core/session_fixture.h"
#include "commands/schedule/http_schedule.h"

namespace vantrel::commands::schedule {
namespace {

using testing::expectError;
using testing::expectUsage;
using testing::parseLine;

// One scripted adapter for the five calls.
class FakeSchedules final : public RunnerScheduleGetter,
                            public RunnerScheduleSetter,
                            public RunnerScheduleEnabler,
                            public RunnerScheduleDisabler,
                            public RunnerScheduleDeleter {
 public:
  Result<RunnerSchedule> Get(const Context&, const std::string&, const std::string&, const std::string& id) override {
    return answer("get " + id);
  }
  Result<RunnerSchedule> Set(const Context&, const std::string&, const std::string&, const std::string& id,
                             const RunnerScheduleSetRequest& r) override {
    // Kept before the answer is chosen, so the request can be read back even when the call is set
    // to fail.
    sent = r;
    return answer("set " + id);
  }
  Result<RunnerSchedule> Enable(const Context&, const std::string&, const std::string&,
                                const std::string& id) override {
    return answer("enable " + id);
  }
  Result<RunnerSchedule> Disable(const Context&, const std::string&, const std::string&,
                                 const std::string& id) override {
    return answer("disable " + id);
  }
  // A delete has no schedule to give back, so failWith is returned as it is, and null means
  // success.
  Status Delete(const Context&, const std::string&, const std::string&, const std::string& id) override {
    calls.push_back("delete " + id);
    return failWith;
  }

  std::vector<std::string> calls;
  std::optional<RunnerScheduleSetRequest> sent;
  // Once set, it fails each later call until a test replaces it.
  ErrorPtr failWith;
  // A fixed answer that is not built from the request, so a test can tell the service's answer
  // from an echo of the flags.
  RunnerSchedule schedule{.ScheduleID = 3,
                          .ZoneID = "UTC",
                          .StartTime = {8, 0},
                          .DurationMinutes = 60,
                          .DaysOfWeek = {"Mon"},
                          .Enabled = true};

 private:
  // The call is recorded before the failure is considered, so failed calls show up in the list
  // too.
  Result<RunnerSchedule> answer(std::string call) {
    calls.push_back(std::move(call));
    if (failWith) return failWith;
    return schedule;
  }
};

class ScheduleCommandsTest : public testing::SessionFixture {
 protected:
  // One object fills all five slots, which gives the calls of different commands a single list in
  // order. The initialiser of fake runs before this body, so the slots receive a live object.
  ScheduleCommandsTest() {
    (*inv.Env)["VANTREL_TOKEN"] = "tok";
    inv.RunnerScheduleGetter = fake;
    inv.RunnerScheduleSetter = fake;
    inv.RunnerScheduleEnabler = fake;
    inv.RunnerScheduleDisabler = fake;
    inv.RunnerScheduleDeleter = fake;
  }
  std::shared_ptr<FakeSchedules> fake = std::make_shared<FakeSchedules>();
};

// Runner id and zone are fixed here, so a case lists only what varies. A test of another zone has
// to spell out the whole line.
std::vector<std::string> setLine(std::vector<std::string> extra) {
  std::vector<std::string> args = {"schedule", "set", "--runner-id", "42", "--zone-id", "UTC"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ScheduleParseTest, RunnerIdAndClockRefusals) {
  for (const char* id : {"0", "07", ""}) {
    SCOPED_TRACE(id);
    expectUsage(parseLine(parseScheduleRunner, {"schedule", "get", "--runner-id", id}).error(), "schedule.get",
                "a positive canonical --runner-id is required");
    expectUsage(parseLine(parseScheduleDelete, {"schedule", "delete", "--runner-id", id}).error(), "schedule.delete",
                "a positive canonical --runner-id is required");
  }
  // The first has four characters instead of five, the other two are out of range by one hour and
  // by one minute.
  for (const char* start : {"7:30", "24:00", "07:60"}) {
    SCOPED_TRACE(start);
    expectUsage(parseLine(parseScheduleSet, setLine({"--start", start})).error(), "schedule.set",
                "--start must use HH:MM");
  }
  expectUsage(parseLine(parseScheduleSet, setLine({"--start", "08:00", "--stop", "8"})).error(), "schedule.set",
              "--stop must use HH:MM");
  // The parser takes values that the later strict check would refuse, such as a duration of 0. In
  // "+7:30" the sign stands in the place of the first digit, so the text still has five characters
  // and gives hour 7.
  auto o = parseLine(parseScheduleSet, setLine({"--start", "+7:30", "--duration-minutes", "0", "--day", "Sat", "--day",
                                                "Sun", "--enabled=false"}));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->request.StartTime.Hour, 7);
  EXPECT_EQ(o->request.DurationMinutes, 0);  // given counts, even 0
  EXPECT_EQ(o->request.DaysOfWeek, (std::vector<std::string>{"Sat", "Sun"}));
  // A missing flag and --enabled=false both leave Enabled false, so this separate mark is what
  // tells them apart.
  EXPECT_TRUE(o->enabledGiven);
  EXPECT_FALSE(o->request.Enabled);
}

TEST_F(ScheduleCommandsTest, SetRefusesWhatTheStrictRuleRefusesBeforeAnythingIsSent) {
  // Each row breaks one rule: a stop before the start, both ends, no end, a duration of 0, 1441
  // minutes where a day has 1440, no --enabled, no day, a lower-case day, and a repeated day.
  const std::vector<std::vector<std::string>> refused = {
      {"--start", "22:00", "--stop", "06:00", "--day", "Mon", "--enabled"},
      {"--start", "08:00", "--stop", "09:00", "--duration-minutes", "60", "--day", "Mon", "--enabled"},
      {"--start", "08:00", "--day", "Mon", "--enabled"},
      {"--start", "08:00", "--duration-minutes", "0", "--day", "Mon", "--enabled"},
      {"--start", "08:00", "--duration-minutes", "1441", "--day", "Mon", "--enabled"},
      {"--start", "08:00", "--duration-minutes", "60", "--day", "Mon"},
      {"--start", "08:00", "--duration-minutes", "60", "--enabled"},
      {"--start", "08:00", "--duration-minutes", "60", "--day", "mon", "--enabled"},
      {"--start", "08:00", "--duration-minutes", "60", "--day", "Mon", "--day", "Mon", "--enabled"},
  };
  for (const auto& extra : refused) {
    // Each row has at least four entries and starts with --start, so these two indexes exist and
    // name the start time and the value of the second flag.
    SCOPED_TRACE(extra[1] + " " + extra[3]);
    expectError(run(setLine(extra)),
                {2, "usage", "USAGE", "valid zone, time, day, end, and explicit --enabled values are required"});
  }
  // The blank before UTC is not trimmed away but refused.
  expectError(run({"schedule", "set", "--runner-id", "42", "--zone-id", " UTC", "--start", "08:00",
                   "--duration-minutes", "60", "--day", "Mon", "--enabled"}),
              {2, "usage", "USAGE", "valid zone, time, day, end, and explicit --enabled values are required"});
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(ScheduleCommandsTest, SetSendsTheScheduleAndWritesTheAnswer) {
  // 22:00 plus 480 minutes ends at 06:00 the next day. A duration may cross midnight, while the
  // same span written as --stop 06:00 is refused.
  auto r = run(
      setLine({"--start", "22:00", "--duration-minutes", "480", "--day", "Sat", "--day", "Sun", "--enabled=false"}));
  ASSERT_EQ(r.exit, 0) << r.out;
  ASSERT_TRUE(fake->sent.has_value());
  EXPECT_EQ(json::encode(toJson(*fake->sent)),
            R"({"zoneId":"UTC","startTime":{"hour":22,"minute":0},"stopTime":null,"durationMinutes":480,)"
            R"("daysOfWeek":["Sat","Sun"],"enabled":false})");
  json::Value data = testing::envelope(r)["data"];
  // The answer has 08:00, 60 minutes and Mon, none of which was sent, so this proves that the
  // output comes from the service.
  EXPECT_EQ(data["schedule"], toJson(fake->schedule));
  EXPECT_EQ(data["profile"], "default");
  // The size makes the test fail when a member is added to or dropped from the output.
  EXPECT_EQ(data.size(), 3u);
}

TEST_F(ScheduleCommandsTest, GetEnableDisableWriteTheScheduleTheServiceReturned) {
  for (const char* verb : {"get", "enable", "disable"}) {
    SCOPED_TRACE(verb);
    auto r = run({"schedule", verb, "--runner-id", "42"});
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(testing::envelope(r)["data"]["schedule"]["scheduleId"], 3);
    // The recorded verb shows that each command reached its own adapter method, which the shared
    // answer alone would not reveal.
    EXPECT_EQ(fake->calls.back(), std::string(verb) + " 42");
  }
}

TEST_F(ScheduleCommandsTest, DeleteConfirmsWithTheRunnerIdTypedBack) {
  // Two gates are passed in order: --yes is asked for first, and only then must --confirm repeat
  // the runner id. Neither refusal reaches the adapter.
  expectError(run({"schedule", "delete", "--runner-id", "42"}),
              {2, "usage", "USAGE", "--yes is required in non-interactive mode or without a terminal"});
  expectError(run({"schedule", "delete", "--runner-id", "42", "--yes"}),
              {2, "usage", "USAGE", "--confirm must exactly match --id"});
  EXPECT_TRUE(fake->calls.empty());
  auto r = run({"schedule", "delete", "--runner-id", "42", "--yes", "--confirm", "42"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(
      testing::envelope(r)["data"],
      json::Value(
          {{"deleted", true}, {"origin", "https://api.vantrel.dev"}, {"profile", "default"}, {"runnerId", "42"}}));
  // One entry after three runs: only the fully confirmed one called the service.
  EXPECT_EQ(fake->calls, std::vector<std::string>{"delete 42"});
}

TEST_F(ScheduleCommandsTest, FailuresReadInTheMutationWording) {
  // An error of another kind keeps its own code and message.
  fake->failWith =
      std::make_shared<core::ServiceError>("runnerReadHTTPError", "not_found", "NOT_FOUND", "runner was not found", 5);
  expectError(run({"schedule", "get", "--runner-id", "42"}), {5, "not_found", "NOT_FOUND", "runner was not found"});
  // A mutation error with an empty code takes its wording from the exit code: 10 becomes an
  // unknown outcome and 13 an incompatible response, and the error's own message is not shown.
  fake->failWith = std::make_shared<core::ServiceError>(std::string(core::kRunnerMutationErrorKind), "", "",
                                                        "runner mutation failed", 10);
  auto unknown = run({"schedule", "enable", "--runner-id", "42"});
  expectError(unknown, {10, "unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly"});
  fake->failWith = std::make_shared<core::ServiceError>(std::string(core::kRunnerMutationErrorKind), "", "",
                                                        "runner mutation failed", 13);
  expectError(run({"schedule", "delete", "--runner-id", "42", "--yes", "--confirm", "42"}),
              {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible"});
  // failWith still holds the error with exit 13, so the 12 below shows that the missing adapter is
  // noticed by itself.
  inv.RunnerScheduleDisabler = nullptr;
  expectError(run({"schedule", "disable", "--runner-id", "42"}),
              {12, "config", "CONFIG", "schedule adapter is unavailable"});
}

}  // namespace
}  // namespace vantrel::commands::schedule
