/*
 * Drives token reading, origin normalizing, verify-error mapping and the complete login with
 * in-memory fakes. The first three are checked alone, row by row from tables; the login fixture
 * then runs the whole path, with text entering through a string reader. The fake verifier and the
 * fake store write to one shared log, which is how the tests prove that verification comes before
 * storing and that bad input reaches neither. Expected values include message texts, codes and
 * exit codes, so rewording an error breaks a test here.
 */
#include "auth/token_import.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "auth/error.h"
#include "support/fake_auth.h"

namespace vantrel::auth {
namespace {

using vantrel::testing::FakeVerifier;
using vantrel::testing::MemoryStore;

// Null when the chain holds no auth error. Tests that check a field at once go through this
// pointer, so a new case has to fail with an auth error or assert on the pointer first.
const Error* authError(const ErrorPtr& err) { return findInChain<Error>(err); }

// A reader that fails after handing out its text.
class FailingReader final : public io::Reader {
 public:
  // Fails on the first call and leaves the buffer alone, so readToken meets a read error and not
  // an early end of input.
  Result<std::size_t> read(char*, std::size_t) override { return makeError("read failed"); }
};

// One trailing LF or CRLF comes off, and what remains must be non-empty valid UTF-8 with no CR or
// LF in it. So "abc\n\n" still holds a line feed after the removal and is refused, while spaces
// and tabs count as part of the token.
TEST(ReadTokenTest, OneLineWithinTheLimit) {
  // The size limit counts the line ending too: a token of exactly this length passes, but the same
  // token plus "\n" is one byte over and is refused for size. The string has to outlive the table,
  // because one row keeps its c_str().
  const std::string limit(kMaxTokenBytes, 'x');
  struct Case {
    const char* name;
    std::string input;
    const char* want;  // nullptr: refused with `error`
    const char* error;
  };
  const char* kLine = "token must be a single non-empty line";
  // The \xff literal is split because a hex escape takes in all hex digits that follow, and the
  // next letter, c, is one of them. The bytes ed a0 80 would decode to U+D800, a surrogate, which
  // UTF-8 does not allow.
  const Case cases[] = {
      {"CRLF removed", "abc\r\n", "abc", nullptr},
      {"LF removed", "abc\n", "abc", nullptr},
      {"no line ending", "abc", "abc", nullptr},
      {"spaces and tabs kept", " \tabc \n", " \tabc ", nullptr},
      {"two line feeds", "abc\n\n", nullptr, kLine},
      {"lone carriage return", "abc\r", nullptr, kLine},
      {"inner line feed", "a\nb", nullptr, kLine},
      {"empty", "", nullptr, kLine},
      {"only a line feed", "\n", nullptr, kLine},
      {"not UTF-8",
       "ab\xff"
       "c\n",
       nullptr, kLine},
      {"surrogate encoded", "ab\xed\xa0\x80\n", nullptr, kLine},
      {"UTF-8 kept", "\xc3\xa9t\xc3\xa9\n", "\xc3\xa9t\xc3\xa9", nullptr},
      {"8192 bytes", limit, limit.c_str(), nullptr},
      {"8192 bytes and a line feed", limit + "\n", nullptr, "token exceeds maximum size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringReader in(c.input);
    auto got = readToken(in);
    if (c.want != nullptr) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error()->message(), c.error);
      // Both kinds of refusal, size and form, leave with the usage exit code.
      EXPECT_EQ(got.error()->exitCode(), 2);
    }
  }
  // The reader's own text, "read failed", is replaced by a fixed message.
  FailingReader broken;
  EXPECT_EQ(readToken(broken).error()->message(), "token could not be read");
}

// Accepted origins come back in one canonical form: trimmed, lower case and without the scheme's
// default port, so :443 goes but :8443 stays. Plain HTTP passes for loopback hosts, and the host
// is compared whole: localhost.example.com merely starts like one and is refused.
TEST(NormalizeOriginTest, RefusesPathsAndPlainHTTPBeyondLoopback) {
  struct Case {
    const char* origin;
    const char* want;  // the origin, or the usage message
    bool ok;
  };
  // A lone trailing slash already counts as a path. Blank input is trimmed first and so reported
  // as missing, not invalid. Port 65536 is one above the largest possible port.
  const Case cases[] = {
      {"HTTPS://API.Example.COM:443", "https://api.example.com", true},
      {"  https://api.example.com:8443  ", "https://api.example.com:8443", true},
      {"http://localhost:80", "http://localhost", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
      {"http://[::1]", "http://[::1]", true},
      {"http://[::ffff:127.0.0.1]:9", "http://[::ffff:127.0.0.1]:9", true},
      {"http://api.example.com", "HTTPS origin is required", false},
      {"http://localhost.example.com", "HTTPS origin is required", false},
      {"https://api.example.com/", "origin must not include a path", false},
      {"https://api.example.com/v1", "origin must not include a path", false},
      {"https://user@api.example.com", "origin must not include userinfo", false},
      {"https://api.example.com?x=1", "origin must not include query or fragment", false},
      {"https://api.example.com#top", "origin must not include query or fragment", false},
      {"   ", "origin is required", false},
      {"api.example.com", "origin is invalid", false},
      {"ftp://api.example.com", "origin is invalid", false},
      {"mailto:ops@example.com", "origin is invalid", false},
      {"http://127.0.0.1:65536", "origin is invalid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto got = normalizeOrigin(c.origin);
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      ASSERT_NE(authError(got.error()), nullptr);
      EXPECT_EQ(authError(got.error())->code(), "USAGE");
      EXPECT_EQ(got.error()->message(), c.want);
    }
  }
}

// The exit code of the incoming error picks the result. Codes 2, 3, 12 and 13 keep their own kind,
// 8 and 9 both become VERIFY_FAILED but keep their number, and an error without a code counts as
// unauthenticated. The time-out mark survives on the network error; the store row goes in marked
// and comes out unmarked.
TEST(MapVerifyErrorTest, ByExitCodeKeepingTheTimeOut) {
  struct Case {
    const char* name;
    ErrorPtr in;
    const char* type;
    const char* code;
    int exit;
    bool timedOut;
  };
  const Case cases[] = {
      {"no exit code", makeError("boom"), "authentication", "UNAUTHENTICATED", 3, false},
      {"usage", usageError("x"), "usage", "USAGE", 2, false},
      {"authentication", authenticationError(), "authentication", "UNAUTHENTICATED", 3, false},
      {"store", api::markTimedOut(storeError()), "store", "CREDENTIAL_STORE", 12, false},
      {"compatibility", compatibilityError(), "compatibility", "INCOMPATIBLE_IDENTITY", 13, false},
      {"retryable", retryableError(), "verify", "VERIFY_FAILED", 8, false},
      {"timed out", api::markTimedOut(networkError()), "verify", "VERIFY_FAILED", 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorPtr got = mapVerifyError(c.in);
    const Error* e = authError(got);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), c.type);
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->exitCode(), c.exit);
    EXPECT_EQ(api::timedOut(got), c.timedOut);
  }
  // Texts are fixed by kind: the "x" given to usageError does not show in the mapped message.
  EXPECT_EQ(mapVerifyError(retryableError())->message(), "verification failed");
  EXPECT_EQ(mapVerifyError(usageError("x"))->message(), "invalid login input");
}

