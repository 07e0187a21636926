/*
 * Runs the service's runner list call against a FakeService and checks the one request it sends
 * and the list or typed error it returns. Most tests stub GET /rest/runner, call through listFrom
 * and compare the error with a Want of type, code, message and exit code. Two tests need no
 * server: one passes origins that are refused, the other builds errors by hand to check their
 * printed form and the fallback mapping.
 */
#include <gtest/gtest.h>

#include "commands/runner/http_runner.h"
#include "runner_adapter_fixture.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::Want;

constexpr std::string_view kListErrorKind = "runnerListerError";
const Want kIncompatible{"compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible", 13};

// Builds a new service for each call, so no case inherits client state from an earlier one. The
// fixed token "tok" is what the Authorization check below relies on.
Result<std::vector<SafeRunner>> listFrom(const FakeService& svc, const Context& ctx = {}) {
  auto lister = NewHTTPRunnerService();
  EXPECT_TRUE(lister.ok());
  return (*lister)->List(ctx, svc.url(), "tok");
}

TEST(HTTPRunnerListerTest, ListsRunnersInTheServiceOrder) {
  FakeService svc;
  // "9" comes before "3" so that a lister that sorted its result would fail the order checks
  // below.
  svc.on("GET", "/rest/runner")
      .json(json::encode(json::Value::array({testing::runnerObject("9"), testing::runnerObject("3")})));
  auto runners = listFrom(svc);
  ASSERT_TRUE(runners.ok()) << runners.error()->message();
  ASSERT_EQ(runners->size(), 2u);
  EXPECT_EQ((*runners)[0].RunnerID, "9");
  EXPECT_EQ((*runners)[1].RunnerID, "3");
  const auto requests = svc.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].query, "");

  FakeService empty;
  empty.on("GET", "/rest/runner").json("[]");
  auto none = listFrom(empty);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(HTTPRunnerListerTest, IncompatibleAnswersGiveNoPartialList) {
  // Put after a valid runner "1" in the bodies below: one unreadable entry must fail the whole
  // call, not just drop out of the list.
  json::Value bad = testing::runnerObject("2");
  bad.erase("monthlyPrice");
  // The last body is valid JSON but two characters longer than kRunnerListLimit, because of its
  // quotes. Too long an answer gives the same error as a malformed one.
  const std::string bodies[] = {
      "null",
      "{}",
      "",
      "[1]",
      "[{]",
      json::encode(json::Value::array({testing::runnerObject("1"), bad})),
      "\"" + std::string(kRunnerListLimit, 'a') + "\"",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    FakeService svc;
    svc.on("GET", "/rest/runner").json(body);
    testing::expectTyped(listFrom(svc).error(), kListErrorKind, kIncompatible);
  }
}

TEST(HTTPRunnerListerTest, MapsFailedCallsToFixedErrors) {
  const Want forbidden{"authorization", "FORBIDDEN", "authorization failed", 4};
  const Want unauthenticated{"authentication", "UNAUTHENTICATED", "authentication failed", 3};
  const Want retryable{"retryable", "RETRYABLE", "request may be retried", 8};
  struct Case {
    int status;
    int attempts;  // GET is retried on 429 and 502-504
    Want want;
  };
  // 500 and 501 are typed retryable but sent only once, so the error type does not tell how many
  // attempts were made. 423 maps to the authentication error here, whereas reading a single runner
  // maps it to the incompatible one.
  const Case cases[] = {
      {403, 1, forbidden},     {401, 1, unauthenticated}, {423, 1, unauthenticated}, {404, 1, kIncompatible},
      {409, 1, kIncompatible}, {422, 1, kIncompatible},   {400, 1, kIncompatible},   {302, 1, kIncompatible},
      {429, 3, retryable},     {503, 3, retryable},       {500, 1, retryable},       {501, 1, retryable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeService svc;
    svc.on("GET", "/rest/runner")
        .status(c.status)
        .header("Retry-After", "0")
        .json(testing::problem("RUNNER_LOCKED"))
        .times(c.attempts);
    auto result = listFrom(svc);
    testing::expectTyped(result.error(), kListErrorKind, c.want);
    EXPECT_FALSE(api::timedOut(result.error()));
  }
}

TEST(HTTPRunnerListerTest, NetworkFailuresKeepTheTimeOut) {
  const Want network{"network", "NETWORK", "network error", 9};
  {
    FakeService svc;
    svc.on("GET", "/rest/runner").closeAfterRead();
    auto result = listFrom(svc);
    testing::expectTyped(result.error(), kListErrorKind, network);
    EXPECT_FALSE(api::timedOut(result.error()));
  }
  {
    // The 1s deadline ends well before the 5s delay. Both blocks expect the same typed error, so
    // only api::timedOut tells a deadline from a dropped connection.
    FakeService svc;
    svc.on("GET", "/rest/runner").delay(5s);
    auto [ctx, cancel] = Context().withTimeout(1s);
    auto result = listFrom(svc, ctx);
    cancel();
    testing::expectTyped(result.error(), kListErrorKind, network);
    EXPECT_TRUE(api::timedOut(result.error()));
  }
}

TEST(HTTPRunnerListerTest, AnOriginWithoutClientSendsNothing) {
  auto lister = NewHTTPRunnerService();
  ASSERT_TRUE(lister.ok());
  for (const char* origin : {"", "http://example.com", "ftp://127.0.0.1"}) {
    SCOPED_TRACE(origin);
    testing::expectTyped((*lister)->List({}, origin, "tok").error(), kListErrorKind, kIncompatible);
  }
}

TEST(HTTPRunnerListerTest, ErrorsShowOnlyTypeAndCodeInTheirDebugForm) {
  const ErrorPtr err = core::serviceError(kRunnerListErrors, {9, "network", "NETWORK", "network error"});
  const auto& e = *core::findServiceError(err, kListErrorKind);
  EXPECT_EQ(e.debugString(), "commands.runnerListerError{type:network, code:NETWORK}");
  EXPECT_EQ(e.message(), "network error");
  // An error that did not come from the API client falls back to the incompatible class, and its
  // own text is replaced.
  testing::expectTyped(mapRunnerListerError(makeError("plain")), kListErrorKind, kIncompatible);
}

}  // namespace
}  // namespace vantrel::commands::runner
