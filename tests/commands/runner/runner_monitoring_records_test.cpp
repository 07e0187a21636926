/*
 * Checks how a monitoring answer in JSON becomes a RunnerMonitoringBatch, and when it is refused.
 * One valid answer is the base: it is decoded as it stands, then broken in one place per case.
 * Decoding is all or nothing, so a single bad disk or bucket rejects the whole batch. Optional
 * fields that are absent are completed on the way in and written as null or a default on the way
 * out.
 */
#include "commands/runner/runner_monitoring_records.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel::commands::runner {
namespace {

using json::Value;

// The three entries cover different shapes, and the tests address them by index, so their order
// matters. Entry 0 has a sample and a history with some fields left out, entry 1 has a history
// error and no history, and entry 2 has neither.
Value answer() {
  return Value::parse(R"({
    "range": "24h", "from": "2026-01-01T00:00:00Z", "to": "2026-01-02T00:00:00Z",
    "bucketSeconds": 300, "availableRanges": ["1h", "24h"],
    "runners": [
      {"runnerId": "101",
       "latest": {"receivedAt": "2026-01-02T00:00:00.5+00:00", "cpu": 12.5, "memoryUsed": 1024,
                  "memoryTotal": 4096, "swapUsed": null, "jobsRunning": 1,
                  "disks": [{"id": "sda", "device": "/dev/sda", "mount": "/", "total": 100}]},
       "history": [{"at": "2026-01-01T00:00:00Z", "generation": 3, "count": 0, "cpuAverage": 1,
                    "memoryPeak": 2048, "jobsAverage": 0.5, "jobsSamples": 4,
                    "disks": [{"id": "sda", "mount": "/", "usedPeak": 7}]}]},
      {"runnerId": "102", "historyError": "history store unavailable"},
      {"runnerId": "103", "latest": null}
    ]})");
}

// Goes through text so that the decoder sees a parsed document, as it would for a real response.
// The range argument is the one that was requested and must equal the one in the answer. The
// document ends with this call, so the batch must not point into it.
std::optional<RunnerMonitoringBatch> decode(const Value& v, std::string_view range = "24h") {
  auto doc = json::Document::parse(json::encode(v));
  EXPECT_TRUE(doc.ok());
  return monitoringBatchFromWire(doc->root(), range);
}

// Follows the three entries through decoding and, for the first, back to JSON to show which gaps
// were filled.
TEST(MonitoringRecordsTest, DecodesAndCompletesEntries) {
  auto batch = decode(answer());
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Range, "24h");
  EXPECT_EQ(batch->BucketSeconds, 300);
  EXPECT_EQ(batch->AvailableRanges, (std::vector<std::string>{"1h", "24h"}));
  ASSERT_EQ(batch->Runners.size(), 3u);

  const RunnerMonitoring& first = batch->Runners[0];
  ASSERT_TRUE(first.Latest);
  EXPECT_EQ(first.Latest->CPU, 12.5);
  EXPECT_FALSE(first.Latest->SwapUsed);
  ASSERT_TRUE(first.History);
  // swapUsed was null and swapTotal was absent; both end up unset and are written as null. The
  // fractional seconds and the offset of receivedAt are kept as received, not normalized.
  EXPECT_EQ(json::encode(toJson(*first.Latest)),
            R"({"receivedAt":"2026-01-02T00:00:00.5+00:00","cpu":12.5,"memoryUsed":1024,)"
            R"("memoryTotal":4096,"swapUsed":null,"swapTotal":null,"jobsRunning":1,)"
            R"("disks":[{"id":"sda","device":"/dev/sda","mount":"/","total":100,"used":null,)"
            R"("available":null}],"cpuLogical":null,"cpuCores":null,"agentVersion":null})");
  // Missing averages and peaks become null, but a missing disk device becomes an empty string and
  // a missing disk count becomes 0. The integer cpuAverage 1 is written as 1.0 because it is held
  // as a floating-point value, while memoryPeak stays an integer.
  EXPECT_EQ(json::encode(toJson((*first.History)[0])),
            R"({"at":"2026-01-01T00:00:00Z","generation":3,"count":0,"cpuAverage":1.0,)"
            R"("cpuPeak":null,"memoryAverage":null,"memoryPeak":2048,"swapAverage":null,)"
            R"("swapPeak":null,"jobsAverage":0.5,"jobsPeak":null,"jobsSamples":4,)"
            R"("disks":[{"id":"sda","device":"","mount":"/","count":0,"total":null,)"
            R"("usedAverage":null,"usedPeak":7,"availableAverage":null}]})");

  const RunnerMonitoring& second = batch->Runners[1];
  EXPECT_FALSE(second.History);
  EXPECT_EQ(second.HistoryError, "history store unavailable");
  EXPECT_FALSE(second.Latest);

  const RunnerMonitoring& third = batch->Runners[2];
  EXPECT_FALSE(third.Latest);
  ASSERT_TRUE(third.History);  // neither history nor error: an empty history
  EXPECT_TRUE(third.History->empty());

  // Empty lists are valid and mean that there is nothing to show. Null or missing lists are
  // refused in the next test.
  Value empty = answer();
  empty["runners"] = Value::array();
  empty["availableRanges"] = Value::array();
  auto none = decode(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Runners.empty() && none->AvailableRanges.empty());
}

