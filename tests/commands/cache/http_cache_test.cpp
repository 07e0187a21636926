/*
 * Runs the runner cache client against a fake HTTP service and checks both what it sends and how
 * it reads the answers. A test registers its stubs first, then calls the client with the service's
 * URL and a token, and finally looks at the decoded result, the recorded requests or the error.
 * Valid answers come from one complete cache record, which the negative tests alter to break one
 * rule at a time. Expected failures pass through a shared helper that compares the exit code and,
 * where the service named a known one, its problem code.
 */
#include "commands/cache/http_cache.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "commands/core/service_error_check.h"
#include "platform/json.h"
#include "support/fake_service.h"

namespace vantrel::commands::cache {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;

// Leaves out the optional recreate key, so a test that needs it must add it. The name is built
// from the id: "5" gives "r5".
json::Value usage(const std::string& id) { return {{"runnerId", id}, {"name", "r" + id}, {"state", "RUNNING"}}; }

// A complete, valid cache answer, built afresh on each call so tests can change it freely.
// pathPrefix and pathStyle are present as null on purpose: null is an accepted value, while a
// missing pathPrefix makes the answer incompatible. The secretKey is extra and must not appear
// when the cache is printed.
json::Value cacheObject(const std::string& id) {
  return {{"id", id},
          {"name", "build"},
          {"type", "S3"},
          {"serverAddress", "s3.example.com:9000"},
          {"insecure", false},
          {"bucketName", "b"},
          {"bucketLocation", "eu"},
          {"pathPrefix", nullptr},
          {"shared", true},
          {"pathStyle", nullptr},
          {"accessKeyId", "AK"},
          {"created", "2026-01-02T03:04:05Z"},
          {"usedBy", json::Value::array({usage("5")})},
          {"secretKey", "never-read"}};
}

HTTPRunnerCacheClient client() { return HTTPRunnerCacheClient(std::nullopt); }

// The kind and message shared by the errors expected here, so the cases differ only in exit and
// code.
const testing::AdapterError kError{kCacheErrorKind, "cache request failed"};

// Leaving out the code passes an empty one, the same value the failure table uses when the
// service's problem code is absent or not recognised.
void expectCacheError(const ErrorPtr& err, int exit, const std::string& code = "") {
  testing::expectAdapterError(kError, err, exit, code);
}

TEST(HTTPRunnerCacheClientTest, ReadsAndPrintsCachesAsSaved) {
  FakeService svc;
  json::Value withRecreate = cacheObject("8");
  // Only the second record carries the flag, so the test covers both an absent flag, which must
  // not be printed, and an explicit false, which must survive decoding.
  withRecreate["usedBy"][0]["recreate"] = false;
  withRecreate["pathPrefix"] = "ci/";
  withRecreate["pathStyle"] = true;
  svc.on("GET", "/rest/caches").json(json::encode(json::Value::array({cacheObject("7"), withRecreate})));
  auto c = client();
  auto caches = c.List({}, svc.url(), "tok");
  // Stops here on failure, because the following lines dereference the result.
  ASSERT_TRUE(caches.ok()) << caches.error()->message();
  ASSERT_EQ(caches->size(), 2u);
  // Comparing the whole text fixes the key order, keeps the nulls visible and shows that secretKey
  // is not among the printed fields.
  EXPECT_EQ(json::encodeRecord((*caches)[0], kSafeCacheFields),
            R"({"id":"7","name":"build","type":"S3","serverAddress":"s3.example.com:9000","insecure":false,)"
            R"("bucketName":"b","bucketLocation":"eu","pathPrefix":null,"shared":true,"pathStyle":null,)"
            R"("accessKeyId":"AK","created":"2026-01-02T03:04:05Z",)"
            R"("usedBy":[{"runnerId":"5","name":"r5","state":"RUNNING"}]})");
  EXPECT_EQ((*caches)[1].PathPrefix, "ci/");
  EXPECT_EQ((*caches)[1].PathStyle, true);
  EXPECT_EQ((*caches)[1].UsedBy[0].Recreate, false);
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer tok");
}

TEST(HTTPRunnerCacheClientTest, SendsEachOperationOnceToItsPath) {
  FakeService svc;
  const std::string cache = json::encode(cacheObject("7"));
  const std::string test = R"({"success":false,"code":"BUCKET_NOT_FOUND","step":null,"message":"m"})";
  svc.on("GET", "/rest/caches/7").json(cache);
  svc.on("POST", "/rest/caches").json(cache);
  // An update answer wraps the cache and lists the recreated runners, unlike the bare cache of the
  // get and create stubs. It is served twice because the test updates once with a key and once
  // without.
  svc.on("PUT", "/rest/caches/7").json(R"({"cache":)" + cache + R"(,"recreatedRunners":[]})").times(2);
  svc.on("DELETE", "/rest/caches/7").status(204);
  svc.on("POST", "/rest/caches/test").json(test);
  svc.on("POST", "/rest/caches/7/test").json(test);
  auto c = client();
  CacheRequest request;
  request.Name = "build";
  request.Connection.ServerAddress = "s3";
  request.Connection.BucketName = "b";
  request.Connection.AccessKeyID = "AK";
  request.Connection.SecretKey = "sk";
  // Copied before the key is reset, so the two requests differ in the secret key alone.
  CacheRequest keyless = request;
  keyless.Connection.SecretKey.reset();

  ASSERT_TRUE(c.Get({}, svc.url(), "t", "7").ok());
  ASSERT_TRUE(c.Create({}, svc.url(), "t", request).ok());
  // The last argument is the recreate flag. The recorded queries below show its effect: false adds
  // nothing, true adds recreateRunners=true.
  auto updated = c.Update({}, svc.url(), "t", "7", request, false);
  ASSERT_TRUE(updated.ok()) << updated.error()->message();
  EXPECT_TRUE(updated->RecreatedRunners.empty());
  ASSERT_TRUE(c.Update({}, svc.url(), "t", "7", keyless, true).ok());
  // Delete returns the error pointer itself rather than a result, so a false value here means
  // success.
  EXPECT_FALSE(c.Delete({}, svc.url(), "t", "7"));
  // A bucket test that fails is still a successful call: the outcome is in Success and Code, and
  // no error is raised.
  auto tested = c.Test({}, svc.url(), "t", request.Connection);
  ASSERT_TRUE(tested.ok());
  EXPECT_FALSE(tested->Success);
  EXPECT_EQ(tested->Code, "BUCKET_NOT_FOUND");
  EXPECT_FALSE(tested->Step.has_value());
  ASSERT_TRUE(c.TestSaved({}, svc.url(), "t", "7").ok());

  const auto posts = svc.requests("POST", "/rest/caches");
  // One match although three POSTs were sent: the lookup takes the exact path, so the two test
  // calls are not counted here.
  ASSERT_EQ(posts.size(), 1u);
  // Shows what unset fields turn into: booleans become false, bucketLocation an empty string, and
  // pathPrefix and pathStyle null rather than missing keys.
  EXPECT_EQ(posts[0].body,
            R"({"name":"build","serverAddress":"s3","insecure":false,"bucketName":"b","bucketLocation":"",)"
            R"("pathPrefix":null,"shared":false,"pathStyle":null,"accessKeyId":"AK","secretKey":"sk"})");
  const auto puts = svc.requests("PUT", "/rest/caches/7");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].query, "");
  EXPECT_EQ(puts[1].query, "recreateRunners=true");
  EXPECT_EQ(puts[1].body.find("secretKey"), std::string::npos);  // no key given: none sent
  // A test of unsaved settings sends the connection part only, so the cache's name must not be in
  // the body.
  EXPECT_EQ(svc.requests("POST", "/rest/caches/test")[0].body.find("\"name\""), std::string::npos);
  const auto saved = svc.requests("POST", "/rest/caches/7/test");
  // The path alone identifies a saved cache, so this POST has no body and therefore no
  // Content-Type.
  EXPECT_TRUE(saved[0].body.empty());
  EXPECT_FALSE(saved[0].hasHeader("Content-Type"));
}

