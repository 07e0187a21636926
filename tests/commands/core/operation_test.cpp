// Running an operation row against the fake service.
#include "commands/core/operation.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_service.h"

namespace vantrel::commands::core {
namespace {

using vantrel::testing::FakeService;
using vantrel::testing::RecordedRequest;

// The empty test is needed because find_first_not_of also returns npos for an empty string, which
// would then pass as digits.
bool digits(std::string_view id) { return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos; }

// The first row turns a 404 into a success without a value. The second selects by exit code and
// sets a type and a code but no exit, so a failed write that ends with 10 keeps 10.
constexpr ErrorRow kRows[] = {
    {{.status = {404}}, {.empty = true}},
    {{.exit = {3, 10}}, {.typ = "service", .code = "FAILED"}},
};
// The two tables differ in the exit rule alone, so the same 500 ends with 8 as a read and 10 as a
// write. The fallback of 13 covers failures that fit no class, such as a refused answer.
const ErrorTable kReads{.kind = "opError", .text = "thing request failed", .rows = kRows, .fallback = {13}};
const ErrorTable kWrites{.kind = "opError",
                         .text = "thing request failed",
                         .rule = api::ExitRule::Mutation,
                         .rows = kRows,
                         .fallback = {13}};

// {"v": integer}, nothing else.
std::optional<int> valueOf(json::JsonRef answer) {
  // Returning nullopt is how a decoder refuses an answer. The string "5" is no integer and a
  // missing "v" gives nothing, so both end as a failed operation even when the status was 200.
  auto v = json::integerValue(answer.find("v"));
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

const std::string kToken = "tok";
const std::optional<platform::HttpClient> kNoHttp;

Result<int> run(const FakeService& svc, const Operation& op, const Call& call = {}) {
  return perform({}, {svc.url(), kToken, kNoHttp}, op, call, valueOf);
}

// The exit code of a failure, or 0 for success.
int exitOf(const Status& failed) { return failed ? failed->exitCode().value_or(-1) : 0; }

TEST(PerformTest, SendsTheRowAsWritten) {
  const json::Value body = json::sortedObject({{"a", 1}});
  struct Case {
    const char* name;
    Operation op;
    Call call;
    int answers;  // 503s before the 200
    const char* path;
    const char* query;
    int requests;
    const char* contentType;  // null: none sent
    const char* key;          // Idempotency-Key; null: none sent
    const char* body;
  };
  // In the first row two 503s and the final 200 use up exactly the 3 attempts. The other rows
  // succeed on their first request.
  const Case cases[] = {
      {"a GET with its slot filled and retried",
       {.path = "/rest/thing/{id}", .checkId = digits, .attempts = 3},
       {.id = "7"},
       2,
       "/rest/thing/7",
       "",
       3,
       nullptr,
       nullptr,
       ""},
      {"a slot in the query",
       {.path = "/rest/thing?range={range}", .attempts = 3},
       {.id = "7d"},
       0,
       "/rest/thing",
       "range=7d",
       1,
       nullptr,
       nullptr,
       ""},
      {"a POST with body and key",
       {.method = "POST", .path = "/rest/thing/{id}/go", .errors = &kWrites},
       {.id = "9", .body = &body, .idempotencyKey = "key-1"},
       0,
       "/rest/thing/9/go",
       "",
       1,
       "application/json",
       "key-1",
       R"({"a":1})"},
      {"a POST without body and with an empty key",
       {.method = "POST", .path = "/rest/thing", .errors = &kWrites},
       {},
       0,
       "/rest/thing",
       "",
       1,
       nullptr,
       nullptr,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    // This stub must come before the 200: it answers the first requests, then runs out after its
    // set number of times and leaves the rest to the next stub. Retry-After 0 lets the retries
    // follow without a pause.
    if (c.answers > 0) svc.on(std::string(c.op.method), c.path).status(503).header("Retry-After", "0").times(c.answers);
    svc.on(std::string(c.op.method), c.path).json(R"({"v":5})");
    auto got = run(svc, c.op, c.call);
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(*got, 5);
    const std::vector<RecordedRequest> sent = svc.requests();
    // Has to stop the test on a mismatch, since back() on an empty list is undefined.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.requests));
    const RecordedRequest& last = sent.back();
    EXPECT_EQ(last.query, c.query);
    EXPECT_EQ(last.header("Authorization"), "Bearer tok");
    EXPECT_EQ(last.header("Content-Type"), c.contentType ? std::optional<std::string>(c.contentType) : std::nullopt);
    // An empty key means that no header is sent, not a header with an empty value.
    EXPECT_EQ(last.header("Idempotency-Key"), c.key ? std::optional<std::string>(c.key) : std::nullopt);
    EXPECT_EQ(last.body, c.body);
  }
}

TEST(PerformTest, AnswersAndFailuresThroughTheTable) {
  const Operation get{.path = "/rest/thing", .errors = &kReads};
  const Operation post{.method = "POST", .path = "/rest/thing", .errors = &kWrites};
  const Operation small{.path = "/rest/thing", .limit = 8, .errors = &kReads};
  const Operation optional{.path = "/rest/thing", .answer = Answer::Optional, .errors = &kReads};
  struct Case {
    const char* name;
    const Operation& op;
    int status;
    std::string body;
    int exit;  // 0: success with `value`
    int value;
  };
  // A 200 can still fail, through the decoder or the size limit. The 404 succeeds with 0, the
  // value of an empty int, because of the first row in kRows. The 409 has a class of its own and
  // ends with 6, while 423 has none and falls back to 13.
  const Case cases[] = {
      {"an answer the decoder refuses", get, 200, R"({"v":"5"})", 13, 0},
      {"an empty answer", get, 200, "", 13, 0},
      {"no answer the decoder refuses", optional, 200, "", 13, 0},
      {"an answer over the limit", small, 200, std::string(65537, ' ') + "{}", 13, 0},
      {"a row reading the failure as no value", get, 404, "", 0, 0},
      {"a read of a 500", get, 500, "", 8, 0},
      {"a write of a 500", post, 500, "", 10, 0},
      {"a 4xx of no class", get, 423, "", 13, 0},
      {"a conflict", post, 409, R"({"code":"X"})", 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.on(std::string(c.op.method), "/rest/thing").status(c.status).json(c.body);
    auto got = run(svc, c.op);
    if (c.exit == 0) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, c.value);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(exitOf(got.error()), c.exit);
    // The table's text replaces the cause's own text for refused answers and service failures
    // alike, and the error stays findable by the table's kind.
    ASSERT_NE(findServiceError(got.error(), "opError"), nullptr) << got.error()->message();
    EXPECT_EQ(got.error()->message(), "thing request failed");
  }

  // An optional answer reaches the decoder as an absent value.
  FakeService none;
  none.on("GET", "/rest/thing");
  // The decoder returns an optional that holds false, which is a value and so counts as accepted.
  // A plain nullopt here would be a refusal and fail the operation.
  auto seen = perform({}, {none.url(), kToken, kNoHttp}, optional, {},
                      [](json::JsonRef v) { return std::optional<bool>(v.present()); });
  ASSERT_TRUE(seen.ok());
  EXPECT_FALSE(*seen);
}

// With kNoContent a 204 is the accepted answer, so a 200 with a readable body still fails with the
// fallback. The row reads no answer, so perform takes no decoder and returns a Status, where null
// is success.
TEST(PerformTest, NoContentRowsAndRowsWithoutTable) {
  const Operation remove{
      .method = "DELETE", .path = "/rest/thing", .accepted = kNoContent, .answer = Answer::Unread, .errors = &kWrites};
  FakeService gone;
  gone.on("DELETE", "/rest/thing").status(204);
  EXPECT_EQ(perform({}, {gone.url(), kToken, kNoHttp}, remove), nullptr);
  FakeService ok;
  ok.on("DELETE", "/rest/thing").json(R"({"v":1})");
  EXPECT_EQ(exitOf(perform({}, {ok.url(), kToken, kNoHttp}, remove)), 13);

  // Without a table every failure is the API client's own.
  const Operation bare{.path = "/rest/thing"};
  FakeService missing;
  missing.on("GET", "/rest/thing").status(404).json(R"({"code":"NOPE"})");
  auto notFound = run(missing, bare);
  ASSERT_FALSE(notFound.ok());
  const auto* e = findInChain<api::Error>(notFound.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->httpStatus, 404);
  EXPECT_EQ(e->code, "NOPE");
  FakeService odd;
  odd.on("GET", "/rest/thing").json("[]");
  // An array is well-formed JSON but not the object that valueOf reads, and it is still reported
  // as INVALID_JSON.
  EXPECT_EQ(findInChain<api::Error>(run(odd, bare).error())->code, "INVALID_JSON");
  // The refused origin has no exit code here because no table assigns one. The next test sends the
  // same origin through kReads and gets 13.
  auto refusedOrigin = perform({}, {"http://example.com", kToken, kNoHttp}, bare, {}, valueOf);
  ASSERT_FALSE(refusedOrigin.ok());
  EXPECT_EQ(refusedOrigin.error()->exitCode(), std::nullopt);
}

TEST(PerformTest, RefusedIdsAndOriginsSendNothing) {
  const Operation get{.path = "/rest/thing/{id}", .checkId = digits, .errors = &kReads};
  FakeService svc;  // no stub: any request fails the test
  // The check must run before the slot is filled: an empty id would leave a path without its last
  // part, and "1/../2" would lead to another path.
  for (const char* id : {"", "7a", "1/../2"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(exitOf(run(svc, get, {.id = id}).error()), 13);
  }
  EXPECT_EQ(exitOf(perform({}, {"http://example.com", kToken, kNoHttp}, get, {.id = "1"}, valueOf).error()), 13);
  // A line break inside the token would end the Authorization header early and start another, so
  // the request is refused. The refusal can still be found in the error although the operation has
  // a table.
  const std::string badToken = "tok\r\nX-Injected: 1";
  auto refused = perform({}, {svc.url(), badToken, kNoHttp}, get, {.id = "1"}, valueOf);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(api::requestRefused(refused.error()), nullptr);
  EXPECT_TRUE(svc.requests().empty());
}

// A service text that echoes a secret of the body shows it redacted, as it does the token.
TEST(PerformTest, TheBodysSecretsJoinTheCallsRedactor) {
  const Operation post{.method = "POST", .path = "/rest/thing"};
  FakeService svc;
  svc.on("POST", "/rest/thing").status(400).json(R"({"detail":"key sk-live-42 and tok were refused"})");
  const json::Value body = {{"secretKey", "sk-live-42"}};
  // The empty entry must have no effect: the message shows two redactions, one for the listed key
  // and one for the token, which is redacted without being listed.
  const std::vector<std::string> secrets = {"sk-live-42", ""};
  auto refused = run(svc, post, {.body = &body, .secrets = secrets});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()->message(), "key [redacted] and [redacted] were refused");
}

}  // namespace
}  // namespace vantrel::commands::core
