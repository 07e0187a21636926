// Error statuses and problem documents become typed errors; the time-out marker.
#include "api/error.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "api/scope.h"
#include "client_fixture.h"

namespace vantrel::api::testing {
namespace {

// The type comes from the status alone, while the document may replace the code: a 401 with
// TOKEN_EXPIRED is still an authentication error. The message is the first non-blank text among
// detail, title and the status's standard phrase, and 599, which has no phrase, gives "request
// failed". One malformed member drops the whole document: with the status given as the string
// "422", the detail is lost too.
TEST(ErrorResponseTest, StatusesAndProblemDocuments) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* type;
    const char* code;
    const char* message;
    int exit;
    bool retryable;
  };
  const Case cases[] = {
      {"organization not found", 404, R"({"code":"ORGANIZATION_NOT_FOUND","detail":"organization 7 is not yours"})",
       "not_found", "ORGANIZATION_NOT_FOUND", "organization 7 is not yours", 5, false},
      {"empty 500", 500, "", "unavailable", "UPSTREAM", "Internal Server Error", 70, false},
      {"empty 503", 503, "", "rate_limited", "RETRYABLE", "Service Unavailable", 8, true},
      {"429", 429, R"({"title":"slow down"})", "rate_limited", "RATE_LIMITED", "slow down", 8, true},
      {"418", 418, "", "http", "HTTP_ERROR", "I'm a teapot", 70, false},
      {"301", 301, "", "redirect", "REDIRECT_REJECTED", "Moved Permanently", 70, false},
      {"400", 400, "{}", "validation", "VALIDATION", "Bad Request", 7, false},
      {"422", 422, "", "validation", "VALIDATION", "Unprocessable Entity", 7, false},
      {"401 with keys in other case", 401, R"({"Detail":"token expired","CODE":"TOKEN_EXPIRED"})", "authentication",
       "TOKEN_EXPIRED", "token expired", 3, false},
      {"403 blank texts", 403, R"({"title":" ","detail":""})", "authorization", "FORBIDDEN", "Forbidden", 4, false},
      {"409", 409, "", "conflict", "CONFLICT", "Conflict", 6, false},
      {"blank detail gives the title", 400, R"({"detail":" \t","title":"Bad name"})", "validation", "VALIDATION",
       "Bad name", 7, false},
      {"the message is taken untrimmed", 400, R"({"detail":" padded "})", "validation", "VALIDATION", " padded ", 7,
       false},
      {"a string status spoils the document", 422, R"({"status":"422","detail":"x"})", "validation", "VALIDATION",
       "Unprocessable Entity", 7, false},
      {"a fractional status spoils it", 400, R"({"status":400.5,"detail":"x"})", "validation", "VALIDATION",
       "Bad Request", 7, false},
      {"trailing data spoils it", 400, R"({"detail":"x"} {})", "validation", "VALIDATION", "Bad Request", 7, false},
      {"not an object", 404, "[1]", "not_found", "NOT_FOUND", "Not Found", 5, false},
      {"non-JSON body is not shown", 409, "<html>secret page</html>", "conflict", "CONFLICT", "Conflict", 6, false},
      {"an unknown status", 599, "", "unavailable", "UPSTREAM", "request failed", 70, false},
      {"the token is redacted", 400, R"({"detail":"bad token tok-secret-1"})", "validation", "VALIDATION",
       "bad token [redacted]", 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.on("GET", "/rest/x").status(c.status).json(c.body);
    auto client = clientFor(svc, {.token = "tok-secret-1"});
    // One attempt is enough here: even the 429 and 503 rows have a stub for a single answer, and
    // retrying would need more.
    auto status = client.getOnce(Context(), "/rest/x", nullptr);
    auto err = apiError(status);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->type, c.type);
    EXPECT_EQ(err->code, c.code);
    EXPECT_EQ(err->message(), c.message);
    EXPECT_EQ(err->exitCode(), c.exit);
    EXPECT_EQ(err->retryable, c.retryable);
    EXPECT_EQ(err->httpStatus, c.status);
    // None of the bodies names a request id, so the error carries the one the client sent.
    EXPECT_EQ(err->requestId, svc.requests().at(0).header("X-Request-ID"));
  }
}

