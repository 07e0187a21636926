#include "output/command_output.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "output/jsonl.h"

namespace vantrel::output {
namespace {

// Records every write so a test can see how the output reached the stream.
class RecordingWriter final : public io::Writer {
 public:
  Status write(std::string_view bytes) override {
    ++calls;
    if (fail) return makeError("stdout closed");
    text.append(bytes);
    return nullptr;
  }
  std::string text;
  int calls = 0;
  bool fail = false;
};

class CommandOutputTest : public ::testing::Test {
 protected:
  void TearDown() override {
    registerRunnerMetricsHuman(nullptr);
    registerScalingPolicyHuman(nullptr);
  }

  SuccessEnvelope envelope(json::Value data, std::vector<Warning> warnings = {}) {
    return SuccessEnvelope{true, "runner.list", Data(std::move(data)), Meta{"1", "1.11.0", "1", "", ""},
                           std::move(warnings)};
  }

  RecordingWriter sink;
  std::string mode = "human";
  std::string requestId;
  CommandOutput out{sink, [this] { return mode; }, [this] { return requestId; }};
};

TEST_F(CommandOutputTest, WritePassesBytesThrough) {
  ASSERT_EQ(out.write("usage: \x01<&>\n"), nullptr);
  EXPECT_EQ(sink.text, "usage: \x01<&>\n");
}

TEST_F(CommandOutputTest, SuccessAndFailureReadTheModeDifferently) {
  const json::Value data = {{"items", json::Value::array({{{"b", 1}, {"a", 2}}})}};
  const std::string jsonSuccess =
      R"({"ok":true,"command":"runner.list","data":{"items":[{"b":1,"a":2}]},)"
      R"("meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},"warnings":[]})"
      "\n";
  const std::string jsonlSuccess = "{\"a\":2,\"b\":1}\n";
  const std::string humanSuccess = "runner.list\nItems:\n  -\n    A: 2\n    B: 1\n";
  const ErrorBody body{"usage", "USAGE", "bad --output"};
  const std::string jsonFailure =
      R"({"ok":false,"command":"runner.list","error":{"type":"usage","code":"USAGE",)"
      R"("message":"bad --output","retryable":false,"unknown_outcome":false,"http_status":null,)"
      R"("field_errors":[],"details":{}},"meta":{"schema_version":"1","cli_version":"1.11.0"},)"
      R"("warnings":[]})"
      "\n";
  const std::string humanFailure = "Error [USAGE]: bad --output\n";

  struct Case {
    const char* mode;
    const std::string& success;
    const std::string& failure;
  };
  const Case cases[] = {
      {"json", jsonSuccess, jsonFailure},  {"jsonl", jsonlSuccess, jsonFailure}, {"human", humanSuccess, humanFailure},
      {"", humanSuccess, jsonFailure},     {"JSON", humanSuccess, jsonFailure},  {"Human", humanSuccess, jsonFailure},
      {"yaml", humanSuccess, jsonFailure}, {"json ", humanSuccess, jsonFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    sink.text.clear();
    ASSERT_EQ(out.success(envelope(data)), nullptr);
    EXPECT_EQ(sink.text, c.success);
    sink.text.clear();
    ASSERT_EQ(out.failure("runner.list", body, Meta{"1", "1.11.0"}, {}), nullptr);
    EXPECT_EQ(sink.text, c.failure);
  }
}

TEST_F(CommandOutputTest, RequestIdIsAskedAtEachWriteAndReplacesTheGivenOne) {
  mode = "json";
  SuccessEnvelope env = envelope(nullptr);
  env.meta.requestId = "stale";
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text.find("request_id"), std::string::npos);

  requestId = "req-42";
  sink.text.clear();
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_NE(sink.text.find(R"("api_version":"1","request_id":"req-42"})"), std::string::npos);

  sink.text.clear();
  ASSERT_EQ(out.failure("x", ErrorBody{"config", "CONFIG", "m"}, Meta{"1", "1.11.0"}, {}), nullptr);
  EXPECT_NE(sink.text.find(R"("meta":{"schema_version":"1","cli_version":"1.11.0","request_id":"req-42"})"),
            std::string::npos);
}

