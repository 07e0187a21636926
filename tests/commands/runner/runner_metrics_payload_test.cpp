#include "commands/runner/runner_metrics_payload.h"

#include <gtest/gtest.h>

#include <memory>

#include "commands/runner/runner_metrics_human.h"
#include "output/command_output.h"

namespace vantrel::commands::runner {
namespace {

RunnerMetricsData metricsData() {
  RunnerMetricsRecord managed;
  managed.RunnerID = "12";
  managed.Name = "alpha";
  managed.Concurrency = 4;  // shown by the human view only
  MetricsLatest latest;
  latest.ReceivedAt = "2024-05-01T10:00:00Z";
  latest.CPU = 12.5;
  latest.JobsRunning = 1;
  managed.Latest = latest;
  managed.History = std::vector<MetricsBucket>{};

  RunnerMetricsRecord external;
  external.RunnerID = "34";
  external.External = true;
  external.Stale = true;
  external.HistoryError = "unavailable";
  return RunnerMetricsData{
      "default",     "https://example.test", "24h", "2024-04-30T10:00:00Z", "2024-05-01T10:00:00Z", 300,
      {"1h", "24h"}, {managed, external}};
}

std::string written(const std::string& mode, RunnerMetricsData data) {
  io::StringWriter sink;
  output::CommandOutput out{sink, [mode] { return mode; }, [] { return std::string(); }};
  output::SuccessEnvelope env{true,
                              "runner.metrics",
                              output::Data(std::make_shared<RunnerMetricsPayload>(std::move(data))),
                              {"1", "1.11.0", "1", "", ""},
                              {{"RANGE_EXCEEDS_HISTORY", "short"}}};
  EXPECT_EQ(out.success(env), nullptr);
  return sink.text();
}

TEST(RunnerMetricsPayloadTest, JSONLWritesOneLinePerRunnerWithTheRange) {
  EXPECT_EQ(written("jsonl", metricsData()),
            R"({"availableRanges":["1h","24h"],"bucketSeconds":300,"from":"2024-04-30T10:00:00Z",)"
            R"("history":[],"historyError":null,"latest":{"agentVersion":null,"cpu":12.5,"cpuCores":null,)"
            R"("cpuLogical":null,"disks":[],"jobsRunning":1,"memoryTotal":null,"memoryUsed":null,)"
            R"("receivedAt":"2024-05-01T10:00:00Z","swapTotal":null,"swapUsed":null},)"
            R"("name":"alpha","range":"24h","runnerId":"12","stale":false,"to":"2024-05-01T10:00:00Z"})"
            "\n"
            R"({"availableRanges":["1h","24h"],"bucketSeconds":300,"external":true,)"
            R"("from":"2024-04-30T10:00:00Z","history":null,"historyError":"unavailable","latest":null,)"
            R"("name":"","range":"24h","runnerId":"34","stale":true,"to":"2024-05-01T10:00:00Z"})"
            "\n"
            R"({"code":"RANGE_EXCEEDS_HISTORY","message":"short","type":"warning"})"
            "\n");

  // No runner: no data line, the warnings still follow.
  RunnerMetricsData none = metricsData();
  none.Runners.clear();
  EXPECT_EQ(written("jsonl", none), R"({"code":"RANGE_EXCEEDS_HISTORY","message":"short","type":"warning"})"
                                    "\n");

  // The record keeps the field order of the runner record, then the range fields.
  const json::Value data = toJson(metricsData());
  json::Value line = runnerMetricsJSONLRecord(data["runners"][1], data);
  std::vector<std::string> keys;
  for (auto it = line.begin(); it != line.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"runnerId", "name", "external", "stale", "latest", "history", "historyError",
                                      "range", "from", "to", "bucketSeconds", "availableRanges"}));
}

// JSON writes the metrics data as it is; the human view is made from the typed records, which
// carry what the JSON form does not (each runner's concurrency).
TEST(RunnerMetricsPayloadTest, JSONIsTheDataAndHumanTheMetricsView) {
  const std::string json = written("json", metricsData());
  EXPECT_EQ(json, R"({"ok":true,"command":"runner.metrics","data":)" + json::encode(toJson(metricsData())) +
                      R"(,"meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},)"
                      R"("warnings":[{"code":"RANGE_EXCEEDS_HISTORY","message":"short"}]})"
                      "\n");
  EXPECT_EQ(json.find("oncurrency"), std::string::npos);

  std::string view;
  appendRunnerMetricsHuman(view, metricsData());
  const std::string human = written("human", metricsData());
  EXPECT_EQ(human, "runner.metrics\n" + view + "Warning [RANGE_EXCEEDS_HISTORY]: short\n");
  EXPECT_NE(human.find("  Jobs    -       1      4      -\n"), std::string::npos) << human;
}

}  // namespace
}  // namespace vantrel::commands::runner
