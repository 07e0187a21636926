// Only reads are repeated, on 429 and 502-504, after the wait Retry-After asks for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client.h"
#include "client_fixture.h"

namespace vantrel::api::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The trailing numbers passed to doLimited include the attempt limit, here 3. A GET answered 429,
// 502, 503 or 504 uses up all three attempts, while a GET with 500 or 404 and any of the listed
// writes stop after the first. Being retryable by status is separate from being repeated: a POST
// with 503 is sent once, yet still ends as RETRYABLE with exit code 8.
TEST(ClientRetryTest, OnlyGetRetriesAndOnlyOnTransientStatuses) {
  struct Case {
    const char* method;
    int status;
    // This count is both the expected number of requests and the number of times the stub may
    // answer. One request too many is unscripted and one too few leaves the stub partly unused,
    // and the fake service fails the test for either.
    int requests;
    const char* type;
    const char* code;
    int exit;
  };
  const Case cases[] = {
      {"GET", 429, 3, "rate_limited", "RATE_LIMITED", 8}, {"GET", 502, 3, "rate_limited", "RETRYABLE", 8},
      {"GET", 503, 3, "rate_limited", "RETRYABLE", 8},    {"GET", 504, 3, "rate_limited", "RETRYABLE", 8},
      {"GET", 500, 1, "unavailable", "UPSTREAM", 70},     {"GET", 404, 1, "not_found", "NOT_FOUND", 5},
      {"POST", 503, 1, "rate_limited", "RETRYABLE", 8},   {"PUT", 429, 1, "rate_limited", "RATE_LIMITED", 8},
      {"DELETE", 502, 1, "rate_limited", "RETRYABLE", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
    FakeService svc;
    // The rows that must not be repeated get the Retry-After header too, so a client that obeyed
    // it for a 500 or a POST would show a recorded wait.
    svc.on(c.method, "/rest/x").status(c.status).header("Retry-After", "2").times(c.requests);
    auto sleeps = std::make_shared<Sleeps>();
    auto client = clientFor(svc, {}, sleeps);
    auto status = client.doLimited(Context(), c.method, "/rest/x", nullptr, nullptr, {}, 0, 3, 0);
    auto err = apiError(status);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->type, c.type);
    EXPECT_EQ(err->code, c.code);
    EXPECT_EQ(err->exitCode(), c.exit);
    EXPECT_EQ(err->httpStatus, c.status);
    EXPECT_EQ(svc.requests().size(), static_cast<size_t>(c.requests));
    // Waits fall between attempts, with none after the last: three requests give two waits, and
    // one request gives none.
    EXPECT_EQ(sleeps->waits.size(), static_cast<size_t>(c.requests - 1));
  }
}

TEST(ClientRetryTest, ARetriedReadCanSucceed) {
  FakeService svc;
  // Two stubs for the same route are used up in order, so the first request gets the 502 and the
  // second gets the array.
  svc.on("GET", "/rest/runner").status(502);
  svc.on("GET", "/rest/runner").json(R"([1,2])");
  auto sleeps = std::make_shared<Sleeps>();
  auto client = clientFor(svc, {}, sleeps);
  Output out;
  ASSERT_EQ(client.get(Context(), "/rest/runner", &out), nullptr);
  EXPECT_EQ(out->root().size(), 2u);
  // With no Retry-After on the 502, the client falls back to a wait of one second.
  EXPECT_THAT(sleeps->waits, ElementsAre(1s));
}

// With an attempt limit of 0 the client has no answer to report, so it makes up its own error. No
// stub is set, so a request sent by mistake would fail the test.
TEST(ClientRetryTest, NoAttemptsMeansExhaustedWithoutARequest) {
  FakeService svc;
  auto client = clientFor(svc);
  auto err = apiError(client.doLimited(Context(), "GET", "/x", nullptr, nullptr, {}, 0, 0, 0));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->type, "rate_limited");
  EXPECT_EQ(err->code, "RETRY_EXHAUSTED");
  EXPECT_EQ(err->message(), "exhausted retries");
  EXPECT_TRUE(err->retryable);
  EXPECT_EQ(err->exitCode(), 8);
}

