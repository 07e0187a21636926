/*
 * Drives one CommandOutput through its public calls and checks the exact bytes, the number of
 * writes and the returned status. The fixture's output object asks two callbacks for the mode and
 * the request id, so a test steers it by assigning to plain strings between calls. What it writes
 * lands in a recording sink, which adds up text across calls and has to be cleared before each new
 * comparison. The later tests swap in data that renders itself, a sink that fails at once or part
 * way, and a list big enough to be written in several pieces.
 */
#include "output/command_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "output/jsonl.h"

namespace vantrel::output {
namespace {

// Records every write so a test can see how the output reached the stream.
class RecordingWriter final : public io::Writer {
 public:
  // A failing call is counted but leaves text and sizes as they were, so calls can be larger than
  // sizes.size(). With failFrom = 3, calls 1 and 2 are stored and call 3 returns the error.
  Status write(std::string_view bytes) override {
    ++calls;
    if (fail || (failFrom > 0 && calls >= failFrom)) return makeError("stdout closed");
    text.append(bytes);
    sizes.push_back(bytes.size());
    // A null Status means success, which is why the tests compare results with nullptr.
    return nullptr;
  }
  std::string text;
  std::vector<std::size_t> sizes;  // of the writes that succeeded
  int calls = 0;
  bool fail = false;
  int failFrom = 0;  // when positive, this write and every later one fails
};

class CommandOutputTest : public ::testing::Test {
 protected:
  // Builds a successful runner.list envelope with an API version. The last two meta texts are
  // empty, so they leave no trace in the JSON and any request id seen there comes from the
  // fixture's callback.
  SuccessEnvelope envelope(json::Value data, std::vector<Warning> warnings = {}) {
    return SuccessEnvelope{true, "runner.list", Data(std::move(data)), Meta{"1", "1.11.0", "1", "", ""},
                           std::move(warnings)};
  }

  RecordingWriter sink;
  std::string mode = "human";
  std::string requestId;
  // The lambdas capture this and read the members when they are called, so assigning to mode or
  // requestId affects the next output without building a new object. The sink is declared earlier
  // because out is constructed with it and must not outlive it.
  CommandOutput out{sink, [this] { return mode; }, [this] { return requestId; }};
};

// Raw writes skip the escaping that human output applies: the control byte \x01 and the characters
// <&> arrive unchanged.
TEST_F(CommandOutputTest, WritePassesBytesThrough) {
  ASSERT_EQ(out.write("usage: \x01<&>\n"), nullptr);
  EXPECT_EQ(sink.text, "usage: \x01<&>\n");
}

// An unknown mode falls back in opposite directions: a success is shown in human form, a failure
// as JSON. The match is exact, so "JSON", "Human" and "json " with its trailing blank all count as
// unknown, and so does the empty string.
TEST_F(CommandOutputTest, SuccessAndFailureReadTheModeDifferently) {
  // The keys are put in as b, a on purpose. JSON keeps that order, while the JSONL and human forms
  // sort them to a, b, so a mixed-up path shows in the text.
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

  // success and failure are references to the strings above, which outlive the table. Several rows
  // share one expected text without copying it.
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
    // A failure has no JSONL form of its own: in jsonl mode the expected text is the same JSON
    // envelope as in json mode.
    ASSERT_EQ(out.failure("runner.list", body, Meta{"1", "1.11.0"}, {}), nullptr);
    EXPECT_EQ(sink.text, c.failure);
  }
}

// The callback's answer wins even when it is empty. The same envelope is written twice, first
// without any id although it carries "stale", then with "req-42" once the fixture's string has
// changed.
TEST_F(CommandOutputTest, RequestIdIsAskedAtEachWriteAndReplacesTheGivenOne) {
  mode = "json";
  SuccessEnvelope env = envelope(nullptr);
  env.meta.requestId = "stale";
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text.find("request_id"), std::string::npos);

  requestId = "req-42";
  sink.text.clear();
  ASSERT_EQ(out.success(env), nullptr);
  // The closing brace in the searched text also pins the request id as the last field of meta.
  EXPECT_NE(sink.text.find(R"("api_version":"1","request_id":"req-42"})"), std::string::npos);

  sink.text.clear();
  ASSERT_EQ(out.failure("x", ErrorBody{"config", "CONFIG", "m"}, Meta{"1", "1.11.0"}, {}), nullptr);
  EXPECT_NE(sink.text.find(R"("meta":{"schema_version":"1","cli_version":"1.11.0","request_id":"req-42"})"),
            std::string::npos);
}