TEST_F(CommandOutputTest, HumanSuccessShowsCommandDataAndWarningsOnly) {
  json::Value data = json::Value::object();
  data["runners"] = json::Value::array();
  data["profile"] = "default";
  ASSERT_EQ(out.success(envelope(data, {{"FILE_CREDENTIAL_STORE", "Tokens are in a file."}})), nullptr);
  EXPECT_EQ(sink.text,
            "runner.list\n"
            "Profile: default\n"
            "Runners:\n"
            "  (none)\n"
            "Warning [FILE_CREDENTIAL_STORE]: Tokens are in a file.\n");
  EXPECT_EQ(sink.calls, 1);
}

TEST_F(CommandOutputTest, HumanSuccessSummarizesWatchdogsAndSanitizesTheCommand) {
  json::Value runner = {{"name", "a\u200bb"},
                        {"watchdog",
                         {{"enabled", true},
                          {"timeoutMinutes", 15},
                          {"restarts", 1},
                          {"lastRestartAt", "2024-05-01T10:00:00Z"},
                          {"lastRestartResult", "RESUMED"}}}};
  SuccessEnvelope env = envelope({{"runner", runner}});
  env.command = "runner.get\n";
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text,
            "runner.get\\u000A\n"
            "Runner:\n"
            "  Name: a\\u200Bb\n"
            "  Watchdog: on (15 min), 1 restart, last 2024-05-01T10:00:00Z (resumed)\n");
}

TEST(WriteJSONLTest, ListKeyRules) {
  struct Case {
    const char* name;
    json::Value data;
    std::string want;
  };
  json::Value recordData = json::Value::object();
  recordData["zeta"] = 1;
  recordData["alpha"] = {{"y", 1}, {"b", 2}};
  const Case cases[] = {
      {"runners then external runners",
       {{"profile", "p"},
        {"runners", json::Value::array({{{"name", "r1"}, {"id", "1"}}, {{"id", "2"}}})},
        {"externalRunners", json::Value::array({{{"id", "e1"}}})}},
       "{\"id\":\"1\",\"name\":\"r1\"}\n{\"id\":\"2\"}\n{\"id\":\"e1\"}\n"},
      {"empty runners go on to external runners",
       {{"runners", json::Value::array()}, {"externalRunners", json::Value::array({1})}},
       "1\n"},
      {"empty first list writes no data line",
       {{"items", json::Value::array()}, {"commands", json::Value::array({1})}},
       ""},
      {"search stops after a list under another key",
       {{"commands", json::Value::array({{{"b", {{"d", 1}, {"c", 2}}}}})}, {"events", json::Value::array({9})}},
       "{\"b\":{\"c\":2,\"d\":1}}\n"},
      {"null and non-list values are passed over",
       {{"items", nullptr}, {"runners", "x"}, {"products", json::Value::array({"p"})}},
       "\"p\"\n"},
      {"no list key writes the data unnormalized", recordData, "{\"zeta\":1,\"alpha\":{\"y\":1,\"b\":2}}\n"},
      {"null data", nullptr, "null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringWriter w;
    ASSERT_EQ(writeJSONL(w, c.data, {}), nullptr);
    EXPECT_EQ(w.text(), c.want);
  }
}

TEST_F(CommandOutputTest, JSONLWritesDataLinesThenWarningLinesAndNoEnvelope) {
  mode = "jsonl";
  requestId = "req-1";
  json::Value data = {{"runners", json::Value::array({{{"id", "1"}}})},
                      {"externalRunners", json::Value::array({{{"id", "e<&>"}}})}};
  ASSERT_EQ(out.success(envelope(data, {{"W1", "first"}, {"", "no code"}})), nullptr);
  EXPECT_EQ(sink.text,
            "{\"id\":\"1\"}\n"
            "{\"id\":\"e<&>\"}\n"
            "{\"code\":\"W1\",\"message\":\"first\",\"type\":\"warning\"}\n"
            "{\"code\":\"\",\"message\":\"no code\",\"type\":\"warning\"}\n");
  EXPECT_EQ(sink.calls, 1);
}

json::Value metricsData() {
  json::Value managed = json::Value::object();
  managed["runnerId"] = "12";
  managed["name"] = "alpha";
  managed["stale"] = false;
  managed["latest"] = {{"receivedAt", "2024-05-01T10:00:00Z"}, {"cpu", 12.5}};
  managed["history"] = json::Value::array();
  managed["historyError"] = nullptr;
  json::Value external = json::Value::object();
  external["runnerId"] = "34";
  external["name"] = "";
  external["external"] = true;
  external["stale"] = true;
  external["latest"] = nullptr;
  external["history"] = nullptr;
  external["historyError"] = "unavailable";
  json::Value data = json::Value::object();
  data["profile"] = "default";
  data["origin"] = "https://example.test";
  data["range"] = "24h";
  data["from"] = "2024-04-30T10:00:00Z";
  data["to"] = "2024-05-01T10:00:00Z";
  data["bucketSeconds"] = 300;
  data["availableRanges"] = json::Value::array({"1h", "24h"});
  data["runners"] = json::Value::array({managed, external});
  return data;
}

TEST_F(CommandOutputTest, RunnerMetricsJSONLWritesOneLinePerRunnerWithTheRange) {
  mode = "jsonl";
  SuccessEnvelope env = envelope(nullptr);
  env.data = Data(metricsData(), DataKind::RunnerMetrics);
  env.data.value["runners"][0]["external"] = false;  // a false flag is left out
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text, R"({"availableRanges":["1h","24h"],"bucketSeconds":300,"from":"2024-04-30T10:00:00Z",)"
                       R"("history":[],"historyError":null,"latest":{"cpu":12.5,"receivedAt":"2024-05-01T10:00:00Z"},)"
                       R"("name":"alpha","range":"24h","runnerId":"12","stale":false,"to":"2024-05-01T10:00:00Z"})"
                       "\n"
                       R"({"availableRanges":["1h","24h"],"bucketSeconds":300,"external":true,)"
                       R"("from":"2024-04-30T10:00:00Z","history":null,"historyError":"unavailable","latest":null,)"
                       R"("name":"","range":"24h","runnerId":"34","stale":true,"to":"2024-05-01T10:00:00Z"})"
                       "\n");

  // The record keeps the field order of the runner record, then the range fields.
  json::Value line = runnerMetricsJSONLRecord(metricsData()["runners"][1], metricsData());
  std::vector<std::string> keys;
  for (auto it = line.begin(); it != line.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"runnerId", "name", "external", "stale", "latest", "history", "historyError",
                                      "range", "from", "to", "bucketSeconds", "availableRanges"}));
}

