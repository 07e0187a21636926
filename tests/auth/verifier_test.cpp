/*
 * Tests how a user identity is fetched and accepted, in two layers. The decoding tests pass JSON
 * text straight to safeIdentityFromWire and need no network; the verifier tests send real requests
 * to a scripted service or to a port that refuses connections. Both start from validAnswer(),
 * which many tests alter in one place to isolate a single rule. Bad content in any field gives the
 * same incompatible-identity error, while connection failures and time-outs become network errors.
 */
#include "auth/verifier.h"

#include <gtest/gtest.h>

#include <chrono>

#include "api/error.h"
#include "auth/error.h"
#include "platform/json.h"
#include "support/fake_service.h"

namespace vantrel::auth {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;
using vantrel::testing::RefusingPort;

// 22 characters, the one length the selector rule accepts, including both permitted marks, - and
// _. It has to equal the selector written out in validAnswer().
constexpr const char* kSelector = "AbCdEfGhIjKlMnOpQr-_09";

// Valid, but in need of tidying: leading zeros in the id, padded names and scopes, a repeated
// scope, an expiry with an offset, and an unknown member that must be ignored. Each call parses a
// new value, so a test can edit its copy freely.
json::Value validAnswer() {
  return json::parse(R"({"id":"0042","username":" alice ","givenName":"Alice","familyName":" Liddell",
      "credential":{"type":"personal_access_token","selector":"AbCdEfGhIjKlMnOpQr-_09",
                    "scopes":[" runners:read ","profile:read","runners:read"],
                    "expiresAt":"2026-01-01T00:00:00+02:00"},"extra":true})")
      .value();
}

// A parse failure is recorded but does not stop the function, and the document is used right after
// it. Callers therefore pass well-formed JSON, even when its content is meant to be refused.
Result<SafeIdentity> decode(const std::string& text) {
  auto doc = json::Document::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return safeIdentityFromWire(doc->root());
}

// An ASSERT in here returns from this helper only, so the calling test carries on after a failure.
// The message is the same whatever the cause, which means a test cannot tell from the error which
// rule was broken.
void expectIncompatible(const ErrorPtr& err) {
  ASSERT_NE(err, nullptr);
  const auto* e = findInChain<Error>(err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), "INCOMPATIBLE_IDENTITY");
  EXPECT_EQ(e->message(), "user identity is incompatible");
  EXPECT_EQ(e->exitCode(), 13);
}

// The id "0042" becomes "42", and midnight on 1 January at +02:00 becomes 22:00 UTC on the day
// before.
TEST(SafeIdentityFromWireTest, TrimsNamesAndScopesAndHoldsTheExpiryInUTC) {
  auto got = decode(json::encode(validAnswer()));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->ID, "42");
  EXPECT_EQ(got->Username, "alice");
  EXPECT_EQ(got->GivenName, "Alice");
  EXPECT_EQ(got->FamilyName, "Liddell");
  EXPECT_EQ(got->Credential.Type, "personal_access_token");
  EXPECT_EQ(got->Credential.Selector, kSelector);
  // Scopes are trimmed but neither sorted nor made unique: the repeated one stays in third place.
  EXPECT_EQ(got->Credential.Scopes, (std::vector<std::string>{"runners:read", "profile:read", "runners:read"}));
  EXPECT_EQ(got->Credential.ExpiresAt, *platform::parseRFC3339("2025-12-31T22:00:00Z"));
}

// An id may be a JSON string or number, but it has to be plain digits, above zero and within a
// signed 64-bit integer: 9223372036854775807 passes and one more fails. 1e3 and 4.0 are refused
// for their form although their values are whole numbers. Unlike the names, an id with a leading
// space is not trimmed.
TEST(SafeIdentityFromWireTest, UserIdForms) {
  struct Case {
    const char* id;    // the raw JSON of the id member; nullptr leaves it out
    const char* want;  // nullptr: incompatible
  };
  const Case cases[] = {
      {R"("0042")", "42"},
      {"42", "42"},
      {R"("9223372036854775807")", "9223372036854775807"},
      {"0", nullptr},
      {"-5", nullptr},
      {R"("4.0")", nullptr},
      {"1e3", nullptr},
      {"4.0", nullptr},
      {R"(" 42")", nullptr},
      {R"("+42")", nullptr},
      {R"("")", nullptr},
      {"null", nullptr},
      {"true", nullptr},
      {"[42]", nullptr},
      {nullptr, nullptr},
      {"9223372036854775808", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "missing");
    json::Value answer = validAnswer();
    answer.erase("id");
    std::string text = json::encode(answer);
    // Splices the id in as raw text, so that a form such as 1e3 reaches the decoder as written
    // instead of being re-encoded from a parsed number. substr(1) drops the opening brace: {"a":1}
    // with id 42 turns into {"id":42,"a":1}. The rest must have at least one member, or the comma
    // would be left hanging.
    if (c.id != nullptr) text = "{\"id\":" + std::string(c.id) + "," + text.substr(1);
    auto got = decode(text);
    if (c.want != nullptr) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got->ID, c.want);
    } else {
      expectIncompatible(got.error());
    }
  }
}