// The human form shows no meta and no ok flag. The data's keys are sorted, so Profile comes before
// Runners although runners was inserted first, and an empty list is shown as "(none)" instead of
// disappearing.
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
  // Short output is gathered first and handed over whole: five lines, one write.
  EXPECT_EQ(sink.calls, 1);
}

TEST_F(CommandOutputTest, HumanSuccessSanitizesTheCommandAndShowsPlainDataGenerically) {
  // Plain data knows no runner: a watchdog map is a map like any other.
  json::Value runner = {{"name", "a\u200bb"}, {"watchdog", {{"enabled", true}, {"restarts", 1}}}};
  SuccessEnvelope env = envelope({{"runner", runner}});
  env.command = "runner.get\n";
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text,
            "runner.get\\u000A\n"
            "Runner:\n"
            "  Name: a\\u200Bb\n"
            "  Watchdog:\n"
            "    Enabled: true\n"
            "    Restarts: 1\n");
}

// JSONL writes the elements of one chosen list, one per line, and the table pins how that list is
// found. An empty "runners" still lets "externalRunners" follow, but an empty "items" ends the
// search, so the 1 under "commands" is not written. Values that aren't lists don't end it: with
// items null and runners "x", the search goes on to products and writes "p".
TEST(WriteJSONLTest, ListKeyRules) {
  struct Case {
    const char* name;
    json::Value data;
    std::string want;
  };
  // Neither key names a list, so the whole record becomes the single line. Its keys are inserted
  // out of order to show that this path keeps zeta before alpha, whereas list elements are written
  // with sorted keys.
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

// Both runner lists are joined and the warnings follow as lines marked with type "warning". An
// empty code is still written here as "code":"", unlike in the JSON envelope, which leaves it out.
// The request id is set but must not appear, as JSONL has no meta.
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

// Data with forms of its own; every form is told apart by its text.
class OwnForms final : public Payload {
 public:
  // The JSON form carries no line end because it is placed inside the envelope's "data" field. The
  // other two forms are whole lines and must end them themselves, or the warning that follows
  // would run on in the same line.
  void appendJson(io::PieceBuffer& out) const override { out.text() += R"({"own":"json"})"; }
  void appendJsonl(io::PieceBuffer& out) const override { out.text() += "own line 1\nown line 2\n"; }
  void appendHuman(io::PieceBuffer& out) const override { out.text() += "Own: human\n"; }
};

// The payload replaces only the data part. The command, meta and warnings around it are still made
// by the common code, in the form that the mode asks for.
TEST_F(CommandOutputTest, DataWithFormsOfItsOwnIsWrittenInThemInEveryMode) {
  SuccessEnvelope env = envelope(nullptr, {{"RANGE_EXCEEDS_HISTORY", "short"}});
  env.command = "runner.metrics";
  env.data = Data(std::make_shared<OwnForms>());

  struct Case {
    const char* mode;
    std::string want;
  };
  const Case cases[] = {
      {"json", R"({"ok":true,"command":"runner.metrics","data":{"own":"json"},)"
               R"("meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},)"
               R"("warnings":[{"code":"RANGE_EXCEEDS_HISTORY","message":"short"}]})"
               "\n"},
      {"jsonl",
       "own line 1\nown line 2\n"
       R"({"code":"RANGE_EXCEEDS_HISTORY","message":"short","type":"warning"})"
       "\n"},
      {"human", "runner.metrics\nOwn: human\nWarning [RANGE_EXCEEDS_HISTORY]: short\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    sink.text.clear();
    // The count is reset along with the text, since one write is expected for each mode and not
    // for the whole loop.
    sink.calls = 0;
    ASSERT_EQ(out.success(env), nullptr);
    EXPECT_EQ(sink.text, c.want);
    EXPECT_EQ(sink.calls, 1);
  }
}

// Optional lines appear only when they have something to say: the plain case has just the error
// line. In the full case the order is error, unknown outcome, request id, details, warnings. The
// message's \r\n is escaped, so the error stays on one line.
TEST_F(CommandOutputTest, HumanFailureForm) {
  struct Case {
    const char* name;
    ErrorBody body;
    std::string requestId;
    std::vector<Warning> warnings;
    std::string want;
  };
  json::Value details = json::Value::object();
  // Details are sorted by raw key, so monitoringEnabled comes before runnerId even though it was
  // added later, and the null entry is dropped. The labels then read "Show in dashboard" and
  // "Runner ID".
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
    // The id reaches the output through the fixture's callback. It is assigned in every round so
    // that "req-1" from one case does not show up in the next.
    requestId = c.requestId;
    sink.text.clear();
    ASSERT_EQ(out.failure("runner.metrics", c.body, Meta{"1", "1.11.0"}, c.warnings), nullptr);
    EXPECT_EQ(sink.text, c.want);
  }
}