TEST_F(CommandOutputTest, RegisteredHumanRenderersReplaceTheGenericForm) {
  SuccessEnvelope env = envelope(nullptr, {{"RANGE_EXCEEDS_HISTORY", "short"}});
  env.command = "runner.metrics";
  env.data = Data(metricsData(), DataKind::RunnerMetrics, std::any(7));

  // Unregistered: rendered like any other data.
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text.rfind("runner.metrics\nAvailable Ranges:\n  - 1h\n", 0), 0u);

  registerRunnerMetricsHuman([](io::Writer& w, const Data& data) -> Status {
    if (Status err = w.write("Profile: " + data.value["profile"].get<std::string>() + "\n")) return err;
    return w.write("concurrency " + std::to_string(std::any_cast<int>(data.record)) + "\n");
  });
  sink.text.clear();
  sink.calls = 0;
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text, "runner.metrics\nProfile: default\nconcurrency 7\nWarning [RANGE_EXCEEDS_HISTORY]: short\n");
  EXPECT_EQ(sink.calls, 1);

  registerScalingPolicyHuman([](const Data& data) {
    return json::Value{{"policy", data.value["id"]}, {"bounds", {{"min", 1}}}};
  });
  SuccessEnvelope policy = envelope({{"id", "p1"}, {"runners", json::Value::array()}});
  policy.command = "runner.autoscaling.get";
  policy.data.kind = DataKind::ScalingPolicy;
  sink.text.clear();
  ASSERT_EQ(out.success(policy), nullptr);
  EXPECT_EQ(sink.text, "runner.autoscaling.get\nBounds:\n  Min: 1\nPolicy: p1\n");

  // The JSON form is the data unchanged.
  mode = "json";
  sink.text.clear();
  ASSERT_EQ(out.success(policy), nullptr);
  EXPECT_NE(sink.text.find(R"("data":{"id":"p1","runners":[]})"), std::string::npos);
}

