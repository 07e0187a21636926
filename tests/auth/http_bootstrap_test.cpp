/*
 * Exercises HTTPBootstrapBackend against a FakeService that stands in for the server. A test
 * usually registers an answer for a method and path, calls the backend, then checks two sides: the
 * returned value or error kind with its exit code, and the requests the service recorded. The
 * session token that Authenticate yields is what the later calls send as their bearer token; here
 * they get the literal "jwt-1", so the tests stay independent of each other. Several loops stub
 * the same route again for each row, so a request count covers all rows run so far unless an
 * earlier count is subtracted. The last tests cover printing and wait texts without a service.
 */
#include "auth/http_bootstrap.h"

#include <gtest/gtest.h>

#include <sstream>

#include "api/error.h"
#include "auth/error.h"
#include "platform/json.h"
#include "support/fake_auth.h"
#include "support/fake_service.h"

namespace vantrel::auth {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;
using vantrel::testing::patWith;
using vantrel::testing::selectorOf;

// Searches the whole chain, so a wrapped Error is found too; the result is null when there is
// none, and it points into the chain, which the caller must keep alive.
const Error* kindOf(const ErrorPtr& err) { return findInChain<Error>(err); }

json::Value bodyOf(const testing::RecordedRequest& r) { return json::parse(r.body).value(); }

// GoogleTest builds a new fixture for each TEST_F, so stubs and recorded requests never pass from
// one test to the next, though they do build up inside one test.
class HTTPBootstrapTest : public ::testing::Test {
 protected:
  FakeService svc;
  HTTPBootstrapBackend backend;
};

TEST_F(HTTPBootstrapTest, AuthenticateSendsTheCredentialsWithoutAToken) {
  // The answer is deliberately untidy: the key is spelled "Token", the value is padded and an
  // extra field follows. The result must still be "jwt-1", so key case and outer spaces don't
  // matter and unknown fields are ignored.
  svc.on("POST", "/rest/auth/token").json(R"({"Token":" jwt-1 ","mfaEnabled":true,"other":1})");
  auto got = backend.Authenticate(Context(), svc.url(), "alice", " pw ");
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(got->SessionToken, "jwt-1");
  EXPECT_TRUE(got->MFARequired);
  auto r = svc.requests("POST", "/rest/auth/token");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].hasHeader("Authorization"));
  // The password keeps its spaces, unlike the token in the answer, because trimming would change
  // what the user typed. Comparing the raw body also fixes the order of the fields.
  EXPECT_EQ(r[0].body, R"({"username":"alice","password":" pw "})");

  // Four answers without a usable token: blank once trimmed, absent, no body at all, and a number
  // instead of a string. None may yield a session.
  for (const char* answer : {R"({"token":"  "})", R"({"mfaEnabled":false})", "", R"({"token":5})"}) {
    SCOPED_TRACE(answer);
    svc.on("POST", "/rest/auth/token").json(answer);
    auto bad = backend.Authenticate(Context(), svc.url(), "alice", "pw");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(kindOf(bad.error())->code(), "INCOMPATIBLE_IDENTITY");
  }
}

