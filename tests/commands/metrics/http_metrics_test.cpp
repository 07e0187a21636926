/*
 * Runs the HTTP client for metrics connections against a scripted service and checks what it
 * sends, which answers it accepts and how failures turn into errors. A test sets its replies with
 * on, makes the call and then looks at the result or at the requests the service recorded.
 * connectionObject gives a valid connection that tests change one part at a time, and
 * expectMetricsError checks the exit, the code and the number of runners of a failure. Reads and
 * changes are held to different rules: a read may be repeated and has its own exit for server
 * errors, while a change is sent once.
 */
#include "commands/metrics/http_metrics.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "commands/cache/http_cache.h"
#include "commands/core/service_error_check.h"
#include "platform/json.h"
#include "support/fake_service.h"

namespace vantrel::commands::metrics {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;

// A connection the client accepts, with every field filled in, a null header value and an empty
// updated. Tests that break one field rely on the rest staying valid, or they would pass for the
// wrong reason.
json::Value connectionObject(const std::string& id) {
  return {{"id", id},
          {"name", "prod"},
          {"endpoint", "https://otlp.example.com"},
          {"headers", json::Value::array({{{"name", "X-Team"}, {"value", nullptr}}})},
          {"created", "2026-01-02T03:04:05Z"},
          {"updated", ""},
          {"usedBy", json::Value::array({{{"runnerId", "5"}, {"name", "r5"}, {"state", "RUNNING"}}})},
          {"externalRunners", json::Value::array({{{"runnerId", "9"}, {"name", "x9"}, {"monitoringEnabled", true}}})}};
}

HTTPMetricsConnectionClient client() { return HTTPMetricsConnectionClient(std::nullopt); }

// The kind and message are the same for every failure below; only the exit, the code and the
// runners differ.
const testing::AdapterError kError{kMetricsErrorKind, "metrics connection request failed"};

// The runners are counted only if the shared check hands back the error, so a mismatch there is
// not followed by a null access. By default no service code and no runners are expected.
void expectMetricsError(const ErrorPtr& err, int exit, const std::string& code = "", std::size_t runners = 0) {
  if (const core::ServiceError* e = testing::expectAdapterError(kError, err, exit, code)) {
    EXPECT_EQ(cache::errorRunners(*e).size(), runners);
  }
}

TEST(HTTPMetricsConnectionClientTest, ReadsConnectionsWithHeaderNamesOnly) {
  FakeService svc;
  // The second connection leaves out externalRunners and carries a header value, two things the
  // client has to cope with.
  json::Value bare = connectionObject("8");
  bare.erase("externalRunners");
  bare["headers"] = json::Value::array({{{"name", "Authorization"}, {"value", "secret-value"}}});
  svc.on("GET", "/rest/metrics-connections").json(json::encode(json::Value::array({connectionObject("7"), bare})));
  auto list = client().List({}, svc.url(), "tok");
  ASSERT_TRUE(list.ok()) << list.error()->message();
  ASSERT_EQ(list->size(), 2u);
  // The whole record is compared, so the order of the fields counts too. The null header value
  // leaves no "value" member behind.
  EXPECT_EQ(json::encodeRecord((*list)[0], kMetricsConnectionFields),
            R"({"id":"7","name":"prod","endpoint":"https://otlp.example.com","headers":[{"name":"X-Team"}],)"
            R"("created":"2026-01-02T03:04:05Z","updated":"",)"
            R"("usedBy":[{"runnerId":"5","name":"r5","state":"RUNNING"}],)"
            R"("externalRunners":[{"runnerId":"9","name":"x9","monitoringEnabled":true}]})");
  const std::string second = json::encodeRecord((*list)[1], kMetricsConnectionFields);
  // A value the service does send must not reach the output.
  EXPECT_EQ(second.find("secret-value"), std::string::npos);
  // A missing externalRunners is read as an empty list, though a null one is refused in the next
  // test.
  EXPECT_NE(second.find(R"("externalRunners":[])"), std::string::npos);
}

TEST(HTTPMetricsConnectionClientTest, AnswersThatBreakARuleAreIncompatible) {
  // Replaces one field of a valid connection, so the answer can only fail on that field.
  auto with = [](const char* key, json::Value value) {
    json::Value v = connectionObject("7");
    v[key] = std::move(value);
    return json::encode(v);
  };
  json::Value noUsedBy = connectionObject("7");
  noUsedBy.erase("usedBy");
  auto header = [&](json::Value h) { return with("headers", json::Value::array({std::move(h)})); };
  // An id must be a string holding a positive decimal number without leading zeros: "007", "0" and
  // the number 7 all fail. A header needs a non-empty "name" in exactly that case, its value may
  // be a string or null but not 5, and an unknown member such as "secret" makes the answer
  // invalid.
  const std::string bodies[] = {
      "",
      "null",
      "{}",
      "[]",
      json::encode(noUsedBy),
      with("externalRunners", nullptr),
      with("id", "007"),
      with("id", "0"),
      with("id", "-1"),
      with("id", 7),
      with("headers", nullptr),
      with("name", nullptr),
      header({{"name", ""}}),
      header({{"name", nullptr}}),
      header({{"value", "v"}}),
      header({{"NAME", "X"}}),
      header({{"name", "X"}, {"value", 5}}),
      header({{"name", "X"}, {"secret", true}}),
      with("externalRunners", json::Value::array({{{"runnerId", "9"}, {"name", "x"}}})),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    // A new service for each body keeps one row's reply from answering the next.
    FakeService svc;
    svc.on("GET", "/rest/metrics-connections/7").json(body);
    expectMetricsError(client().Get({}, svc.url(), "t", "7").error(), 13);
  }
  // An empty object is valid JSON but not a list, so it must not pass for an empty one.
  for (const char* list : {"null", "", "{}"}) {
    FakeService svc;
    svc.on("GET", "/rest/metrics-connections").json(list);
    expectMetricsError(client().List({}, svc.url(), "t").error(), 13);
  }
  FakeService big;
  // This is valid JSON for an empty list, padded with spaces to 71,682 bytes, so only its size can
  // be the reason for the failure.
  big.on("GET", "/rest/metrics-connections").json("[" + std::string(70 * 1024, ' ') + "]");
  expectMetricsError(client().List({}, big.url(), "t").error(), 13);
}

TEST(HTTPMetricsConnectionClientTest, ChangesGoOnceToTheirPaths) {
  FakeService svc;
  const std::string conn = json::encode(connectionObject("42"));
  const std::string usage = R"([{"runnerId":"5","name":"r5","state":"RUNNING"}])";
  svc.on("POST", "/rest/metrics-connections").json(conn);
  // The two PUT replies are served in the order they are set. The first has no reinstallRunners,
  // the second has one, and the Update calls below must keep to that order.
  svc.on("PUT", "/rest/metrics-connections/42").json(R"({"connection":)" + conn + R"(,"recreatedRunners":[]})");
  svc.on("PUT", "/rest/metrics-connections/42")
      .json(R"({"connection":)" + conn + R"(,"recreatedRunners":)" + usage +
            R"(,"reinstallRunners":[{"runnerId":"9","name":"x","monitoringEnabled":false}]})");
  svc.on("DELETE", "/rest/metrics-connections/42")
      .json(R"({"detachedRunners":)" + usage + R"(,"recreatedRunners":[]})");
  auto c = client();
  // X-Team has no value, which asks the service to keep the stored one, and X-Key brings a new
  // one.
  const MetricsConnectionRequest request{"prod", "https://e", {{"X-Team", std::nullopt}, {"X-Key", "v"}}};
  ASSERT_TRUE(c.Create({}, svc.url(), "t", request).ok());
  auto plain = c.Update({}, svc.url(), "t", "42", request, false);
  ASSERT_TRUE(plain.ok()) << plain.error()->message();
  // An answer without reinstallRunners gives an empty list and not an error.
  EXPECT_TRUE(plain->ReinstallRunners.empty());
  auto recreating = c.Update({}, svc.url(), "t", "42", {"prod", "https://e", {}}, true);
  ASSERT_TRUE(recreating.ok());
  EXPECT_EQ(recreating->RecreatedRunners.size(), 1u);
  EXPECT_EQ(recreating->ReinstallRunners.size(), 1u);
  auto deleted = c.Delete({}, svc.url(), "t", "42", true);
  ASSERT_TRUE(deleted.ok()) << deleted.error()->message();
  EXPECT_EQ(deleted->DetachedRunners.size(), 1u);
  EXPECT_TRUE(deleted->StoppedExternalRunners.empty());

  // A header without a value is sent as its name alone, not with a null.
  EXPECT_EQ(svc.requests("POST", "/rest/metrics-connections")[0].body,
            R"({"name":"prod","endpoint":"https://e","headers":[{"name":"X-Team"},{"name":"X-Key","value":"v"}]})");
  const auto puts = svc.requests("PUT", "/rest/metrics-connections/42");
  // When recreating is not asked for, the parameter is left out instead of being sent as false.
  EXPECT_EQ(puts[0].query, "");
  EXPECT_EQ(puts[1].query, "recreateRunners=true");
  EXPECT_EQ(puts[1].body, R"({"name":"prod","endpoint":"https://e","headers":[]})");
  EXPECT_EQ(svc.requests("DELETE", "/rest/metrics-connections/42")[0].query, "recreateRunners=true");
}

TEST(HTTPMetricsConnectionClientTest, ChangeAnswersAreStrict) {
  const std::string conn = json::encode(connectionObject("42"));
  // In turn these lack recreatedRunners, lack the connection and have a null reinstallRunners. An
  // optional list may be absent, as the test above shows, but not null.
  const std::string updates[] = {R"({"connection":)" + conn + "}", R"({"recreatedRunners":[]})",
                                 R"({"connection":)" + conn + R"(,"recreatedRunners":[],"reinstallRunners":null})"};
  for (const auto& body : updates) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("PUT", "/rest/metrics-connections/42").json(body);
    expectMetricsError(client().Update({}, svc.url(), "t", "42", {}, false).error(), 13);
  }
  // A delete answer needs both detachedRunners and recreatedRunners, and neither a missing list
  // nor a null one counts as empty.
  for (const char* body : {"", R"({"detachedRunners":[]})", R"({"detachedRunners":null,"recreatedRunners":[]})"}) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("DELETE", "/rest/metrics-connections/42").json(body);
    expectMetricsError(client().Delete({}, svc.url(), "t", "42", false).error(), 13);
  }
  FakeService svc;  // no stub
  // Malformed ids are refused before a request is made, with the same exit 13 as a bad answer. The
  // count of requests at the end proves that nothing was sent.
  for (const char* id : {"abc", "0", "042"}) {
    expectMetricsError(client().Get({}, svc.url(), "t", id).error(), 13);
    expectMetricsError(client().Update({}, svc.url(), "t", id, {}, true).error(), 13);
    expectMetricsError(client().Delete({}, svc.url(), "t", id, false).error(), 13);
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HTTPMetricsConnectionClientTest, FailedCallsKeepAnExitAKnownCodeAndItsRunners) {
  struct Case {
    const char* method;  // GET reads one connection, POST creates, DELETE deletes
    int status;
    std::string problem;
    int exit;
    std::string code;
    std::size_t runners = 0;
    // How many times the reply is scripted, and so how many requests the row allows for.
    int attempts = 1;
  };
  // Starts with a comma because it is appended after the "code" member of an object.
  const std::string runners = R"(,"runners":[{"runnerId":"1","name":"a","state":"RUNNING"}])";
  // A code is kept only if it is known and comes with a fitting status: OTHER is dropped together
  // with its runners, and INVALID_METRICS_CONNECTION is dropped under 418. A runners member that
  // is not a list leaves the code in place and counts as none. Server errors give exit 8 for a
  // read and 10 for a change, since a change may have taken effect before it failed. Only the GET
  // with 503 is scripted for three attempts.
  const Case cases[] = {
      {"PUT", 409, R"({"code":"METRICS_CONNECTION_RECREATE_REQUIRED")" + runners + "}", 6,
       "METRICS_CONNECTION_RECREATE_REQUIRED", 1},
      {"PUT", 409, R"({"code":"METRICS_CONNECTION_RECREATE_REQUIRED","runners":"x"})", 6,
       "METRICS_CONNECTION_RECREATE_REQUIRED"},
      {"PUT", 409, R"({"code":"OTHER")" + runners + "}", 6, ""},
      {"POST", 400, R"({"code":"INVALID_METRICS_CONNECTION"})", 7, "INVALID_METRICS_CONNECTION"},
      {"POST", 418, R"({"code":"INVALID_METRICS_CONNECTION"})", 13, ""},
      {"POST", 500, "{}", 10, ""},
      {"PUT", 503, "{}", 10, ""},
      {"DELETE", 500, "{}", 10, ""},
      {"GET", 500, "{}", 8, ""},
      {"GET", 503, "{}", 8, "", 0, 3},
      {"GET", 404, R"({"code":"METRICS_CONNECTION_NOT_FOUND"})", 5, "METRICS_CONNECTION_NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " " + c.problem);
    FakeService svc;
    // Creating goes to the collection; the other methods address connection 4.
    const std::string path =
        std::string(c.method) == "POST" ? "/rest/metrics-connections" : "/rest/metrics-connections/4";
    // Retry-After 0 asks for no pause, so the repeated read does not slow the test down.
    svc.on(c.method, path).status(c.status).header("Retry-After", "0").json(c.problem).times(c.attempts);
    auto cl = client();
    const std::string m = c.method;
    // Any method not named here ends up as a delete, so a row with a new method needs its own
    // branch.
    ErrorPtr err = m == "GET"    ? cl.Get({}, svc.url(), "t", "4").error()
                   : m == "POST" ? cl.Create({}, svc.url(), "t", {}).error()
                   : m == "PUT"  ? cl.Update({}, svc.url(), "t", "4", {}, false).error()
                                 : cl.Delete({}, svc.url(), "t", "4", false).error();
    expectMetricsError(err, c.exit, c.code, c.runners);
  }
}

TEST(HTTPMetricsConnectionClientTest, ATimedOutReadStaysATimeOut) {
  FakeService svc;
  // The reply takes 5 s and the context allows 1 s, so the deadline passes well before an answer
  // can arrive.
  svc.on("GET", "/rest/metrics-connections/4").delay(5s);
  auto [ctx, cancel] = Context().withTimeout(1s);
  ErrorPtr err = client().Get(ctx, svc.url(), "t", "4").error();
  cancel();
  expectMetricsError(err, 9);
  // The timeout must still be recognisable beneath the client's own error, not only by exit 9.
  EXPECT_TRUE(api::timedOut(err));
}

}  // namespace
}  // namespace vantrel::commands::metrics