TEST(ErrorResponseTest, EveryProblemMemberIsKept) {
  const std::string body = R"({"type":"https://errors.example/conflict","title":"Busy",
    "status":409,"detail":"cache 5 is used","instance":"/rest/cache/5","code":"CACHE_IN_USE",
    "requestId":"req_server","runners":[ {"id": 1 , "name":"a"} ],"field":"cache",
    "provider":"hetzner","unknown":true})";
  auto err = errorFromResponse(409, body, "req_client", nullptr);
  EXPECT_EQ(err->problemType, "https://errors.example/conflict");
  EXPECT_EQ(err->title, "Busy");
  EXPECT_EQ(err->detail, "cache 5 is used");
  EXPECT_EQ(err->messageText, "cache 5 is used");
  EXPECT_EQ(err->instance, "/rest/cache/5");
  EXPECT_EQ(err->code, "CACHE_IN_USE");
  // The id in the document wins over the one passed in by the caller, which serves only as a
  // fallback.
  EXPECT_EQ(err->requestId, "req_server");
  // The runners are kept as raw JSON text, with their inner spacing unchanged, and not as parsed
  // values.
  EXPECT_EQ(err->runners, R"([ {"id": 1 , "name":"a"} ])");
  EXPECT_EQ(err->field, "cache");
  EXPECT_EQ(err->provider, "hetzner");

  // Empty members keep what the status and the call gave.
  auto plain = errorFromResponse(409, R"({"code":"","requestId":"","type":"","runners":null})", "req_client", nullptr);
  EXPECT_EQ(plain->code, "CONFLICT");
  EXPECT_EQ(plain->requestId, "req_client");
  EXPECT_EQ(plain->problemType, "");
  // Because the raw text is kept, a JSON null becomes the four letters "null" and not an empty
  // string.
  EXPECT_EQ(plain->runners, "null");
}