// The mode "other" adds the mixed pair: the success takes the human path and the failure the JSON
// path, and both must pass on the writer's own message.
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

// Warnings or a final flush must not lead to a second attempt after the error, so exactly one call
// is expected even though the payload renders itself.
TEST_F(CommandOutputTest, WriterFailureOfDataWithItsOwnFormsIsReturnedAfterOneWrite) {
  sink.fail = true;
  for (const char* m : {"json", "jsonl", "human"}) {
    SCOPED_TRACE(m);
    mode = m;
    sink.calls = 0;
    SuccessEnvelope env = envelope(nullptr);
    env.data = Data(std::make_shared<OwnForms>());
    Status err = out.success(env);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "stdout closed");
    EXPECT_EQ(sink.calls, 1);
  }
}

// About 4 MiB of runner records.
json::Value largeRunnerList() {
  // The size has to hold in every mode. The 31 texts of 50 characters give 1,550 bytes per runner,
  // or 3,100,000 for 2,000 runners, and the keys and labels lift that above the 3 MiB the pieces
  // test demands. Fewer or shorter fields could break that test without any change in the output
  // code.
  json::Value runners = json::Value::array();
  for (int i = 0; i < 2000; ++i) {
    json::Value r = json::Value::object();
    r["runnerId"] = std::to_string(100000 + i);
    // The fill letter wraps after z: field25 is all z and field26 starts again at a.
    for (int f = 0; f < 31; ++f) r["field" + std::to_string(f)] = std::string(50, static_cast<char>('a' + f % 26));
    r["watchdog"] = {{"enabled", true}, {"timeoutMinutes", 15}, {"restarts", i % 3}};
    runners.push_back(std::move(r));
  }
  return {{"profile", "default"}, {"runners", std::move(runners)}};
}

// A large envelope goes out in pieces of about 256 KiB as it is made, never as one text, and the
// pieces make the same text in every mode.
TEST_F(CommandOutputTest, LargeRunnerListIsWrittenInPieces) {
  const SuccessEnvelope env = envelope(largeRunnerList());
  struct Case {
    const char* mode;
    long lines;
  };
  // human: the command, the profile, the "Runners:" label, and per runner "-", 32 fields, and
  // the watchdog label with its three entries.
  const Case cases[] = {{"human", 3 + 2000 * 37}, {"jsonl", 2000}, {"json", 1}};
  // JSONL has one line per runner because the profile beside the list is not written, and JSON is
  // a single line whatever its size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    sink.text.clear();
    sink.sizes.clear();
    ASSERT_EQ(out.success(env), nullptr);
    EXPECT_GT(sink.text.size(), 3u << 20);
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), c.lines);
    ASSERT_GT(sink.sizes.size(), 10u);
    // The last piece is left out because it holds whatever remained and may be of any size.
    // Writing the bound as i + 1 < size also avoids subtracting from an unsigned zero.
    for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i) {
      EXPECT_GE(sink.sizes[i], io::PieceBuffer::kPieceSize) << i;
      // A piece is cut only after it has reached the piece size, so it may run over a little.
      // Staying under 16 KiB extra means that cuts are offered throughout the list and not just at
      // its end.
      EXPECT_LT(sink.sizes[i], io::PieceBuffer::kPieceSize + 16 * 1024) << i;
    }
  }
  mode = "json";
  sink.text.clear();
  ASSERT_EQ(out.success(env), nullptr);
  // The pieces joined together must equal the document encoded in one go, so no byte is lost or
  // doubled at a cut.
  EXPECT_EQ(sink.text, json::encodeLine(toJson(env)));
}

// A write that fails after the first pieces went out ends the output: nothing more is written
// and the writer's error is the result.
TEST_F(CommandOutputTest, WriterFailureAfterSomePiecesStopsTheOutput) {
  const SuccessEnvelope env = envelope(largeRunnerList());
  for (const char* m : {"json", "jsonl", "human"}) {
    SCOPED_TRACE(m);
    mode = m;
    sink.text.clear();
    sink.sizes.clear();
    sink.calls = 0;
    // Setting calls back to 0 arms the failure anew for each mode. Two pieces are stored, the
    // third write is refused, and with more than ten pieces in this output a writer that carried
    // on would push calls past 3.
    sink.failFrom = 3;
    Status err = out.success(env);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "stdout closed");
    EXPECT_EQ(sink.calls, 3);
    EXPECT_EQ(sink.sizes.size(), 2u);
  }
}

}  // namespace
}  // namespace vantrel::output
