// The scripted fake service itself: it must catch what adapter tests rely on it to catch.
#include "support/fake_service.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "api/client.h"
#include "client_fixture.h"

namespace vantrel::api::testing {
namespace {

using namespace std::chrono_literals;

TEST(FakeServiceTest, StubsAnswerInOrderAndRecordRequests) {
  FakeService svc;
  // A stub answers once unless times says otherwise, and the next stub for the route takes over
  // when it is used up.
  svc.on("GET", "/a").status(503).times(2);
  svc.on("GET", "/a").json(R"({"n":1})").header("X-Extra", "yes");
  svc.on("PUT", "/b").status(204);
  auto client = clientFor(svc);
  for (int i = 0; i < 2; ++i) {
    // The query plays no part in matching a stub: "/a?page=0" is answered by the stub for "/a",
    // and the query is recorded separately.
    EXPECT_EQ(apiError(client.getOnce(Context(), "/a?page=" + std::to_string(i), nullptr))->httpStatus, 503);
  }
  Output out;
  EXPECT_EQ(client.getOnce(Context(), "/a", &out), nullptr);
  const json::Value body = {{"k", "v"}};
  EXPECT_EQ(client.put(Context(), "/b", &body, nullptr), nullptr);

  const auto all = svc.requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].query, "page=1");
  EXPECT_EQ(all[3].method, "PUT");
  EXPECT_EQ(all[3].body, R"({"k":"v"})");
  EXPECT_EQ(svc.requests("GET", "/a").size(), 3u);
  // The client does not send this name, so finding it would mean that the server side had added
  // entries to the recorded headers.
  EXPECT_FALSE(all[0].hasHeader("REMOTE_ADDR"));
}

// The service checks its stubs when it is destroyed, so it has to live inside the block whose
// failure is expected.
TEST(FakeServiceTest, AnUnusedStubFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        FakeService svc;
        svc.on("GET", "/never").times(2);
      },
      "stub GET /never used 0 of 2 times");
}

// The macro catches failures from the current thread only, so the service must report the stray
// request there and not from a thread that serves it.
TEST(FakeServiceTest, AnUnscriptedRequestFailsTheTestAndGets501) {
  EXPECT_NONFATAL_FAILURE(
      {
        FakeService svc;
        auto client = clientFor(svc);
        auto status = client.getOnce(Context(), "/nobody?x=1", nullptr);
        EXPECT_EQ(apiError(status)->httpStatus, 501);
      },
      "unscripted request GET /nobody?x=1");
}

TEST(FakeServiceTest, DelaysEndWhenTheServiceStops) {
  // The clock covers the closing of the block as well, where the service is destroyed. If that
  // waited for the 30s answer, the 10s limit would be passed.
  const auto start = Clock::now();
  {
    FakeService svc;
    svc.on("GET", "/slow").delay(30s);
    auto client = clientFor(svc);
    auto [ctx, cancel] = Context().withTimeout(1s);
    EXPECT_EQ(apiError(client.getOnce(ctx, "/slow", nullptr))->code, "TIMEOUT");
    cancel();
  }
  EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
}  // namespace vantrel::api::testing