TEST_F(HTTPBootstrapTest, VerifyMFASendsTheCodeWithTheSession) {
  svc.on("POST", "/rest/auth/mfa").json(R"({"status":" ok "})");
  // The status " ok " is accepted after trimming, while the code " 123456 " must leave exactly as
  // it was given.
  EXPECT_EQ(backend.VerifyMFA(Context(), svc.url(), "jwt-1", " 123456 "), nullptr);
  auto r = svc.requests("POST", "/rest/auth/mfa");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].header("Authorization"), "Bearer jwt-1");
  EXPECT_EQ(r[0].body, R"({"code":" 123456 "})");

  struct Case {
    int status;
    const char* body;
    const char* code;
    int exit;
  };
  // A bare 403 means the code was wrong, but a code in the body takes precedence, so
  // EMAIL_NOT_VERIFIED exits with 4 rather than 3. The last row shows that a 200 is not enough:
  // "OK" fails where " ok " passed, so the comparison is case-sensitive.
  const Case cases[] = {
      {403, "", "MFA_CODE_REJECTED", 3},
      {403, R"({"code":"EMAIL_NOT_VERIFIED"})", "EMAIL_NOT_VERIFIED", 4},
      {401, "", "UNAUTHENTICATED", 3},
      {200, R"({"status":"OK"})", "INCOMPATIBLE_IDENTITY", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + c.body);
    svc.on("POST", "/rest/auth/mfa").status(c.status).json(c.body);
    ErrorPtr err = backend.VerifyMFA(Context(), svc.url(), "jwt-1", "1");
    ASSERT_NE(kindOf(err), nullptr);
    EXPECT_EQ(kindOf(err)->code(), c.code);
    EXPECT_EQ(kindOf(err)->exitCode(), c.exit);
  }
}

TEST_F(HTTPBootstrapTest, CreatePATSendsTheRequestAndChecksTheAnswer) {
  const std::string sel = selectorOf('n');
  svc.on("POST", "/rest/user/personal-access-tokens")
      .json(R"({"token":")" + patWith(sel) + R"(","selector":")" + sel + R"("})");
  // 1772366400 seconds is 2026-03-01T12:00:00Z. The extra 250 ms must appear as ".25", with the
  // trailing zero dropped.
  const TimePoint expiry = TimePoint(std::chrono::seconds(1772366400)) + 250ms;
  auto got = backend.CreatePAT(Context(), svc.url(), "jwt-1", "vantrel-cli", {"profile:read", "runners:read"}, expiry);
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(*got, patWith(sel));
  auto r = svc.requests("POST", "/rest/user/personal-access-tokens");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].header("Authorization"), "Bearer jwt-1");
  EXPECT_EQ(r[0].body,
            R"({"name":"vantrel-cli","scopes":["profile:read","runners:read"],"expiresAt":"2026-03-01T12:00:00.25Z"})");

  // Only the request matters in this second call, so its result is discarded. With whole seconds
  // the fraction disappears entirely, and back() picks this request rather than the one above.
  svc.on("POST", "/rest/user/personal-access-tokens").json(R"({"token":"x","selector":"x"})");
  (void)backend.CreatePAT(Context(), svc.url(), "jwt-1", "n", {"a"}, TimePoint(std::chrono::seconds(1772366400)));
  EXPECT_EQ(bodyOf(svc.requests("POST", "/rest/user/personal-access-tokens").back())["expiresAt"],
            "2026-03-01T12:00:00Z");
}