// Each row changes one member of a valid answer, so a failure points at the rule for that member.
TEST(SafeIdentityFromWireTest, EveryRuleFailsTheWholeIdentity) {
  struct Case {
    const char* name;
    const char* pointer;  // JSON pointer of the member changed
    const char* value;    // its new raw JSON; nullptr removes it
    bool ok;
  };
  const Case cases[] = {
      {"username missing", "/username", nullptr, false},
      {"given name blank", "/givenName", R"("  ")", false},
      {"family name empty", "/familyName", R"("")", false},
      {"username null", "/username", "null", false},
      {"username wrong type", "/username", "7", false},
      {"credential missing", "/credential", nullptr, false},
      {"credential wrong type", "/credential", R"("pat")", false},
      {"type with a leading space", "/credential/type", R"(" personal_access_token")", false},
      {"type other", "/credential/type", R"("session")", false},
      {"selector of 21", "/credential/selector", R"("AbCdEfGhIjKlMnOpQr-_0")", false},
      {"selector of 23", "/credential/selector", R"("AbCdEfGhIjKlMnOpQr-_090")", false},
      {"selector with =", "/credential/selector", R"("AbCdEfGhIjKlMnOpQr-_0=")", false},
      {"selector with +", "/credential/selector", R"("AbCdEfGhIjKlMnOpQr-_0+")", false},
      {"selector with /", "/credential/selector", R"("AbCdEfGhIjKlMnOpQr-_0/")", false},
      {"no scopes", "/credential/scopes", "[]", false},
      {"scopes null", "/credential/scopes", "null", false},
      {"scopes missing", "/credential/scopes", nullptr, false},
      {"scope with an inner space", "/credential/scopes", R"(["runners read"])", false},
      {"scope blank", "/credential/scopes", R"(["  "])", false},
      {"scope not a string", "/credential/scopes", "[1]", false},
      {"unicode letters and digits", "/credential/scopes", R"(["r\u00e9gion:\u0663"])", true},
      {"zero instant", "/credential/expiresAt", R"("0001-01-01T00:00:00Z")", false},
      {"past expiry", "/credential/expiresAt", R"("2001-01-01T00:00:00Z")", true},
      {"expiry trimmed", "/credential/expiresAt", R"(" 2030-01-01T00:00:00.25Z ")", true},
      {"expiry not a time", "/credential/expiresAt", R"("tomorrow")", false},
      {"expiry missing", "/credential/expiresAt", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value answer = validAnswer();
    const auto pointer = json::Value::json_pointer(c.pointer);
    // A null pointer removes the member, while the text "null" sets it to JSON null; both have to
    // be refused.
    if (c.value == nullptr) {
      // Removal goes through the parent object: for /credential/type that is /credential, from
      // which "type" is erased. For /username the parent pointer is empty and means the whole
      // document.
      answer[pointer.parent_pointer()].erase(pointer.back());
    } else {
      answer[pointer] = json::parse(c.value).value();
    }
    auto got = decode(json::encode(answer));
    if (c.ok) {
      EXPECT_TRUE(got.ok());
    } else {
      expectIncompatible(got.error());
    }
  }
}

TEST(SafeIdentityFromWireTest, KeysMatchWithoutRegardToCase) {
  auto got = decode(R"({"ID":7,"UserName":"a","GIVENNAME":"b","familyname":"c","Credential":{
      "TYPE":"personal_access_token","Selector":"AbCdEfGhIjKlMnOpQr-_09","SCOPES":["x"],
      "expiresat":"2030-01-01T00:00:00Z"}})");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->ID, "7");
  EXPECT_EQ(got->Credential.Scopes, std::vector<std::string>{"x"});
  // Valid JSON that is not an object gets the same error as a bad field.
  expectIncompatible(decode("[]").error());
  expectIncompatible(decode("null").error());
}

// Letters and digits include those outside ASCII, and the permitted marks are colon, hyphen, dot
// and underscore. The bytes have to be valid UTF-8 as well, so a stray ff fails. So does c0 a1,
// which spreads the value 0x21 over two bytes where UTF-8 demands one.
TEST(ValidScopeTest, LettersDigitsAndFourMarks) {
  EXPECT_TRUE(validScope("runners:read"));
  EXPECT_TRUE(validScope("providers:ssh-keys:read"));
  EXPECT_TRUE(validScope("a.b_c"));
  EXPECT_TRUE(validScope("\xc3\xa9t\xc3\xa9"));
  EXPECT_FALSE(validScope(""));
  EXPECT_FALSE(validScope("runners read"));
  EXPECT_FALSE(validScope("runners/read"));
  EXPECT_FALSE(validScope("runners\xff"));
  EXPECT_FALSE(validScope("\xc0\xa1"));  // an overlong "!"
}

