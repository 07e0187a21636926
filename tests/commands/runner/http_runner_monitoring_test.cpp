
/*
 * Checks the monitoring batch call: the range goes out as a query parameter, and the answer must
 * be complete and for that same range. batchFrom makes a new service for each call, and the tests
 * stub the endpoint on a FakeService before using it. Refusals, both before and after sending,
 * share one incompatible error, while oversized answers and failed statuses have their own typed
 * errors.
 */
#include <gtest/gtest.h>

#include "commands/runner/http_runner.h"
#include "runner_adapter_fixture.h"

namespace vantrel::commands::runner {
namespace {

using testing::FakeService;

// A complete answer for "7d" that the reader accepts; a runner whose latest is null is still
// listed.
constexpr const char* kAnswer = R"({"range":"7d","from":"2026-01-01T00:00:00Z","to":"2026-01-08T00:00:00Z",)"
                                R"("bucketSeconds":3600,"availableRanges":["1h","24h","7d"],)"
                                R"("runners":[{"runnerId":"3","latest":null}]})";

Result<RunnerMonitoringBatch> batchFrom(const FakeService& svc, const std::string& range) {
  auto reader = NewHTTPRunnerService();
  EXPECT_TRUE(reader.ok());
  return (*reader)->Batch({}, svc.url(), "tok", range);
}

TEST(HTTPRunnerMonitoringReaderTest, ReadsOneRange) {
  FakeService svc;
  svc.on("GET", "/rest/runner/monitoring").json(kAnswer);
  auto batch = batchFrom(svc, "7d");
  ASSERT_TRUE(batch.ok()) << batch.error()->message();
  EXPECT_EQ(batch->Range, "7d");
  ASSERT_EQ(batch->Runners.size(), 1u);
  EXPECT_EQ(batch->Runners[0].RunnerID, "3");
  EXPECT_EQ(svc.requests()[0].query, "range=7d");
}

TEST(HTTPRunnerMonitoringReaderTest, RefusesUnknownRangesAndAnswersOfAnotherRange) {
  FakeService none;  // no stub: no request may be made
  // "24H" shows that case matters, and "7d&x=1" would add a second query parameter if it were
  // pasted into the URL.
  for (const char* range : {"", "2h", "24H", "7d&x=1"}) {
    SCOPED_TRACE(range);
    testing::expectIncompatibleAPIError(batchFrom(none, range).error());
  }
  // The last body names the right range but lacks the other fields, so a matching range alone is
  // not enough.
  for (const char* body : {"", "null", "[]", "{\"range\":\"7d\"}"}) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("GET", "/rest/runner/monitoring").json(body);
    testing::expectIncompatibleAPIError(batchFrom(svc, "7d").error());
  }
  FakeService other;
  // The answer itself is valid; it is refused because it says "7d" when "24h" was asked for.
  other.on("GET", "/rest/runner/monitoring").json(kAnswer);
  testing::expectIncompatibleAPIError(batchFrom(other, "24h").error());
}

TEST(HTTPRunnerMonitoringReaderTest, MapsFailures) {
  FakeService big;
  // The quotes take the body two characters past kMonitoringLimit. Unlike the runner list, this
  // call reports an oversized answer with its own code and a hint to shorten the range.
  big.on("GET", "/rest/runner/monitoring").json("\"" + std::string(kMonitoringLimit, 'a') + "\"");
  testing::expectTyped(batchFrom(big, "24h").error(), kRunnerReadErrorKind,
                       {"compatibility", "RESPONSE_TOO_LARGE",
                        "monitoring response exceeds the 16 MiB limit; try a shorter --range", 13});

  FakeService refused;
  refused.on("GET", "/rest/runner/monitoring").status(403).json(testing::problem("FORBIDDEN"));
  testing::expectTyped(batchFrom(refused, "24h").error(), kRunnerReadErrorKind,
                       {"authorization", "FORBIDDEN", "authorization failed", 4});
}

}  // namespace
}  // namespace vantrel::commands::runner