TEST_F(HTTPBootstrapTest, UntrustedAnswerIsRevokedOrReportedAsUnknown) {
  const std::string sel = selectorOf('n');
  const std::string other = patWith(selectorOf('m'));
  struct Case {
    const char* name;
    std::string answer;
    int revokeStatus;  // 0: no revocation expected
    int exit;
  };
  // What happens depends on whether the answer holds a well-formed selector. With one character
  // cut off there is nothing to revoke by, so no DELETE is sent and the outcome is unknown (10).
  // With a good selector but a token that doesn't match it, the backend revokes by selector: a 204
  // or 200 confirms the cleanup and leaves exit code 13, while a 500 makes the outcome unknown
  // again.
  const Case cases[] = {
      {"selector of 21", R"({"token":")" + patWith(sel) + R"(","selector":")" + sel.substr(1) + R"("})", 0, 10},
      {"token of another selector, revoked", R"({"token":")" + other + R"(","selector":")" + sel + R"("})", 204, 13},
      {"token of another selector, not revoked", R"({"token":")" + other + R"(","selector":")" + sel + R"("})", 500,
       10},
      {"token not a PAT", R"({"token":"abc","selector":")" + sel + R"("})", 200, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc.on("POST", "/rest/user/personal-access-tokens").json(c.answer);
    if (c.revokeStatus != 0) svc.on("DELETE", "/rest/user/personal-access-tokens/" + sel).status(c.revokeStatus);
    // The service outlives the rows, so only the difference belongs to this one. In the third row
    // the count goes from 1 to 2, which is one revocation.
    const std::size_t before = svc.requests("DELETE", "/rest/user/personal-access-tokens/" + sel).size();
    auto got = backend.CreatePAT(Context(), svc.url(), "jwt-1", "n", {"a"}, TimePoint{});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(kindOf(got.error())->exitCode(), c.exit);
    if (c.exit == 10) {
      EXPECT_EQ(got.error()->message(), "credential cleanup outcome is unknown; do not retry blindly");
    }
    auto revokes = svc.requests("DELETE", "/rest/user/personal-access-tokens/" + sel);
    EXPECT_EQ(revokes.size() - before, c.revokeStatus != 0 ? 1u : 0u);
    // The cleanup must use the session token, since the token in the answer is the very thing that
    // failed the check.
    if (!revokes.empty()) {
      EXPECT_EQ(revokes.back().header("Authorization"), "Bearer jwt-1");
    }
    svc.verify();
  }
}

TEST_F(HTTPBootstrapTest, LogoutSendsAnEmptyObjectAndNeedsOK) {
  svc.on("POST", "/rest/auth/logout").json(R"({"status":" ok "})");
  EXPECT_EQ(backend.LogoutJWT(Context(), svc.url(), "jwt-1"), nullptr);
  auto r = svc.requests("POST", "/rest/auth/logout");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body, "{}");
  EXPECT_EQ(r[0].header("Authorization"), "Bearer jwt-1");
  EXPECT_EQ(r[0].header("Content-Type"), "application/json");

  // A successful reply without the exact status is not taken as a logout: upper case, a missing
  // field and an empty body all end with 13.
  for (const char* answer : {R"({"status":"OK"})", R"({})", ""}) {
    SCOPED_TRACE(answer);
    svc.on("POST", "/rest/auth/logout").json(answer);
    EXPECT_EQ(kindOf(backend.LogoutJWT(Context(), svc.url(), "jwt-1"))->exitCode(), 13);
  }
}

TEST_F(HTTPBootstrapTest, RevokePATDeletesTheSelectorOnce) {
  svc.on("DELETE", "/rest/user/personal-access-tokens/Ab-_").status(204);
  EXPECT_EQ(backend.RevokePAT(Context(), svc.url(), "jwt-1", "Ab-_"), nullptr);
  // The slash in the selector must be escaped as %2F, or it would split the path into another
  // segment and miss this stub.
  svc.on("DELETE", "/rest/user/personal-access-tokens/a%2Fb").status(503);
  ErrorPtr err = backend.RevokePAT(Context(), svc.url(), "jwt-1", "a/b");
  EXPECT_EQ(kindOf(err)->code(), "RETRYABLE");
  // Two calls made two requests, so the 503 was reported as RETRYABLE without the backend trying
  // again itself.
  EXPECT_EQ(svc.requests().size(), 2u);
}

