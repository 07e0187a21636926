/*
 * Drives the HTTP schedule adapter against a fake service and checks both sides of each call: the
 * request that goes out and the result or exit code that comes back. A test registers an answer
 * for a method and path, makes the call, then reads the outcome or the fake's log of requests.
 */
#include "commands/schedule/http_schedule.h"

#include <gtest/gtest.h>

#include "commands/core/mutation_errors.h"
#include "commands/core/service_error.h"
#include "support/fake_service.h"

namespace vantrel::commands::schedule {
namespace {

using vantrel::testing::FakeService;

const char* kSchedule = R"({"scheduleId":3,"zoneId":"UTC","startTime":{"hour":8,"minute":0},"stopTime":null,)"
                        R"("durationMinutes":60,"daysOfWeek":["Mon"],"enabled":true})";

std::shared_ptr<HTTPScheduleService> service() { return *NewHTTPScheduleService(); }

// Gives -1 when no coded error is found, a value that no expectation below uses, so an uncoded
// failure cannot match by accident.
int exitOf(const ErrorPtr& err) {
  const Error* coded = firstWithExitCode(err);
  return coded == nullptr ? -1 : *coded->exitCode();
}

TEST(HTTPScheduleTest, EachCallIsOneRequestOfItsShape) {
  FakeService svc;
  svc.on("GET", "/rest/runner/42/schedule").json(kSchedule);
  svc.on("PUT", "/rest/runner/42/schedule").json(kSchedule);
  svc.on("POST", "/rest/runner/42/schedule/enable").json(kSchedule);
  svc.on("POST", "/rest/runner/42/schedule/disable").json(kSchedule);
  svc.on("DELETE", "/rest/runner/42/schedule").status(204);
  auto s = service();
  const RunnerScheduleSetRequest request{.ZoneID = "UTC", .StartTime = {8, 0}, .DurationMinutes = 60};
  EXPECT_TRUE(s->Get({}, svc.url(), "tok", "42").ok());
  EXPECT_TRUE(s->Set({}, svc.url(), "tok", "42", request).ok());
  EXPECT_TRUE(s->Enable({}, svc.url(), "tok", "42").ok());
  EXPECT_TRUE(s->Disable({}, svc.url(), "tok", "42").ok());
  EXPECT_EQ(s->Delete({}, svc.url(), "tok", "42"), nullptr);
  const auto requests = svc.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Requests are logged in call order, so index 1 is the Set, the one call here that carries a
  // body.
  EXPECT_EQ(requests[1].body, json::encode(toJson(request)));
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  for (std::size_t i : {0u, 2u, 3u, 4u}) {
    SCOPED_TRACE(requests[i].path);
    EXPECT_TRUE(requests[i].body.empty());
    EXPECT_FALSE(requests[i].hasHeader("Content-Type"));
  }
}

TEST(HTTPScheduleTest, TheReadIsNotRetriedAndTheDeleteTakesOnly204) {
  FakeService svc;
  svc.on("GET", "/rest/runner/42/schedule").status(502);
  EXPECT_EQ(exitOf(service()->Get({}, svc.url(), "tok", "42").error()), 8);
  // The later answer for the same method and path has to replace the 502 above.
  svc.on("GET", "/rest/runner/42/schedule").status(404);
  EXPECT_EQ(exitOf(service()->Get({}, svc.url(), "tok", "42").error()), 5);
  // Even a 200 is refused for a delete, because only 204 confirms it.
  svc.on("DELETE", "/rest/runner/42/schedule").json("{}");  // 200
  EXPECT_EQ(exitOf(service()->Delete({}, svc.url(), "tok", "42")), 13);
  // A failed gateway status gives 10 on a delete but 8 on the read above, since a delete may
  // already have taken effect.
  svc.on("DELETE", "/rest/runner/42/schedule").status(503);
  EXPECT_EQ(exitOf(service()->Delete({}, svc.url(), "tok", "42")), 10);
  svc.on("PUT", "/rest/runner/42/schedule").status(403).json(R"({"code":"SUBSCRIPTION_REQUIRED"})");
  const ErrorPtr refused = service()->Set({}, svc.url(), "tok", "42", {}).error();
  const auto* e = core::findServiceError(refused, core::kRunnerMutationErrorKind);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "SUBSCRIPTION_REQUIRED");
  // Five calls and five requests: neither the 502 on the read nor the 503 on the delete led to a
  // second attempt.
  EXPECT_EQ(svc.requests().size(), 5u);
}

TEST(HTTPScheduleTest, RefusedIdsAndAnswersAreIncompatible) {
  FakeService svc;  // no stub for the ids: any request fails the test
  auto s = service();
  // The id must be canonical, so "01" is refused although it reads as 1.
  for (const char* id : {"0", "01", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(exitOf(s->Get({}, svc.url(), "t", id).error()), 13);
    EXPECT_EQ(exitOf(s->Enable({}, svc.url(), "t", id).error()), 13);
    EXPECT_EQ(exitOf(s->Delete({}, svc.url(), "t", id)), 13);
  }
  EXPECT_TRUE(svc.requests().empty());
  // A 200 is not enough: a body that lacks schedule members, or is empty as below, counts as an
  // incompatible answer.
  svc.on("POST", "/rest/runner/42/schedule/enable").json(R"({"scheduleId":3})");
  EXPECT_EQ(exitOf(s->Enable({}, svc.url(), "t", "42").error()), 13);
  svc.on("GET", "/rest/runner/42/schedule").json("");
  EXPECT_EQ(exitOf(s->Get({}, svc.url(), "t", "42").error()), 13);
}

}  // namespace
}  // namespace vantrel::commands::schedule
