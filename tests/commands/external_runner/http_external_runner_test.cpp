/*
 * Drives the HTTP client for external runners against a fake service and checks both directions:
 * what it sends, and which answers it accepts. A call first checks the id, then sends its request,
 * then validates the answer before returning a record. Whatever fails on the way comes back as one
 * adapter error with an exit and, if the service code is a known one, that code. Most tests start
 * from a valid sample record and change one thing in it. The last test covers listExternal, which
 * wraps the client's List and treats one failure as an empty result.
 */
#include "commands/external_runner/http_external_runner.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "commands/core/service_error_check.h"
#include "platform/json.h"
#include "support/external_runner_sample.h"
#include "support/fake_service.h"

namespace vantrel::commands::external_runner {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;

// Returns the sample as a parsed value, so a test can add, change or erase single members before
// encoding it again.
json::Value sample(const std::string& id) {
  return json::Value::parse(vantrel::testing::externalRunnerSample(id, "edge"));
}

HTTPExternalRunnerClient client() { return HTTPExternalRunnerClient(std::nullopt); }

const testing::AdapterError kError{kExternalRunnerErrorKind, "external runner request failed"};

// Leaving the code out is a check in itself: the error must then carry no service code.
void expectExternalError(const ErrorPtr& err, int exit, const std::string& code = "") {
  testing::expectAdapterError(kError, err, exit, code);
}

TEST(HTTPExternalRunnerClientTest, PrintsNullAndAbsentMembersAsTheRecordSays) {
  FakeService svc;
  json::Value full = sample("8");
  full["metricsConnectionId"] = "3";
  full["metricsConnectionName"] = "prod";
  // The time has microseconds and an offset of two hours. The expected output repeats it character
  // for character, so it must not be converted to UTC or rounded.
  full["metricsStatus"] = {{"status", "OK"}, {"reportedAt", "2026-01-02T03:04:05.123456+02:00"}};
  // memoryTotal is null within specs that are otherwise filled in, and has to stay null. diskTotal
  // is far beyond 32 bits, so it needs a 64-bit integer to come through unchanged.
  full["specs"] = {{"cpuLogical", 8},
                   {"cpuCores", 4},
                   {"memoryTotal", nullptr},
                   {"diskTotal", 5000000000000},
                   {"reportedAt", "2026-01-02T03:04:05Z"}};
  svc.on("GET", "/rest/external-runner").json(json::encode(json::Value::array({sample("7"), full})));
  auto listed = client().List({}, svc.url(), "tok");
  ASSERT_TRUE(listed.ok()) << listed.error()->message();
  ASSERT_EQ(listed->size(), 2u);
  // The first record has no metrics members, and none are printed, while its null members are
  // printed as null. The field list decides which members appear and in what order.
  EXPECT_EQ(json::encodeRecord((*listed)[0], kSafeExternalRunnerFields),
            R"({"runnerId":"7","name":"edge","platform":"GITLAB","labels":["gpu"],"created":"2026-01-02T03:04:05Z",)"
            R"("monitoringEnabled":true,"status":"ONLINE","lastSeenAt":null,"installedAt":null,"agentVersion":null,)"
            R"("currentAgentVersion":"1.4.0","reinstallNeeded":false,"reinstallReasons":[],"specs":null})");
  EXPECT_EQ(json::encodeRecord((*listed)[1], kSafeExternalRunnerFields),
            R"({"runnerId":"8","name":"edge","platform":"GITLAB","labels":["gpu"],"created":"2026-01-02T03:04:05Z",)"
            R"("monitoringEnabled":true,"metricsConnectionId":"3","metricsConnectionName":"prod",)"
            R"("metricsStatus":{"status":"OK","reportedAt":"2026-01-02T03:04:05.123456+02:00"},"status":"ONLINE",)"
            R"("lastSeenAt":null,"installedAt":null,"agentVersion":null,"currentAgentVersion":"1.4.0",)"
            R"("reinstallNeeded":false,"reinstallReasons":[],)"
            R"("specs":{"cpuLogical":8,"cpuCores":4,"memoryTotal":null,"diskTotal":5000000000000,)"
            R"("reportedAt":"2026-01-02T03:04:05Z"}})");
}

TEST(HTTPExternalRunnerClientTest, AnswersThatBreakARuleAreIncompatible) {
  // These two helpers each change one member of a valid record, so a body built with them breaks a
  // single rule and a failure points to it.
  auto with = [](const char* key, json::Value value) {
    json::Value v = sample("7");
    v[key] = std::move(value);
    return json::encode(v);
  };
  auto without = [](const char* key) {
    json::Value v = sample("7");
    v.erase(key);
    return json::encode(v);
  };
  // The other counts are whole numbers, which leaves the fractional cpuCores as the only flaw.
  const std::string specs =
      R"({"cpuLogical":1,"cpuCores":2.5,"memoryTotal":1,"diskTotal":1,"reportedAt":"2026-01-02T03:04:05Z"})";
  // A member that may be null must still be present: specs can be null but not missing.
  // metricsConnectionId is the opposite case: it may be missing, as in the sample, but if present
  // it must be a valid id, so "" and "03" are refused. created fails for the blank where the T
  // belongs, and the runner id "0" fails because ids start at 1.
  const std::string bodies[] = {
      "",
      "null",
      "[]",
      without("specs"),
      without("agentVersion"),
      without("reinstallReasons"),
      with("status", ""),
      with("status", nullptr),
      with("metricsConnectionId", ""),
      with("metricsConnectionId", "03"),
      with("metricsStatus", {{"status", ""}, {"reportedAt", "2026-01-02T03:04:05Z"}}),
      with("created", "2026-01-02 03:04:05Z"),
      with("lastSeenAt", "yesterday"),
      with("runnerId", "0"),
      with("labels", nullptr),
      with("specs", json::Value::parse(specs)),
      with("specs", {{"reportedAt", nullptr}}),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    // A new service for each body, so an answer left from one row can't be served to the next.
    FakeService svc;
    svc.on("GET", "/rest/external-runner/7").json(body);
    expectExternalError(client().Get({}, svc.url(), "t", "7").error(), 13);
  }
  // null is not read as an empty list, and one bad record makes the whole list fail instead of
  // being skipped.
  for (const std::string& list : {std::string("null"), std::string(""), "[" + without("specs") + "]"}) {
    FakeService svc;
    svc.on("GET", "/rest/external-runner").json(list);
    expectExternalError(client().List({}, svc.url(), "t").error(), 13);
  }
}

TEST(HTTPExternalRunnerClientTest, ChangesSendOnlyTheGivenFields) {
  FakeService svc;
  const std::string runner = json::encode(sample("7"));
  svc.on("POST", "/rest/external-runner").json(runner);
  // Two updates follow, so the PUT answer is scripted for two calls.
  svc.on("PUT", "/rest/external-runner/7").json(runner).times(2);
  auto c = client();
  ExternalRunnerRequest create;
  create.Name = "build-01";
  create.Platform = "GITHUB";
  ExternalRunnerRequest dashboardOff;
  // A field set to false is sent; the fields left unset in the same request are not.
  dashboardOff.MonitoringEnabled = false;
  ExternalRunnerRequest detach;
  // emplace without arguments sets the field to an empty value. Left unset, the labels and the
  // connection would be missing from the body and the runner would keep both.
  detach.Labels.emplace();
  detach.MetricsConnectionID.emplace();
  ASSERT_TRUE(c.Create({}, svc.url(), "t", create).ok());
  ASSERT_TRUE(c.Update({}, svc.url(), "t", "7", dashboardOff).ok());
  ASSERT_TRUE(c.Update({}, svc.url(), "t", "7", detach).ok());
  EXPECT_EQ(svc.requests("POST", "/rest/external-runner")[0].body, R"({"name":"build-01","platform":"GITHUB"})");
  const auto puts = svc.requests("PUT", "/rest/external-runner/7");
  EXPECT_EQ(puts[0].body, R"({"monitoringEnabled":false})");
  // The two empty fields arrive as an empty list and an empty string, which is how a clear differs
  // from "no change" on the wire.
  EXPECT_EQ(puts[1].body, R"({"labels":[],"metricsConnectionId":""})");
}

TEST(HTTPExternalRunnerClientTest, DeleteAndInstallLinkAnswersAreChecked) {
  struct Case {
    const char* method;
    std::string body;
    bool ok;
  };
  // The command text holds the address ending in abc, in its https form. The rows below put other
  // addresses beside it to see whether the two are compared.
  const std::string cmd = R"("command":"curl -fsS https://get.example.com/i/abc | sh")";
  // A delete answer must repeat the requested id exactly: "42 " with a blank, the number 42 and
  // the other id 43 all fail, and so does an empty uninstall command. An install link needs an
  // https address in lower case that also stands in its command, so the one ending in xyz fails.
  // "soon" fails as an expiry time.
  const Case cases[] = {
      {"DELETE", R"({"runnerId":"42","uninstallCommand":"agent uninstall"})", true},
      {"DELETE", R"({"runnerId":"42 ","uninstallCommand":"agent uninstall"})", false},
      {"DELETE", R"({"runnerId":42,"uninstallCommand":"agent uninstall"})", false},
      {"DELETE", R"({"runnerId":"43","uninstallCommand":"agent uninstall"})", false},
      {"DELETE", R"({"runnerId":"42","uninstallCommand":""})", false},
      {"DELETE", "", false},
      {"POST",
       R"({"url":"https://get.example.com/i/abc",)" + cmd +
           R"(,"expiresAt":"2026-01-02T03:04:05Z","uninstallCommand":"u"})",
       true},
      {"POST",
       R"({"url":"http://get.example.com/i/abc",)" + cmd +
           R"(,"expiresAt":"2026-01-02T03:04:05Z","uninstallCommand":"u"})",
       false},
      {"POST",
       R"({"url":"HTTPS://get.example.com/i/abc",)" + cmd +
           R"(,"expiresAt":"2026-01-02T03:04:05Z","uninstallCommand":"u"})",
       false},
      {"POST",
       R"({"url":"https://get.example.com/i/xyz",)" + cmd +
           R"(,"expiresAt":"2026-01-02T03:04:05Z","uninstallCommand":"u"})",
       false},
      {"POST", R"({"url":"https://get.example.com/i/abc",)" + cmd + R"(,"expiresAt":"soon","uninstallCommand":"u"})",
       false},
      {"POST",
       R"({"url":"https://get.example.com/i/abc",)" + cmd +
           R"(,"expiresAt":"2026-01-02T03:04:05Z","uninstallCommand":""})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FakeService svc;
    const bool del = std::string(c.method) == "DELETE";
    // Delete addresses the runner itself, while the install link has a path of its own below it.
    svc.on(c.method, del ? "/rest/external-runner/42" : "/rest/external-runner/42/install-link").json(c.body);
    ErrorPtr err = del ? client().Delete({}, svc.url(), "t", "42").error()
                       : client().InstallLink({}, svc.url(), "t", "42").error();
    if (c.ok) {
      EXPECT_EQ(err, nullptr);
    } else {
      expectExternalError(err, 13);
    }
    if (!del) {
      // Asking for an install link sends a POST without a body, also in the rows whose answer is
      // then refused.
      EXPECT_TRUE(svc.requests()[0].body.empty());
    }
  }
  FakeService svc;
  svc.on("POST", "/rest/external-runner/42/install-link")
      .json(R"({"url":"https://get.example.com/i/abc",)" + cmd +
            R"(,"expiresAt":"2026-01-02T03:04:05Z","uninstallCommand":"u"})");
  auto link = client().InstallLink({}, svc.url(), "t", "42");
  ASSERT_TRUE(link.ok());
  // The accepted record is printed through the field list for install links, and that list is what
  // keeps the address out.
  EXPECT_EQ(json::encodeRecord(*link, kExternalInstallLinkFields).find("\"url\""), std::string::npos)
      << "the address is never printed on its own";
}

TEST(HTTPExternalRunnerClientTest, RefusedIdsSendNothing) {
  FakeService svc;
  auto c = client();
  // Ids start at 1 and have no leading zero. The four calls below check this before they send, and
  // a bad id gives the same exit 13 as an answer that breaks a rule.
  for (const char* id : {"0", "01", "abc"}) {
    SCOPED_TRACE(id);
    expectExternalError(c.Get({}, svc.url(), "t", id).error(), 13);
    expectExternalError(c.Update({}, svc.url(), "t", id, {}).error(), 13);
    expectExternalError(c.Delete({}, svc.url(), "t", id).error(), 13);
    expectExternalError(c.InstallLink({}, svc.url(), "t", id).error(), 13);
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HTTPExternalRunnerClientTest, FailedCallsKeepAnExitAndAKnownCode) {
  struct Case {
    const char* method;
    int status;
    std::string code;
    int exit;
    // The service code the error must still carry, empty when it has to be dropped. attempts,
    // below it, is how often the answer is scripted.
    std::string kept;
    int attempts = 1;
  };
  // A service code is kept only if it is known and fits the status: RUNNER_LOCKED is dropped but
  // the 409 still gives 6, and a 423 gives 13 even with a known code. Server errors depend on the
  // method. A GET changes nothing, so 500 and 503 give the retryable 8, while after a POST or
  // DELETE the outcome is unknown and the exit is 10. The 503 row scripts three answers to allow
  // for repeated reads.
  const Case cases[] = {
      {"PUT", 409, "PLATFORM_CHANGE_BLOCKED", 6, "PLATFORM_CHANGE_BLOCKED"},
      {"PUT", 409, "RUNNER_LOCKED", 6, ""},
      {"PUT", 423, "PLATFORM_CHANGE_BLOCKED", 13, ""},
      {"POST", 403, "SUBSCRIPTION_REQUIRED", 4, "SUBSCRIPTION_REQUIRED"},
      {"POST", 400, "NOTHING_TO_INSTALL", 7, "NOTHING_TO_INSTALL"},
      {"POST", 500, "", 10, ""},
      {"DELETE", 502, "", 10, ""},
      {"GET", 500, "", 8, ""},
      {"GET", 503, "", 8, "", 3},
      {"GET", 404, "EXTERNAL_RUNNER_NOT_FOUND", 5, "EXTERNAL_RUNNER_NOT_FOUND"},
      {"GET", 401, "", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " " + c.code);
    FakeService svc;
    const std::string m = c.method;
    // Only create posts to the collection; the other three methods address runner 4.
    svc.on(c.method, m == "POST" ? "/rest/external-runner" : "/rest/external-runner/4")
        .status(c.status)
        .header("Retry-After", "0")
        .json(R"({"code":")" + c.code + R"(","detail":"service words"})")
        .times(c.attempts);
    auto cl = client();
    // The method of the row picks the client call, and what is left over goes to Delete. The
    // create and update requests are empty because only the failure matters here.
    ErrorPtr err = m == "GET"    ? cl.Get({}, svc.url(), "t", "4").error()
                   : m == "POST" ? cl.Create({}, svc.url(), "t", {}).error()
                   : m == "PUT"  ? cl.Update({}, svc.url(), "t", "4", {}).error()
                                 : cl.Delete({}, svc.url(), "t", "4").error();
    expectExternalError(err, c.exit, c.kept);
  }
}

TEST(ListExternalTest, NotFoundIsAnEmptyListAndEverythingElseFails) {
  {
    FakeService svc;
    svc.on("GET", "/rest/external-runner").status(404).json("{}");
    auto c = client();
    // A 404 on the list path becomes success with no runners. The list command in the commands
    // test reports the same status as "not found", so the softening belongs to this helper alone.
    auto listed = listExternal(c, {}, svc.url(), "t");
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
  }
  {
    FakeService svc;
    svc.on("GET", "/rest/external-runner").status(403).json("{}");
    auto c = client();
    // A 403 is passed on with exit 4, so missing rights are not mistaken for having no runners.
    expectExternalError(listExternal(c, {}, svc.url(), "t").error(), 4);
  }
  FakeService svc;
  // The answer would take five seconds and the context allows one, so the deadline ends the call.
  svc.on("GET", "/rest/external-runner").delay(5s);
  auto [ctx, cancel] = Context().withTimeout(1s);
  auto c = client();
  ErrorPtr err = listExternal(c, ctx, svc.url(), "t").error();
  cancel();
  expectExternalError(err, 9);
  // The exit alone is the same as for other network failures. This mark is what lets
  // mapExternalRunnerError report TIMEOUT instead of NETWORK.
  EXPECT_TRUE(api::timedOut(err));
}

}  // namespace
}  // namespace vantrel::commands::external_runner