TEST(ClientRetryTest, RetryAfterForms) {
  // The client's clock reads 2030-01-01T00:00:00Z (a Tuesday).
  const auto now = std::chrono::sys_days(std::chrono::year(2030) / 1 / 1);
  struct Case {
    const char* name;
    // An absent value leaves the header out, which gives the one-second fallback, just as an
    // unreadable value does.
    std::optional<std::string> retryAfter;
    std::vector<std::chrono::nanoseconds> waits;  // empty: retried at once
    // Zero leaves the client's own cap of 30 seconds in force, so "45" waits 30s; a cap of 2s cuts
    // "10" down to 2s.
    std::chrono::nanoseconds maxRetryWait = 0s;
  };
  const Case cases[] = {
      {"absent", std::nullopt, {1s}},
      {"zero", "0", {}},
      {"negative", "-5", {}},
      {"ten", "10", {10s}},
      {"plus sign", "+7", {7s}},
      {"capped at the max wait", "45", {30s}},
      {"sixty", "60", {30s}},
      {"above sixty", "61", {30s}},
      {"an hour", "3600", {30s}},
      {"own max wait", "10", {2s}, 2s},
      {"not a number", "soon", {1s}},
      {"fraction", "1.5", {1s}},
      {"beyond 64 bits", "99999999999999999999", {1s}},
      {"IMF date", "Tue, 01 Jan 2030 00:00:05 GMT", {5s}},
      {"RFC 850 date", "Tuesday, 01-Jan-30 00:00:05 GMT", {5s}},
      {"asctime date", "Tue Jan  1 00:00:05 2030", {5s}},
      {"day names in any case", "TUE, 01 jan 2030 00:00:05 GMT", {5s}},
      {"past date", "Mon, 31 Dec 2029 23:59:00 GMT", {}},
      {"long past date", "Sun, 06 Nov 1994 08:49:37 GMT", {}},
      // Beyond the nanosecond range of the clock (1678 to 2262): the capped wait, or none.
      {"last date of year 9999", "Fri, 31 Dec 9999 23:59:59 GMT", {30s}},
      {"year 2262", "Sat, 01 Jan 2262 00:00:00 GMT", {30s}},
      {"far date, own max wait", "Fri, 31 Dec 9999 23:59:59 GMT", {2s}, 2s},
      {"year 1600", "Sat Jan  1 00:00:00 1600", {}},
      {"year 0001", "Mon, 01 Jan 0001 00:00:00 GMT", {}},
      {"impossible day", "Thu, 31 Feb 2030 00:00:05 GMT", {1s}},
      {"IMF needs GMT", "Tue, 01 Jan 2030 00:00:05 UTC", {1s}},
      {"trailing text", "Tue, 01 Jan 2030 00:00:05 GMT x", {1s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    auto& first = svc.on("GET", "/rest/runner").status(503);
    if (c.retryAfter) first.header("Retry-After", *c.retryAfter);
    // A stub without a status answers with success, so the second of the two allowed attempts ends
    // the call without an error.
    svc.on("GET", "/rest/runner");
    auto sleeps = std::make_shared<Sleeps>();
    auto client = clientFor(
        svc, {.maxRetryWait = c.maxRetryWait, .now = [now] { return std::chrono::system_clock::time_point(now); }},
        sleeps);
    ASSERT_EQ(client.doLimited(Context(), "GET", "/rest/runner", nullptr, nullptr, {}, 0, 2, 0), nullptr);
    // The whole list is compared, so the rows with no waits also rule out a recorded sleep of
    // length zero.
    EXPECT_EQ(sleeps->waits, c.waits);
  }
}

// The delay on the error is not the wait used for retries: 120 seconds stays 120, above the
// 30-second cap. The largest whole number of seconds that fits in 64-bit nanoseconds is
// 9223372036; one more gives 0. A date gives 0 here as well, although the retry wait understands
// dates.
TEST(ClientRetryTest, A429CarriesTheDelayItAskedForUncapped) {
  struct Case {
    const char* retryAfter;
    std::chrono::nanoseconds delay;
  };
  for (const Case& c : {Case{"120", 120s}, Case{" 9223372036 ", 9223372036s}, Case{"0", 0s}, Case{"9223372037", 0s},
                        Case{"Tue, 01 Jan 2030 00:00:05 GMT", 0s}}) {
    SCOPED_TRACE(c.retryAfter);
    FakeService svc;
    svc.on("GET", "/rest/auth").status(429).header("Retry-After", c.retryAfter);
    auto client = clientFor(svc);
    auto err = apiError(client.getOnce(Context(), "/rest/auth", nullptr));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->retryAfter, c.delay);
  }
}

TEST(ClientRetryTest, TheWaitEndsWithTheContext) {
  FakeService svc;
  svc.on("GET", "/rest/runner").status(503).header("Retry-After", "20");
  auto client = clientFor(svc);  // the real, context-bounded sleep
  auto [ctx, cancel] = Context().withTimeout(150ms);
  const auto start = Clock::now();
  auto err = apiError(client.get(ctx, "/rest/runner", nullptr));
  cancel();
  // The limit lies far above the 150ms deadline, to allow for a slow machine, and far below the
  // 20s the answer asks for, so it still tells a cut-off wait from a full one.
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_NE(err, nullptr);
  // The expired deadline decides the error's type, not the 503 that started the wait.
  EXPECT_EQ(err->type, "timeout");
  EXPECT_EQ(err->message(), "deadline expired before the response was received");
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
}  // namespace vantrel::api::testing