// The type word decides first, and the flags count only when the word has no exit code of its own:
// a conflict stays 6 with both flags set. Otherwise an unknown outcome gives 10 and comes before
// retryable, which gives 8, as the redirect row with both flags shows. With neither, the code is
// 70.
TEST(ErrorTest, ExitCodeFollowsTheTypeWord) {
  struct Case {
    const char* type;
    bool unknownOutcome;
    bool retryable;
    int exit;
  };
  const Case cases[] = {
      {"usage", false, false, 2},
      {"authentication", false, false, 3},
      {"authorization", false, false, 4},
      {"not_found", false, false, 5},
      {"conflict", true, true, 6},
      {"validation", false, false, 7},
      {"rate_limited", false, false, 8},
      {"network", false, false, 9},
      {"timeout", false, false, 9},
      {"unknown_outcome", false, false, 10},
      {"compatibility", false, true, 13},
      {"http", false, false, 70},
      {"redirect", true, true, 10},
      {"unavailable", false, true, 8},
      {"", false, false, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Error err;
    err.type = c.type;
    err.unknownOutcome = c.unknownOutcome;
    err.retryable = c.retryable;
    EXPECT_EQ(err.exitCode(), c.exit);
  }
}

// From 500 upwards a mutation always ends as 10, since the change may or may not have been made. A
// read keeps its type's own class, so a conflict stays 6, and only a type without one turns from
// 70 into 8. Below 500 both rules give the type's code.
TEST(ErrorTest, ExitClassAddsTheRuleForServerStatuses) {
  struct Case {
    const char* name;
    const char* type;
    int status;
    int read;
    int mutation;
  };
  const Case cases[] = {
      {"no status keeps the type word's", "http", 0, 70, 70},
      {"below 500 keeps it", "http", 499, 70, 70},
      {"a 500 without class", "unavailable", 500, 8, 10},
      {"a word's class survives a read", "conflict", 500, 6, 10},
      {"a rate limit", "rate_limited", 503, 8, 10},
      {"compatibility", "compatibility", 502, 13, 10},
      {"a 4xx of no class", "http", 423, 70, 70},
      {"authentication", "authentication", 401, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error err;
    err.type = c.type;
    err.httpStatus = c.status;
    EXPECT_EQ(exitClass(err, ExitRule::Read), c.read);
    EXPECT_EQ(exitClass(err, ExitRule::Mutation), c.mutation);
  }
}

// Each step sets a source that ranks above the one before, so the order reads from the bottom up:
// message text, title, detail, status phrase, fixed text. Title outranks detail here, but
// errorFromResponse puts the detail into the message text, so for an answer of the service the
// detail still comes first.
TEST(ErrorTest, TextFallsBackAndPassesTheRedactor) {
  Error err;
  EXPECT_EQ(err.message(), "request failed");
  err.httpStatus = 404;
  EXPECT_EQ(err.message(), "Not Found");
  err.detail = "detail with s3cret";
  EXPECT_EQ(err.message(), "detail with s3cret");
  // The redactor is set after the detail and still takes effect, because the text is masked when
  // it is read and not when it is stored.
  err.redactor = std::make_shared<Redactor>(std::vector<std::string>{"s3cret"});
  EXPECT_EQ(err.message(), "detail with [redacted]");
  EXPECT_EQ(err.safeDetail(), "detail with [redacted]");
  err.title = "title";
  EXPECT_EQ(err.message(), "title");
  err.messageText = "message";
  EXPECT_EQ(err.message(), "message");
}

// A time-out is looked for along the chain of causes, and a plain error has no say in it, so
// wrapping one around a time-out hides nothing. A null error never counts as timed out.
TEST(TimedOutTest, MarkerAndChains) {
  auto timeout = makeClientError("timeout", "TIMEOUT", "deadline expired", nullptr);
  auto network = makeClientError("network", "NETWORK", "network error", nullptr);
  const ErrorPtr plain = makeError("adapter failed");

  EXPECT_TRUE(timedOut(timeout));
  EXPECT_FALSE(timedOut(network));
  EXPECT_FALSE(timedOut(plain));
  EXPECT_FALSE(timedOut(nullptr));
  // The first error that answers decides: an API error below a plain one.
  EXPECT_TRUE(timedOut(makeError("wrapper", timeout)));
  EXPECT_FALSE(timedOut(makeError("wrapper", network)));

  // Marking wraps the error instead of changing it: the message shows through and the original
  // becomes the cause. Null stays null, so a success cannot turn into an error.
  const ErrorPtr marked = markTimedOut(plain);
  EXPECT_TRUE(timedOut(marked));
  EXPECT_EQ(marked->message(), "adapter failed");
  EXPECT_EQ(marked->cause(), plain);
  EXPECT_EQ(markTimedOut(nullptr), nullptr);

  // A mapping that replaces an API error keeps its time-out, and only that.
  auto mapped = std::make_shared<Error>();
  mapped->type = "compatibility";
  const ErrorPtr kept = keepTimeout(mapped, timeout);
  EXPECT_TRUE(timedOut(kept));
  // The mapped error must be the first API error in the chain. If the original time-out came
  // first, callers would see its type instead.
  EXPECT_EQ(findInChain<Error>(kept), mapped.get());
  // The exit code is that of compatibility, 13, and not the 9 of a time-out.
  EXPECT_EQ(firstWithExitCode(kept)->exitCode(), 13);
  // Without a time-out to keep, the mapped error comes back as the same object, with no wrapper
  // around it.
  EXPECT_EQ(keepTimeout(mapped, network), mapped);
}

// The scope is fed directly here, without a client. Null and errors without an API error in their
// chain leave it unchanged, and a flag that has been set stays set through later successes.
TEST(ScopeTest, ObserveFindsTheApiErrorInTheChain) {
  auto denied = errorFromResponse(403, R"({"code":"ORGANIZATION_PERMISSION_DENIED"})", "r", nullptr);
  OrganizationScope scope("42");
  scope.observe(nullptr);
  scope.observe(makeError("unrelated"));
  EXPECT_FALSE(scope.permissionDenied());
  scope.observe(makeError("adapter", denied));
  EXPECT_TRUE(scope.permissionDenied());
  scope.observe(nullptr);  // never cleared
  EXPECT_TRUE(scope.permissionDenied());
  EXPECT_FALSE(scope.notFound());
}

}  // namespace
}  // namespace vantrel::api::testing
