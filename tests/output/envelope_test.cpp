/*
 * Checks the JSON envelopes for results and errors byte for byte, including field order, omitted
 * fields and the line end. Envelopes are built by hand and written to a string writer, and the
 * text is compared with a literal or with the encoding of the same envelope turned into one JSON
 * value. The second comparison matters because the direct writer and toJson are two routes to the
 * same bytes and have to be changed together.
 */
#include "output/envelope.h"

#include <gtest/gtest.h>

namespace vantrel::output {
namespace {

Meta successMeta() { return Meta{"1", "1.11.0", "1", "", ""}; }
// The empty third text makes the API version vanish from the meta of errors, while successMeta()
// sets it to "1".
Meta errorMeta() { return Meta{"1", "1.11.0", "", "", ""}; }

TEST(WriteResultTest, WritesOneLineByteForByte) {
  struct Case {
    const char* name;
    SuccessEnvelope envelope;
    std::string want;
  };
  json::Value record = json::Value::object();
  record["zeta"] = "a <b> & c";  // a record keeps its field order; nothing is escaped
  record["alpha"] = json::Value::array({1, 2.5, true});
  // A warning with an empty code loses the "code" field, absent data becomes null, and an empty
  // warning list stays as []. The ok flag is written as given, so a false one still goes out in
  // the success shape with data.
  const Case cases[] = {
      {"warnings and record data",
       SuccessEnvelope{true,
                       "runner.list",
                       record,
                       successMeta(),
                       {{"FILE_CREDENTIAL_STORE", "Tokens are kept in a file."}, {"", "only a message"}}},
       R"({"ok":true,"command":"runner.list","data":{"zeta":"a <b> & c","alpha":[1,2.5,true]},)"
       R"("meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},)"
       R"("warnings":[{"code":"FILE_CREDENTIAL_STORE","message":"Tokens are kept in a file."},)"
       R"({"message":"only a message"}]})"
       "\n"},
      {"no warnings and absent data", SuccessEnvelope{true, "version", Data(), successMeta(), {}},
       R"({"ok":true,"command":"version","data":null,)"
       R"("meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},"warnings":[]})"
       "\n"},
      {"not ok, with request id",
       SuccessEnvelope{false, "doctor", json::Value::object(), Meta{"1", "1.11.0", "1", "", "req-1"}, {}},
       R"({"ok":false,"command":"doctor","data":{},)"
       R"("meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1","request_id":"req-1"},)"
       R"("warnings":[]})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringWriter w;
    ASSERT_EQ(WriteResult(w, c.envelope), nullptr);
    EXPECT_EQ(w.text(), c.want);
    // The literal pins the format, and this line pins that building the whole document first gives
    // the same text.
    EXPECT_EQ(w.text(), json::encodeLine(toJson(c.envelope)));
  }
}

// Compares the two encoders with each other instead of with a literal, on texts where they could
// drift apart: bytes that aren't valid UTF-8, control characters, U+2028, a quote in the command
// and a non-ASCII warning.
TEST(WriteResultTest, SplicedEncodingMatchesWholeDocumentForAwkwardText) {
  json::Value data = json::Value::object();
  // The literal is split because a hex escape takes in every hex digit after it: written in one
  // piece, \xfe and b would be read as \xfeb.
  data["bad"] = std::string(
      "a\xff\xfe"
      "b");
  data["ctl"] = "line\nfeed\t\x01\xe2\x80\xa8";
  data["nested"] = {{"k", json::Value::array({nullptr, "<&>"})}};
  SuccessEnvelope envelope{true, "c\"md", data, successMeta(), {{"C", "m\u00e9"}}};
  EXPECT_EQ(encodeResult(envelope), json::encodeLine(toJson(envelope)));
}

TEST(WriteErrorTest, WritesOneLineByteForByte) {
  // The top level of details is sorted when written: zone, attempts, hint come out as attempts,
  // hint, zone. Null details are written as {} and a missing status as null, so both fields are
  // present in either case.
  json::Value details = json::Value::object();
  details["zone"] = "eu";
  details["attempts"] = 3;
  details["hint"] = json::Value{{"b", 1}, {"a", 2}};  // nested values keep their own form

  struct Case {
    const char* name;
    ErrorBody body;
    std::string want;
  };
  const Case cases[] = {
      {"unknown outcome without details",
       ErrorBody{"network", "UNKNOWN_OUTCOME", "a <b> & c", false, true, std::nullopt, {}, nullptr},
       R"({"ok":false,"command":"runner.delete","error":{"type":"network","code":"UNKNOWN_OUTCOME",)"
       R"("message":"a <b> & c","retryable":false,"unknown_outcome":true,"http_status":null,)"
       R"("field_errors":[],"details":{}},"meta":{"schema_version":"1","cli_version":"1.11.0"},)"
       R"("warnings":[]})"
       "\n"},
      {"details sorted, field errors and status",
       ErrorBody{"validation", "INVALID", "bad", false, false, 422, {{"name", "too long"}}, details},
       R"({"ok":false,"command":"runner.delete","error":{"type":"validation","code":"INVALID",)"
       R"("message":"bad","retryable":false,"unknown_outcome":false,"http_status":422,)"
       R"("field_errors":[{"field":"name","message":"too long"}],)"
       R"("details":{"attempts":3,"hint":{"b":1,"a":2},"zone":"eu"}},)"
       R"("meta":{"schema_version":"1","cli_version":"1.11.0"},"warnings":[]})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringWriter w;
    ASSERT_EQ(WriteError(w, "runner.delete", c.body, errorMeta(), {}), nullptr);
    EXPECT_EQ(w.text(), c.want);
  }
}

// With only two texts given, meta holds just the schema and CLI versions, and nothing fills in the
// rest.
TEST(WriteErrorTest, StartupFailureEnvelopeCarriesOnlyTheGivenMeta) {
  io::StringWriter w;
  ASSERT_EQ(WriteError(w, "vantrel", ErrorBody{"config", "CONFIG", "failed to initialize CLI"}, Meta{"1", "dev"}, {}),
            nullptr);
  EXPECT_EQ(w.text(), R"({"ok":false,"command":"vantrel","error":{"type":"config","code":"CONFIG",)"
                      R"("message":"failed to initialize CLI","retryable":false,"unknown_outcome":false,)"
                      R"("http_status":null,"field_errors":[],"details":{}},)"
                      R"("meta":{"schema_version":"1","cli_version":"dev"},"warnings":[]})"
                      "\n");
}

// Even the schema version is dropped when empty. A field error follows another rule and keeps both
// of its fields as empty strings.
TEST(EnvelopeTest, EmptyTextsAreOmittedButCliVersionIsAlwaysWritten) {
  EXPECT_EQ(json::encode(toJson(Meta{})), R"({"cli_version":""})");
  EXPECT_EQ(json::encode(toJson(Warning{})), "{}");
  EXPECT_EQ(json::encode(toJson(FieldError{})), R"({"field":"","message":""})");
}

// The writer's refusal must come back from both functions, even for an error body with nothing
// filled in.
TEST(EnvelopeTest, WriterFailureIsReturned) {
  io::StringWriter w;
  w.setFail(true);
  EXPECT_NE(WriteResult(w, SuccessEnvelope{true, "x", Data(), successMeta(), {}}), nullptr);
  EXPECT_NE(WriteError(w, "x", ErrorBody{}, errorMeta(), {}), nullptr);
}

}  // namespace
}  // namespace vantrel::output
