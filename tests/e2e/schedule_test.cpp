// The schedule commands as a user meets them: the built binary against a scripted service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/service_e2e.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// The service's answer to a set. The schedule starts at 22:00 and ends by duration: 480 minutes
// are 8 hours, so it runs until 06:00 the next day and stopTime is null.
const char* kSchedule =
    R"({"scheduleId":3,"zoneId":"Europe/Berlin","startTime":{"hour":22,"minute":0},"stopTime":null,)"
    R"("durationMinutes":480,"daysOfWeek":["Sat","Sun"],"enabled":true})";

// Adds nothing to the shared service fixture; it gives these tests a group name of their own.
class ScheduleE2E : public ServiceE2E {};

TEST_F(ScheduleE2E, SetInEveryOutputMode) {
  // The arguments without an output mode. Each run starts from a copy of them, so the --json of
  // the first does not reach the second.
  const std::vector<std::string> set = {"schedule", "set",   "--runner-id",        "42",  "--zone-id", "Europe/Berlin",
                                        "--start",  "22:00", "--duration-minutes", "480", "--day",     "Sat",
                                        "--day",    "Sun",   "--enabled"};
  svc.on("PUT", "/rest/runner/42/schedule").json(kSchedule).times(3);
  auto args = set;
  args.push_back("--json");
  auto r = vantrel(args);
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(envelope(r)["data"]["schedule"], json::parse(kSchedule));
  // The body is the answer without scheduleId, which the service assigns. "22:00" is split into
  // hour and minute, the two --day options become one list in their order, and stopTime is sent as
  // null. Both sides are parsed, so key order and spacing do not matter.
  EXPECT_EQ(json::parse(svc.requests()[0].body),
            json::parse(R"({"zoneId":"Europe/Berlin","startTime":{"hour":22,"minute":0},"stopTime":null,)"
                        R"("durationMinutes":480,"daysOfWeek":["Sat","Sun"],"enabled":true})"));

  args = set;
  args.insert(args.end(), {"--output", "jsonl"});
  auto jsonl = vantrel(args);
  ASSERT_EQ(jsonl.exit, 0) << jsonl.out;
  EXPECT_NE(jsonl.out.find(R"("scheduleId":3)"), std::string::npos) << jsonl.out;

  auto human = vantrel(set);
  ASSERT_EQ(human.exit, 0) << human.out;
  EXPECT_EQ(human.out.rfind("schedule.set\n", 0), 0u) << human.out;
  EXPECT_NE(human.out.find("Europe/Berlin"), std::string::npos) << human.out;
  // One PUT for each of the three runs, none repeated.
  EXPECT_EQ(svc.requests().size(), 3u);
}

TEST_F(ScheduleE2E, GetIsSentOnceAndDeleteNeedsTheConfirmation) {
  // One answer for one request: a 404 is final, and the count of 1 further down shows that the
  // read was not repeated.
  svc.on("GET", "/rest/runner/42/schedule").status(404).json(R"({"code":"NOT_FOUND"})");
  auto missing = vantrel({"schedule", "get", "--runner-id", "42", "--json"});
  EXPECT_EQ(missing.exit, 5);
  EXPECT_EQ(envelope(missing)["error"]["message"], "runner was not found");

  // --yes alone is not enough to delete: --confirm must repeat the runner's id. The message is the
  // one that runner delete gives.
  auto refused = vantrel({"schedule", "delete", "--runner-id", "42", "--yes", "--json"});
  EXPECT_EQ(refused.exit, 2);
  EXPECT_EQ(envelope(refused)["error"]["message"], "--confirm must exactly match --id");
  EXPECT_EQ(svc.requests().size(), 1u);

  // A 204 has no body, so the deleted flag and the runner id in the output come from the command
  // itself.
  svc.on("DELETE", "/rest/runner/42/schedule").status(204);
  auto deleted = vantrel({"schedule", "delete", "--runner-id", "42", "--yes", "--confirm", "42", "--json"});
  ASSERT_EQ(deleted.exit, 0) << deleted.out;
  EXPECT_EQ(envelope(deleted)["data"]["deleted"], true);
  EXPECT_EQ(envelope(deleted)["data"]["runnerId"], "42");
  EXPECT_EQ(svc.requests().size(), 2u);
}

TEST_F(ScheduleE2E, AZoneNameOutsideTheDatabaseIsRefusedBeforeAnythingIsSent) {
  // The time, duration and day have valid forms, so the zone is what gets refused. It is written
  // like a file path that climbs out of a directory, and it must be turned down before a request
  // is made.
  auto r = vantrel({"schedule", "set", "--runner-id", "42", "--zone-id", "../../../etc/passwd", "--start", "08:00",
                    "--duration-minutes", "60", "--day", "Mon", "--enabled", "--json"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(envelope(r)["error"]["message"], "valid zone, time, day, end, and explicit --enabled values are required");
  EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace vantrel::testing