TEST_F(HTTPBootstrapTest, FailuresMapToTheLoginKinds) {
  struct Case {
    const char* name;
    int status;
    const char* retryAfter;  // nullptr: no header
    const char* body;
    const char* code;
    const char* message;  // nullptr: not checked
    int exit;
  };
  const char* kTotp = "too many wrong authenticator codes for this account; try again ";
  // The rows hold plain char pointers, so these strings must stay alive and unchanged until the
  // loop is over; a temporary's c_str() would dangle.
  const std::string totp = kTotp;
  const std::string in90 = totp + "in 2 minutes", in1 = totp + "in 1 second", in59 = totp + "in 59 seconds",
                    in60 = totp + "in 1 minute", in61 = totp + "in 2 minutes", later = totp + "later";
  const char* kTooMany = R"({"code":"TOO_MANY_TOTP_FAILURES","detail":"secret detail"})";
  // The 429 rows differ by body: only TOO_MANY_TOTP_FAILURES turns Retry-After into a wait text,
  // where 61 and 90 seconds both round up to 2 minutes, and a missing header gives "later". A
  // plain 429 ignores its header in the message. A 423 reads the same as an ordinary 403, and 503
  // is retryable while 500 is not.
  const Case cases[] = {
      {"totp 90", 429, "90", kTooMany, "TOO_MANY_TOTP_FAILURES", in90.c_str(), 8},
      {"totp 1", 429, "1", kTooMany, "TOO_MANY_TOTP_FAILURES", in1.c_str(), 8},
      {"totp 59", 429, "59", kTooMany, "TOO_MANY_TOTP_FAILURES", in59.c_str(), 8},
      {"totp 60", 429, "60", kTooMany, "TOO_MANY_TOTP_FAILURES", in60.c_str(), 8},
      {"totp 61", 429, "61", kTooMany, "TOO_MANY_TOTP_FAILURES", in61.c_str(), 8},
      {"totp without wait", 429, nullptr, kTooMany, "TOO_MANY_TOTP_FAILURES", later.c_str(), 8},
      {"plain 429", 429, "5", "", "RETRYABLE", "request may be retried", 8},
      {"email", 403, nullptr, R"({"code":"EMAIL_NOT_VERIFIED"})", "EMAIL_NOT_VERIFIED",
       "your email address is not verified yet; enter the 6-digit code we emailed you in the Vantrel dashboard "
       "(Billing or Profile), then log in again",
       4},
      {"403", 403, nullptr, R"({"detail":"wrong password for alice"})", "UNAUTHENTICATED", "authentication failed", 3},
      {"423 locked", 423, nullptr, "", "UNAUTHENTICATED", "authentication failed", 3},
      {"404", 404, nullptr, "", "INCOMPATIBLE_IDENTITY", nullptr, 13},
      {"409", 409, nullptr, "", "INCOMPATIBLE_IDENTITY", nullptr, 13},
      {"503", 503, nullptr, "", "RETRYABLE", nullptr, 8},
      {"500", 500, nullptr, "", "INCOMPATIBLE_IDENTITY", nullptr, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& stub = svc.on("POST", "/rest/auth/token").status(c.status).json(c.body);
    if (c.retryAfter != nullptr) stub.header("Retry-After", c.retryAfter);
    auto got = backend.Authenticate(Context(), svc.url(), "alice", "pw");
    ASSERT_FALSE(got.ok());
    const Error* e = kindOf(got.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->exitCode(), c.exit);
    if (c.message != nullptr) {
      EXPECT_EQ(e->message(), c.message);
    }
    // The server's detail text must not reach the user, even when its code was recognised.
    EXPECT_EQ(e->message().find("secret detail"), std::string::npos);
  }
}

TEST_F(HTTPBootstrapTest, TimedOutPOSTIsANetworkErrorMarkedAsSuch) {
  // A negative timeout makes the context expire before the call starts, so the request must not be
  // sent at all. That is why this case is a plain network error and the service records nothing.
  auto [expired, cancel] = Context().withTimeout(-1s);
  auto got = backend.Authenticate(expired, svc.url(), "alice", "pw");
  cancel();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error()->message(), "network error");
  EXPECT_TRUE(api::timedOut(got.error()));
  EXPECT_TRUE(svc.requests().empty());

  // Once sent, a POST whose answer never came has an unknown outcome.
  svc.on("POST", "/rest/auth/logout").delay(5s);
  // One second runs out well before the five-second delay, so the deadline strikes after the
  // request has gone out.
  auto [ctx, cancel2] = Context().withTimeout(1s);
  ErrorPtr late = backend.LogoutJWT(ctx, svc.url(), "jwt-1");
  cancel2();
  EXPECT_EQ(kindOf(late)->code(), "UNKNOWN_OUTCOME");
}