TEST(HTTPRunnerCacheClientTest, RefusesIdsBeforeSending) {
  FakeService svc;  // no stub: a request fails the test
  auto c = client();
  // An id has to be a positive decimal number without sign or leading zero. The list covers zero,
  // a leading zero, a sign, letters and no text at all.
  for (const char* id : {"0", "07", "-1", "abc", ""}) {
    SCOPED_TRACE(id);
    expectCacheError(c.Get({}, svc.url(), "t", id).error(), 13);
    expectCacheError(c.Delete({}, svc.url(), "t", id), 13);
    expectCacheError(c.TestSaved({}, svc.url(), "t", id).error(), 13);
    expectCacheError(c.Update({}, svc.url(), "t", id, {}, false).error(), 13);
  }
  expectCacheError(c.List({}, "http://example.com", "t").error(), 13);  // no client for that origin
  // Proves that the refusals came from the client itself and not from an answer of the service.
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HTTPRunnerCacheClientTest, AnswersThatBreakARuleAreIncompatible) {
  // Both helpers start from a fresh valid record, so each body they build has exactly one fault.
  auto without = [](const char* key) {
    json::Value v = cacheObject("7");
    v.erase(key);
    return json::encode(v);
  };
  auto with = [](const char* key, json::Value value) {
    json::Value v = cacheObject("7");
    v[key] = std::move(value);
    return json::encode(v);
  };
  json::Value noState = cacheObject("7");
  noState["usedBy"][0].erase("state");
  // Keys are matched by exact case: BucketName does not stand in for bucketName, so this record
  // counts as incomplete.
  json::Value wrongCase = cacheObject("7");
  wrongCase.erase("bucketName");
  wrongCase["BucketName"] = "b";
  // Each body arrives as a successful answer, so only decoding can refuse it. Among the faults are
  // text that is no JSON object, missing keys, nulls where a value is required, and wrong types,
  // such as the id 7 as a number where "7" is valid.
  const std::string bodies[] = {
      "",
      "null",
      "[]",
      "{}",
      without("created"),
      without("pathPrefix"),
      without("usedBy"),
      with("usedBy", nullptr),
      with("id", "007"),
      with("id", "0"),
      with("id", 7),
      with("name", nullptr),
      with("insecure", "no"),
      json::encode(noState),
      json::encode(wrongCase),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("GET", "/rest/caches/7").json(body);
    expectCacheError(client().Get({}, svc.url(), "t", "7").error(), 13);
  }
  // The last list holds an object with an id only: one bad element makes the whole answer
  // incompatible instead of being skipped.
  for (const char* list : {"null", "", "{}", R"([{"id":"1"}])"}) {
    SCOPED_TRACE(list);
    FakeService svc;
    svc.on("GET", "/rest/caches").json(list);
    expectCacheError(client().List({}, svc.url(), "t").error(), 13);
  }
  // The counterpart to the null list above: an empty array is a valid answer and gives an empty
  // list.
  FakeService svc;
  svc.on("GET", "/rest/caches").json("[]");
  auto empty = client().List({}, svc.url(), "t");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(HTTPRunnerCacheClientTest, UpdateAndTestAnswers) {
  const std::string cache = json::encode(cacheObject("7"));
  // Both parts of an update answer are required. The bodies lack recreatedRunners, set it to null,
  // and lack the cache.
  const std::string updates[] = {R"({"cache":)" + cache + "}", R"({"cache":)" + cache + R"(,"recreatedRunners":null})",
                                 R"({"recreatedRunners":[]})"};
  for (const auto& body : updates) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("PUT", "/rest/caches/7").json(body);
    expectCacheError(client().Update({}, svc.url(), "t", "7", {}, false).error(), 13);
  }
  struct Case {
    const char* body;
    bool ok;
  };
  // A code consists of capital letters and underscores, so OK_DONE passes while ok, OK1 and an
  // empty code do not. The step may be null but not absent, the message may be empty but not null,
  // and success must be a real boolean.
  const Case tests[] = {
      {R"({"success":true,"code":"OK_DONE","step":null,"message":""})", true},
      {R"({"success":true,"code":"OK","step":"list","message":"m"})", true},
      {R"({"success":true,"code":"ok","step":null,"message":""})", false},
      {R"({"success":true,"code":"OK1","step":null,"message":""})", false},
      {R"({"success":true,"code":"","step":null,"message":""})", false},
      {R"({"success":null,"code":"OK","step":null,"message":""})", false},
      {R"({"success":true,"code":"OK","message":""})", false},
      {R"({"success":true,"code":"OK","step":null,"message":null})", false},
  };
  for (const auto& c : tests) {
    SCOPED_TRACE(c.body);
    FakeService svc;
    svc.on("POST", "/rest/caches/7/test").json(c.body);
    auto r = client().TestSaved({}, svc.url(), "t", "7");
    EXPECT_EQ(r.ok(), c.ok);
  }
  // 65 capital letters are refused for length alone, since every character is allowed.
  FakeService svc;
  svc.on("POST", "/rest/caches/7/test")
      .json(R"({"success":true,"code":")" + std::string(65, 'A') + R"(","step":null,"message":""})");
  expectCacheError(client().TestSaved({}, svc.url(), "t", "7").error(), 13);
}