class LoginTest : public ::testing::Test {
 protected:
  // The defaults have an upper-case scheme and a padded profile, so a test that leaves them out
  // also runs the normalizing and trimming.
  Result<LoginResult> login(const std::string& input, const std::string& origin = "HTTPS://api.example.com",
                            const std::string& profile = " prod ") {
    io::StringReader in(input);
    return Login(Context(), &in, origin, profile, &store, &verifier);
  }

  MemoryStore store;
  // Must stay below store: members are initialized in declaration order, and this one takes its
  // log from store.
  FakeVerifier verifier{store.log};
};

// " tok \r\n" loses only its CRLF, so " tok " with both spaces is what gets verified and stored.
// The profile, in contrast, is trimmed, and the store key joins the normalized origin and that
// profile with a bar.
TEST_F(LoginTest, VerifiesThenStoresTheTokenAsReadUnderTheTrimmedProfile) {
  auto got = login(" tok \r\n");
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(got->Profile, "prod");
  EXPECT_EQ(got->Origin, "https://api.example.com");
  EXPECT_EQ(got->Identity.ID, "42");
  EXPECT_FALSE(got->PreviousRevocationUnconfirmed);
  EXPECT_FALSE(got->SessionLogoutUnconfirmed);
  EXPECT_EQ(verifier.tokens, std::vector<std::string>{" tok "});
  EXPECT_EQ(store.items, (std::map<std::string, std::string>{{"https://api.example.com|prod", " tok "}}));
  EXPECT_EQ(*store.log,
            (std::vector<std::string>{"verify https://api.example.com", "store.set https://api.example.com|prod"}));
}

TEST_F(LoginTest, NothingIsStoredUnlessVerified) {
  verifier.error = api::markTimedOut(networkError());
  auto got = login("tok\n");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(authError(got.error())->code(), "VERIFY_FAILED");
  EXPECT_TRUE(api::timedOut(got.error()));
  EXPECT_TRUE(store.items.empty());

  // Clears the first failure so that the second login gets past verification and fails in the
  // store instead. The caller then sees the generic store message, not "disk full".
  verifier.error = nullptr;
  store.setError = makeError("disk full");
  got = login("tok\n");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error()->message(), "credential store failed");
  EXPECT_EQ(got.error()->exitCode(), 12);
}

// Each row also breaks a check that comes later, so the message shows which one ran first: all
// three have an empty token, and the first has a bad origin as well. The order is profile, origin,
// token.
TEST_F(LoginTest, ChecksInOrderBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::string input;
    const char* origin;
    const char* profile;
    const char* message;
  };
  const Case cases[] = {
      {"profile before origin and token", "", "ftp://x", "  ", "profile is required"},
      {"origin before token", "", "https://api.example.com/v1", "prod", "origin must not include a path"},
      {"token", "", "https://api.example.com", "prod", "token must be a single non-empty line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = login(c.input, c.origin, c.profile);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error()->message(), c.message);
  }
  // The other arguments are valid here, so the missing verifier or reader alone causes the
  // refusal.
  io::StringReader in("tok");
  EXPECT_EQ(Login(Context(), &in, "https://a.example", "p", &store, nullptr).error()->message(),
            "login input is incomplete");
  EXPECT_EQ(Login(Context(), nullptr, "https://a.example", "p", &store, &verifier).error()->message(),
            "login input is incomplete");
  // One log covers all five failed logins above: none of them reached the verifier or the store.
  EXPECT_TRUE(store.log->empty());
}

}  // namespace
}  // namespace vantrel::auth