TEST_F(HTTPBootstrapTest, ASignInOrCodeCheckWithoutAnswerIsANetworkFailureACreatedTokenIsUnknown) {
  struct Case {
    const char* name;
    const char* path;
    bool silent;  // true: no answer before the deadline; false: the connection closes once read
    const char* code;
    bool timedOut;
  };
  // Losing the answer to a sign-in or code check is a NETWORK failure, and timedOut tells a passed
  // deadline from a lost connection. A lost answer to a token creation may leave a token behind,
  // so both of its rows are UNKNOWN_OUTCOME, and timedOut stays false even when the deadline was
  // the cause.
  const Case cases[] = {
      {"sign-in, deadline", "/rest/auth/token", true, "NETWORK", true},
      {"sign-in, connection lost", "/rest/auth/token", false, "NETWORK", false},
      {"code check, deadline", "/rest/auth/mfa", true, "NETWORK", true},
      {"code check, connection lost", "/rest/auth/mfa", false, "NETWORK", false},
      {"token creation, deadline", "/rest/user/personal-access-tokens", true, "UNKNOWN_OUTCOME", false},
      {"token creation, connection lost", "/rest/user/personal-access-tokens", false, "UNKNOWN_OUTCOME", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A service of its own for each row lets the final check ask for exactly one request; a hidden
    // second attempt would make it two.
    FakeService one;
    auto& stub = one.on("POST", c.path);
    if (c.silent) {
      stub.delay(5s);
    } else {
      stub.closeAfterRead();
    }
    // Silent rows need a deadline shorter than the 5s delay. The others get 10s, so that the
    // closed connection ends the call and not the clock.
    auto [ctx, cancel] = Context().withTimeout(c.silent ? 1s : 10s);
    ErrorPtr failed;
    const std::string path = c.path;
    if (path == "/rest/auth/token") {
      failed = backend.Authenticate(ctx, one.url(), "alice", "pw").error();
    } else if (path == "/rest/auth/mfa") {
      failed = backend.VerifyMFA(ctx, one.url(), "jwt-1", "123456");
    } else {
      failed =
          backend.CreatePAT(ctx, one.url(), "jwt-1", "cli", {"profile:read"}, TimePoint::clock::now() + 24h).error();
    }
    cancel();
    ASSERT_NE(kindOf(failed), nullptr);
    EXPECT_EQ(kindOf(failed)->code(), c.code);
    EXPECT_EQ(api::timedOut(failed), c.timedOut);
    EXPECT_EQ(one.requests().size(), 1u);
  }
}

TEST(HTTPBootstrapTextTest, FormattingNeverShowsTheClient) {
  HTTPBootstrapBackend backend;
  std::ostringstream printed;
  printed << backend;
  EXPECT_EQ(printed.str(), "HTTPBootstrapBackend");
  // No service is set up here: a plain http origin with this host name must give exit code 13, not
  // the network failure's code.
  EXPECT_EQ(kindOf(backend.LogoutJWT(Context(), "http://api.example.com", "t"))->exitCode(), 13);
}

TEST(FormatWaitTest, RoundsUpToSecondsThenMinutes) {
  EXPECT_EQ(formatWait(1ns), "1 second");
  EXPECT_EQ(formatWait(1s), "1 second");
  EXPECT_EQ(formatWait(1500ms), "2 seconds");
  EXPECT_EQ(formatWait(59s), "59 seconds");
  // Rounding up to whole seconds comes first: 59.001 s becomes 60 s, which is then written as one
  // minute. In the same way 61 s is more than one minute and becomes two.
  EXPECT_EQ(formatWait(59s + 1ms), "1 minute");
  EXPECT_EQ(formatWait(60s), "1 minute");
  EXPECT_EQ(formatWait(61s), "2 minutes");
  // Minutes are the largest unit, so an hour stays "60 minutes".
  EXPECT_EQ(formatWait(3600s), "60 minutes");
  // A negative wait stands for an unknown one and gives "later" instead of a duration.
  EXPECT_EQ(totpLimitError(-1s)->message(), "too many wrong authenticator codes for this account; try again later");
}

}  // namespace
}  // namespace vantrel::auth