TEST_F(CommandOutputTest, HumanFailureForm) {
  struct Case {
    const char* name;
    ErrorBody body;
    std::string requestId;
    std::vector<Warning> warnings;
    std::string want;
  };
  json::Value details = json::Value::object();
  details["runnerId"] = "12";
  details["monitoringEnabled"] = false;
  details["empty"] = nullptr;
  const Case cases[] = {
      {"plain",
       ErrorBody{"not_found", "NOT_FOUND", "runner was not found"},
       "",
       {},
       "Error [NOT_FOUND]: runner was not found\n"},
      {"unknown outcome with request id, details and warnings",
       ErrorBody{"unknown_outcome", "UNKNOWN_OUTCOME", "timed out\r\n", false, true, std::nullopt, {}, details},
       "req-1",
       {{"W", "careful"}},
       "Error [UNKNOWN_OUTCOME]: timed out\\u000D\\u000A\n"
       "Outcome unknown: do not retry blindly\n"
       "Request ID: req-1\n"
       "Show in dashboard: false\n"
       "Runner ID: 12\n"
       "Warning [W]: careful\n"},
      {"retryable",
       ErrorBody{"retryable", "RATE_LIMITED", "slow down", true},
       "",
       {},
       "Error [RATE_LIMITED]: slow down\nRetryable: yes\n"},
  };
  mode = "human";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requestId = c.requestId;
    sink.text.clear();
    ASSERT_EQ(out.failure("runner.metrics", c.body, Meta{"1", "1.11.0"}, c.warnings), nullptr);
    EXPECT_EQ(sink.text, c.want);
  }
}

TEST_F(CommandOutputTest, WriterFailureIsReturnedInEveryMode) {
  sink.fail = true;
  for (const char* m : {"json", "jsonl", "human", "other"}) {
    SCOPED_TRACE(m);
    mode = m;
    Status err = out.success(envelope({{"runners", json::Value::array({1})}}, {{"W", "w"}}));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "stdout closed");
    err = out.failure("x", ErrorBody{"usage", "USAGE", "m"}, Meta{"1", "1.11.0"}, {});
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "stdout closed");
  }
}

TEST_F(CommandOutputTest, RendererErrorIsReturnedAndNothingIsWritten) {
  registerRunnerMetricsHuman([](io::Writer&, const Data&) -> Status { return makeError("cannot render"); });
  SuccessEnvelope env = envelope(nullptr);
  env.data = Data(metricsData(), DataKind::RunnerMetrics);
  Status err = out.success(env);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "cannot render");
  EXPECT_EQ(sink.calls, 0);
}

// About 4 MiB of runner records must go out as one write per envelope in every mode.
TEST_F(CommandOutputTest, LargeRunnerListIsOneWritePerMode) {
  json::Value runners = json::Value::array();
  for (int i = 0; i < 2000; ++i) {
    json::Value r = json::Value::object();
    r["runnerId"] = std::to_string(100000 + i);
    for (int f = 0; f < 31; ++f) r["field" + std::to_string(f)] = std::string(50, static_cast<char>('a' + f % 26));
    r["watchdog"] = {{"enabled", true}, {"timeoutMinutes", 15}, {"restarts", i % 3}};
    runners.push_back(std::move(r));
  }
  json::Value data = {{"profile", "default"}, {"runners", std::move(runners)}};

  struct Case {
    const char* mode;
    long lines;
  };
  // human: the command, the profile, the "Runners:" label, and per runner "-" plus 33 fields.
  const Case cases[] = {{"human", 3 + 2000 * 34}, {"jsonl", 2000}, {"json", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    sink.text.clear();
    sink.calls = 0;
    ASSERT_EQ(out.success(envelope(data)), nullptr);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_GT(sink.text.size(), 3u << 20);
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), c.lines);
  }
}

}  // namespace
}  // namespace vantrel::output