// The text forms give the selector's length and the number of scopes in place of their contents,
// so an identity can be printed without revealing the selector.
TEST(IdentityTextTest, NeverShowsTheSelector) {
  SafeIdentity id;
  id.ID = "42";
  id.Username = "alice";
  id.GivenName = "Alice";
  id.FamilyName = "Liddell";
  id.Credential = {"personal_access_token", kSelector, {"a", "b", "c"}, platform::UtcTime{1, 0}};
  EXPECT_EQ(id.Credential.toString(), "type=personal_access_token selector_len=22 scopes=3");
  EXPECT_EQ(id.toString(),
            "id=42 username=alice given=Alice family=Liddell credential=type=personal_access_token "
            "selector_len=22 scopes=3");
  // Streaming is a separate way to print an identity, so it is checked apart from toString().
  std::ostringstream printed;
  printed << id;
  EXPECT_EQ(printed.str().find(kSelector), std::string::npos);
}

class UserMeVerifierTest : public ::testing::Test {
 protected:
  // The token is fixed so that tests can look for it in the request header and prove it absent
  // from error messages.
  Result<SafeIdentity> verify(const Context& ctx = Context()) { return verifier.Verify(ctx, svc.url(), "tok-123"); }

  FakeService svc;
  UserMeVerifier verifier;
};

TEST_F(UserMeVerifierTest, SendsOneGETWithTheToken) {
  svc.on("GET", "/rest/user/me").json(json::encode(validAnswer()));
  auto got = verify();
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(got->ID, "42");
  auto requests = svc.requests();
  // Stops the test unless exactly one request came in; the lines below index the first.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

// Statuses 429 and 503 are tried three times before they count as retryable, while 500 is asked
// once and reported as incompatible. Of the refusals, 401 alone means unauthenticated; 403 is
// treated like 404. A 200 does not help if the body is no JSON.
TEST_F(UserMeVerifierTest, FailuresMapToTheAuthKinds) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    int times;  // answers scripted (three for a retried status)
    const char* code;
  };
  const Case cases[] = {
      {"401", 401, R"({"detail":"token tok-123 expired"})", 1, "UNAUTHENTICATED"},
      {"403 is incompatible", 403, "", 1, "INCOMPATIBLE_IDENTITY"},
      {"404", 404, "", 1, "INCOMPATIBLE_IDENTITY"},
      {"429 three times", 429, "", 3, "RETRYABLE"},
      {"503 three times", 503, "", 3, "RETRYABLE"},
      {"500", 500, "", 1, "INCOMPATIBLE_IDENTITY"},
      {"not JSON", 200, "<html>", 1, "INCOMPATIBLE_IDENTITY"},
      {"empty body", 200, "", 1, "INCOMPATIBLE_IDENTITY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A Retry-After of 0 keeps the retried rows from slowing the test between attempts.
    svc.on("GET", "/rest/user/me").status(c.status).header("Retry-After", "0").body(c.body).times(c.times);
    auto got = verify();
    ASSERT_FALSE(got.ok());
    const auto* e = findInChain<Error>(got.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), c.code);
    // The body of the 401 row repeats the token, so this proves that the server's detail is not
    // copied into the message.
    EXPECT_EQ(e->message().find("tok-123"), std::string::npos);
    EXPECT_FALSE(api::timedOut(got.error()));
    // Called inside the loop, while the trace still names the row at fault.
    svc.verify();
  }
}

// Both failures share the message and exit code 9; the time-out mark is what tells them apart.
TEST(UserMeVerifierNetworkTest, ConnectionFailureAndTimeOutAreNetworkErrors) {
  UserMeVerifier verifier;
  RefusingPort refused;
  auto down = verifier.Verify(Context(), refused.url(), "t");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error()->message(), "network error");
  EXPECT_EQ(down.error()->exitCode(), 9);
  EXPECT_FALSE(api::timedOut(down.error()));

  FakeService svc;
  // The answer is held back for five seconds but the context ends after one, so the deadline wins.
  svc.on("GET", "/rest/user/me").delay(5s);
  auto [ctx, cancel] = Context().withTimeout(1s);
  auto late = verifier.Verify(ctx, svc.url(), "t");
  // Comes before the assertions because a failing ASSERT returns at once and would skip it.
  cancel();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error()->message(), "network error");
  EXPECT_EQ(firstWithExitCode(late.error())->exitCode(), 9);
  EXPECT_TRUE(api::timedOut(late.error()));
}

// Plain HTTP to a host beyond loopback is refused here too, but as an incompatible identity and
// not as a usage error. An error with no API error in its chain falls back to the same kind.
TEST(UserMeVerifierNetworkTest, RefusedOriginIsIncompatible) {
  UserMeVerifier verifier;
  expectIncompatible(verifier.Verify(Context(), "http://api.example.com", "t").error());
  expectIncompatible(mapUserMeAPIError(makeError("not an API error")));
}

}  // namespace
}  // namespace vantrel::auth