TEST(HTTPRunnerCacheClientTest, FailedCallsKeepAnExitAKnownCodeAndItsRunners) {
  // Unscoped, so that std::to_string below accepts a value without a cast.
  enum Op { Get, Create, Delete, Test };
  // The problem is the body the service sends; exit, code and runners are what must be left of it
  // in the error, and attempts is the number of requests expected.
  struct Case {
    Op op;
    int status;
    std::string problem;
    int exit;
    std::string code;
    std::size_t runners = 0;
    int attempts = 1;
  };
  // Starts with a comma because it is spliced in after the code member of a problem object.
  const std::string twoRunners = R"(,"runners":[{"runnerId":"1","name":"a","state":"RUNNING"},)"
                                 R"({"runnerId":"2","name":"b","state":"STOPPED","recreate":false}])";
  // The status decides the exit, but a server error depends on the operation too: 500 gives 8 for
  // Get and Test and 10 for Create. A code is kept only if known for caches, so RUNNER_LOCKED is
  // dropped. Runners are kept only with CACHE_IN_USE and only as an array: the same two runners
  // under CACHE_NAME_TAKEN count as none. The 503 on a Get is the one case sent three times.
  const Case cases[] = {
      {Create, 400, R"({"code":"INVALID_CACHE"})", 7, "INVALID_CACHE"},
      {Create, 422, R"({"code":"SOMETHING_ELSE"})", 7, ""},
      {Get, 401, "{}", 3, ""},
      {Get, 403, "{}", 4, ""},
      {Get, 404, R"({"code":"CACHE_NOT_FOUND"})", 5, "CACHE_NOT_FOUND"},
      {Delete, 409, R"({"code":"CACHE_IN_USE")" + twoRunners + "}", 6, "CACHE_IN_USE", 2},
      {Delete, 409, R"({"code":"CACHE_IN_USE","runners":{"runnerId":"1"}})", 6, "CACHE_IN_USE", 0},
      {Delete, 409, R"({"code":"CACHE_NAME_TAKEN")" + twoRunners + "}", 6, "CACHE_NAME_TAKEN", 0},
      {Delete, 409, R"({"code":"NOT_A_CACHE_CODE"})", 6, ""},
      {Test, 429, R"({"code":"CACHE_TEST_RATE_LIMITED"})", 8, "CACHE_TEST_RATE_LIMITED"},
      {Get, 423, R"({"code":"RUNNER_LOCKED"})", 13, ""},
      {Get, 302, "{}", 13, ""},
      {Get, 500, "{}", 8, ""},
      {Get, 503, "{}", 8, "", 0, 3},
      {Test, 500, "{}", 8, ""},
      {Create, 500, "{}", 10, ""},
      {Delete, 502, "{}", 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.status) + " " + c.problem);
    FakeService svc;
    const char* method = c.op == Get ? "GET" : c.op == Delete ? "DELETE" : "POST";
    const char* path = c.op == Get || c.op == Delete ? "/rest/caches/7"
                       : c.op == Test                ? "/rest/caches/test"
                                                     : "/rest/caches";
    // A Retry-After of zero seconds asks for no wait, so the repeated 503 case stays quick.
    svc.on(method, path).status(c.status).header("Retry-After", "0").json(c.problem).times(c.attempts);
    auto cl = client();
    ErrorPtr err = c.op == Get      ? cl.Get({}, svc.url(), "t", "7").error()
                   : c.op == Create ? cl.Create({}, svc.url(), "t", {}).error()
                   : c.op == Delete ? cl.Delete({}, svc.url(), "t", "7")
                                    : cl.Test({}, svc.url(), "t", {}).error();
    expectCacheError(err, c.exit, c.code);
    // Finds the service error by kind, because the runners are read from it and not from the
    // general error.
    const core::ServiceError* e = core::findServiceError(err, kCacheErrorKind);
    ASSERT_NE(e, nullptr);
    const auto runners = errorRunners(*e);
    EXPECT_EQ(runners.size(), c.runners);
    if (c.runners == 2) {
      EXPECT_EQ(runners[1].RunnerID, "2");
      EXPECT_EQ(runners[1].Recreate, false);
    }
    // Catches an unwanted retry as well as a missing one.
    EXPECT_EQ(svc.requests().size(), static_cast<std::size_t>(c.attempts));
  }
}

TEST(HTTPRunnerCacheClientTest, DeleteAcceptsOnly204AndTimeOutsStayRecognisable) {
  {
    FakeService svc;
    // Any body or status other than 204 is no confirmation of a delete, so even a plain 200 ends
    // with exit 13.
    svc.on("DELETE", "/rest/caches/7").status(200).json("{}");
    expectCacheError(client().Delete({}, svc.url(), "t", "7"), 13);
  }
  FakeService svc;
  svc.on("GET", "/rest/caches").delay(5s);
  // The deadline of one second passes well before the answer, which is held back for five.
  auto [ctx, cancel] = Context().withTimeout(1s);
  ErrorPtr err = client().List(ctx, svc.url(), "t").error();
  cancel();
  expectCacheError(err, 9);
  // The timeout has been turned into a cache error with exit 9, yet its cause must still be
  // recognisable to callers that check for timeouts.
  EXPECT_TRUE(api::timedOut(err));
}

}  // namespace
}  // namespace vantrel::commands::cache