// Each case changes a fresh copy of the valid answer and expects no batch at all.
TEST(MonitoringRecordsTest, RefusesAnswersThatBreakARule) {
  using Mutation = std::function<void(Value&)>;
  struct Case {
    const char* name;
    Mutation mutate;
  };
  // Gives the path to one runner entry, for example /runners/2. The case lambdas hold this helper
  // by reference, so it must be declared before them and outlive them.
  auto entry = [](int i) { return Value::json_pointer("/runners/" + std::to_string(i)); };
  // History and historyError exclude each other: entry 1 already has an error, so adding even an
  // empty history is refused. Limits are tested next to accepted values: a bucket count of 0
  // passes in the base answer and -1 fails, and memory must be whole although cpu may be 12.5.
  const Case cases[] = {
      {"another range", [](Value& v) { v["range"] = "7d"; }},
      {"range missing", [](Value& v) { v.erase("range"); }},
      {"from not a time", [](Value& v) { v["from"] = "2026-01-01"; }},
      {"to null", [](Value& v) { v["to"] = nullptr; }},
      {"bucket seconds 0", [](Value& v) { v["bucketSeconds"] = 0; }},
      {"bucket seconds 1.5", [](Value& v) { v["bucketSeconds"] = 1.5; }},
      {"available ranges null", [](Value& v) { v["availableRanges"] = nullptr; }},
      {"available ranges missing", [](Value& v) { v.erase("availableRanges"); }},
      {"runners null", [](Value& v) { v["runners"] = nullptr; }},
      {"runners missing", [](Value& v) { v.erase("runners"); }},
      {"runners an object", [](Value& v) { v["runners"] = Value::object(); }},
      {"entry null", [&](Value& v) { v[entry(2)] = nullptr; }},
      {"runner id with leading zero", [&](Value& v) { v[entry(0)]["runnerId"] = "0101"; }},
      {"runner id missing", [&](Value& v) { v[entry(1)].erase("runnerId"); }},
      {"empty history and an error", [&](Value& v) { v[entry(1)]["history"] = Value::array(); }},
      {"sample time invalid", [&](Value& v) { v[entry(0)]["latest"]["receivedAt"] = "now"; }},
      {"sample without time", [&](Value& v) { v[entry(0)]["latest"].erase("receivedAt"); }},
      {"sample disk without mount", [&](Value& v) { v[entry(0)]["latest"]["disks"][0]["mount"] = ""; }},
      {"sample cpu as text", [&](Value& v) { v[entry(0)]["latest"]["cpu"] = "12"; }},
      {"sample memory as fraction", [&](Value& v) { v[entry(0)]["latest"]["memoryUsed"] = 1.5; }},
      {"bucket count -1", [&](Value& v) { v[entry(0)]["history"][0]["count"] = -1; }},
      {"bucket time invalid", [&](Value& v) { v[entry(0)]["history"][0]["at"] = ""; }},
      {"bucket disk without id", [&](Value& v) { v[entry(0)]["history"][0]["disks"][0]["id"] = nullptr; }},
      {"bucket null", [&](Value& v) { v[entry(0)]["history"][0] = nullptr; }},
      {"history error a number", [&](Value& v) { v[entry(1)]["historyError"] = 5; }},
      {"latest a list", [&](Value& v) { v[entry(2)]["latest"] = Value::array(); }},
  };
  // The unchanged answer must decode; otherwise the refusals below could all come from a fault in
  // the base data and prove nothing.
  ASSERT_TRUE(decode(answer()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = answer();
    c.mutate(v);
    EXPECT_FALSE(decode(v));
  }
  // The opposite of the first case: the answer stays at 24h and the request changes, which must be
  // refused too. A bare JSON null is not an answer either.
  EXPECT_FALSE(decode(answer(), "7d"));
  EXPECT_FALSE(decode(nullptr));
}

// The match has no case folding or trimming, so "24H" and " 1h" fail.
TEST(MonitoringRecordsTest, RangesAreExact) {
  for (const char* r : {"1h", "24h", "7d", "30d", "90d"}) EXPECT_TRUE(validMetricsRange(r));
  for (const char* r : {"", "24H", "2h", " 1h"}) EXPECT_FALSE(validMetricsRange(r));
}

}  // namespace
}  // namespace vantrel::commands::runner
