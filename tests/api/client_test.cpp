// Building a client, the request it sends and the ids it carries.
#include "api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "api/request_id.h"
#include "api/scope.h"
#include "client_fixture.h"

namespace vantrel::api::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NewClientTest, BaseUrlRules) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: accepted
  };
  const char* kRequired = "api: base URL is required";
  const char* kInvalid = "api: invalid base URL";
  const char* kHttps = "api: HTTPS is required except for loopback origins";
  const Case cases[] = {
      {"", kRequired},
      {" \t\n", kRequired},
      {"https://api.example.com", nullptr},
      {"HTTPS://api.example.com/base?q=1#f", nullptr},
      {"https://user:pw@api.example.com:8443", nullptr},
      {"http://localhost", nullptr},
      {"http://localhost:8080", nullptr},
      {"http://127.0.0.2", nullptr},
      {"http://127.255.0.1:9/x", nullptr},
      {"http://[::1]", nullptr},
      {"http://[::1]:8080", nullptr},
      {"http://[::ffff:127.0.0.1]:8080", nullptr},
      {"http://api.example.com", kHttps},
      {"http://LOCALHOST", kHttps},
      {"http://128.0.0.1", kHttps},
      {"http://127.0.0.1.example.com", kHttps},
      {"http://[::2]", kHttps},
      {"ftp://localhost", kHttps},
      {"api.example.com", kHttps},
      {"/rest", kHttps},
      {"mailto:ops@example.com", kInvalid},
      {"localhost:8080", kInvalid},
      {"127.0.0.1:8080", kInvalid},
      {"https:", kInvalid},
      {" https://api.example.com", kInvalid},
      {"https://api.example.com ", kInvalid},
      {"https://api example.com", kInvalid},
      {"https://api.example.com:port", kInvalid},
      {"http://[::1", kInvalid},
      {"https://api.example.com/%zz", kInvalid},
      {"https://api.example.com/\x01", kInvalid},
      {"https://us er@api.example.com", kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto client = newClient({.baseUrl = c.url});
    if (c.error == nullptr) {
      EXPECT_TRUE(client.ok()) << client.error()->message();
    } else {
      ASSERT_FALSE(client.ok());
      EXPECT_EQ(client.error()->message(), c.error);
      // A refused base URL carries no exit code of its own, unlike the errors of a call, where for
      // example an invalid path gives 2.
      EXPECT_FALSE(client.error()->exitCode().has_value());
    }
  }
}

// Lower-casing and sorting make the list independent of spelling and order. Duplicates stay in, so
// a header sent twice makes an exact comparison fail.
std::vector<std::string> headerNames(const RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    names.push_back(lower);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ClientHeadersTest, ReadSendsExactlyTheClientHeaders) {
  FakeService svc;
  svc.on("GET", "/rest/user/me").json(R"({"id":1})");
  auto client = clientFor(svc, {.token = "tok"});
  Output out;
  ASSERT_EQ(client.get(Context(), "/rest/user/me", &out), nullptr);
  ASSERT_TRUE(out.has_value());
  // The JSON number is read through its text, so the id 1 compares equal to "1".
  EXPECT_EQ(out->root().find("id").text(), "1");

  const auto r = svc.requests().at(0);
  // The list is exact: a header added by the client or by its HTTP library would fail here.
  // Content-Type is absent because a read has no body.
  EXPECT_THAT(headerNames(r), ElementsAre("accept", "authorization", "host", "user-agent", "x-request-id"));
  EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  EXPECT_EQ(r.header("Accept"), "application/json");
  // This is the default used when the options name no user agent; the next test sets its own.
  EXPECT_EQ(r.header("User-Agent"), "vantrel-cli");
  EXPECT_EQ(r.body, "");
}

TEST(ClientHeadersTest, BodyIsEscapedJsonWithItsContentType) {
  FakeService svc;
  svc.on("POST", "/rest/runner").status(201).json(R"({"ok":true})");
  auto client = clientFor(svc, {.token = "tok", .userAgent = "agent/2"});
  const json::Value body = {{"name", "a<b>&c"}, {"n", 1}};
  Output out;
  // The path has no leading slash here and still arrives as "/rest/runner", since it is resolved
  // against the root of the origin.
  ASSERT_EQ(client.post(Context(), "rest/runner", &body, &out), nullptr);

  const auto r = svc.requests().at(0);
  EXPECT_EQ(r.path, "/rest/runner");
  EXPECT_EQ(r.body, R"({"name":"a\u003cb\u003e\u0026c","n":1})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("User-Agent"), "agent/2");
  // With an Expect header some HTTP clients hold the body back until the server answers 100, which
  // would delay the write.
  EXPECT_FALSE(r.hasHeader("Expect"));
}

TEST(ClientHeadersTest, NoBodyMeansNoContentTypeAndNoTokenMeansNoAuthorization) {
  struct Case {
    const char* method;
    const char* path;
  };
  for (const Case& c : {Case{"POST", "/rest/auth/token"}, Case{"DELETE", "/rest/x/1"}, Case{"PUT", "/rest/y"}}) {
    SCOPED_TRACE(c.method);
    FakeService svc;
    svc.on(c.method, c.path).status(204);
    auto client = clientFor(svc);
    // A null body pointer means that no body is sent at all, which differs from an empty JSON
    // object. The 204 answer has no content either and still counts as success.
    ASSERT_EQ(client.doLimited(Context(), c.method, c.path, nullptr, nullptr, {}, 0, 1, 0), nullptr);
    const auto r = svc.requests().at(0);
    EXPECT_FALSE(r.hasHeader("Content-Type"));
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_EQ(r.body, "");
  }
}

TEST(ClientHeadersTest, ExtraHeadersAreCanonicalAndAddedAfterTheClientsOwn) {
  FakeService svc;
  svc.on("GET", "/x");
  auto client = clientFor(svc);
  // The names are given in lower case on purpose, and one has two values, each of which must
  // become a header line of its own.
  const HeaderMap extra = {{"x-multi-value", {"a", "b"}}, {"accept", {"text/plain"}}};
  ASSERT_EQ(client.doLimited(Context(), "GET", "/x", nullptr, nullptr, extra, 0, 1, 0), nullptr);
  const auto r = svc.requests().at(0);
  EXPECT_EQ(r.headerCount("X-Multi-Value"), 2u);
  // An extra header does not replace the client's own: both Accept values are sent, and the lookup
  // below finds the client's value first. The organization header behaves differently, as it
  // replaces an extra one.
  EXPECT_EQ(r.headerCount("Accept"), 2u);
  EXPECT_EQ(r.header("Accept"), "application/json");
}

TEST(ClientHeadersTest, IdempotencyKeyOnlyWhenGiven) {
  FakeService svc;
  svc.on("POST", "/rest/runner").times(2);
  auto client = clientFor(svc);
  const json::Value body = json::Value::object();
  ASSERT_EQ(client.postWithIdempotencyKey(Context(), "/rest/runner", &body, nullptr, "key-1"), nullptr);
  // An empty key is treated as no key, so the header is left out instead of being sent blank.
  ASSERT_EQ(client.postWithIdempotencyKey(Context(), "/rest/runner", &body, nullptr, ""), nullptr);
  const auto rs = svc.requests();
  EXPECT_EQ(rs.at(0).header("Idempotency-Key"), "key-1");
  EXPECT_FALSE(rs.at(1).hasHeader("Idempotency-Key"));
}

// A line break inside a value could end the header and start another, as in "tok\r\nX-Evil: 1".
// Each row puts one bad character in one place: the token, an extra header's value or name, or the
// organization id. The call must fail as a usage error before anything is sent.
TEST(ClientHeadersTest, ControlCharactersNeverReachAHeader) {
  struct Case {
    const char* name;
    // This is a std::string because one row holds a NUL: it is built with the explicit length 5,
    // where a plain C string would end after "tok".
    std::string token;
    HeaderMap extra;
    std::string orgId;
    const char* message;
  };
  const char* kToken = "token contains a control character";
  const char* kHeader = "invalid request header";
  const Case cases[] = {
      {"CR LF in token", "tok\r\nX-Evil: 1", {}, "", kToken},
      {"trailing LF in token", "tok\n", {}, "", kToken},
      {"NUL in token", std::string("tok\0x", 5), {}, "", kToken},
      {"tab in token", "tok\tx", {}, "", kToken},
      {"LF in extra value", "tok", {{"Idempotency-Key", {"k\nX-Evil: 1"}}}, "", kHeader},
      {"DEL in extra value", "tok", {{"X-A", {"a\x7f"}}}, "", kHeader},
      {"blank in header name", "tok", {{"Bad Name", {"v"}}}, "", kHeader},
      {"CR in organization id", "tok", {}, "4\r2", kHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;  // no stub: any request fails the test
    auto client = clientFor(svc, {.token = c.token});
    Context ctx;
    // An empty id leaves the context without an organization, so the scope takes part only in the
    // row that tests it.
    if (!c.orgId.empty()) ctx = withOrganization(ctx, std::make_shared<OrganizationScope>(c.orgId));
    // Even a bad token gets as far as a built client; the refusal comes from the call.
    auto status = client.doLimited(ctx, "POST", "/rest/x", nullptr, nullptr, c.extra, 0, 1, 0);
    auto err = apiError(status);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->type, "usage");
    EXPECT_EQ(err->code, "INVALID_HEADER");
    EXPECT_EQ(err->message(), c.message);
    EXPECT_EQ(err->exitCode(), 2);
    // The comparison is by address: requestRefused must return the very error object that apiError
    // finds in the status.
    EXPECT_EQ(requestRefused(status), err.get()) << "the refusal is recognisable as the caller's";
    EXPECT_THAT(svc.requests(), IsEmpty());
  }
  // An answer of the service is never a refusal, whatever it says.
  FakeService svc;
  // The answer repeats the code the client uses for its own refusals, so a check that looked at
  // the code alone would take it for one.
  svc.on("GET", "/rest/x").status(400).json(R"({"code":"INVALID_HEADER","detail":"bad header"})");
  auto client = clientFor(svc);
  Status answered = client.get(Context(), "/rest/x", nullptr);
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(requestRefused(answered), nullptr);
}

// A path is resolved as a relative reference and must stay on the base's origin. Dot segments are
// removed, so "/a/./b/../c" becomes "/a/c", and surplus ".." stops at the root. A blank is escaped
// while an existing escape such as %41 is kept. Whatever names a scheme or a host is refused, and
// "a:b" counts as having the scheme a.
TEST(ClientPathTest, PathsResolveAgainstTheOriginOnly) {
  struct Case {
    const char* path;
    const char* sentPath;  // nullptr: refused
    const char* sentQuery;
  };
  const Case cases[] = {
      {"rest/runner", "/rest/runner", ""},
      {"/rest/runner?page=2&q=a+b", "/rest/runner", "page=2&q=a+b"},
      {"", "/", ""},
      {"?x=1", "/", "x=1"},
      {"/a/./b/../c", "/a/c", ""},
      {"/../../etc", "/etc", ""},
      {"/a b", "/a%20b", ""},
      {"/rest/%41", "/rest/%41", ""},
      {"https://evil.example/x", nullptr, ""},
      {"//evil.example/x", nullptr, ""},
      {"mailto:x", nullptr, ""},
      {"/bad%zz", nullptr, ""},
      {"a:b", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FakeService svc;
    // Refused rows get no stub, so a request that went out in spite of the refusal would fail the
    // test as unscripted.
    if (c.sentPath != nullptr) svc.on("GET", c.sentPath);
    // The base's own path is replaced by the request path.
    auto client = clientFor(svc, {.baseUrl = svc.url() + "/base/"});
    auto status = client.getOnce(Context(), c.path, nullptr);
    if (c.sentPath == nullptr) {
      auto err = apiError(status);
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code, "INVALID_URL");
      EXPECT_EQ(err->message(), "invalid request path");
      EXPECT_EQ(err->exitCode(), 2);
      // A refused path records no request, so the query check below would have nothing to read.
      continue;
    }
    ASSERT_EQ(status, nullptr);
    EXPECT_EQ(svc.requests().at(0).query, c.sentQuery);
  }
}

TEST(RequestIdTest, OneIdPerCallSharedByItsAttempts) {
  FakeService svc;
  // The zero delay makes the retry immediate, as this client is built without a recorder for its
  // sleeps.
  svc.on("GET", "/a").status(503).header("Retry-After", "0");
  svc.on("GET", "/a").times(2);
  auto client = clientFor(svc);
  ASSERT_EQ(client.get(Context(), "/a", nullptr), nullptr);
  ASSERT_EQ(client.get(Context(), "/a", nullptr), nullptr);
  const auto rs = svc.requests();
  // The first call makes two requests and the second makes one. The count is asserted first
  // because the code below indexes the list without a check.
  ASSERT_EQ(rs.size(), 3u);
  // The 32 hex digits are 16 bytes at two digits each, the size of the array that requestIdFrom
  // takes.
  const std::regex form("req_[0-9a-f]{32}");
  const std::string first = rs[0].header("X-Request-ID").value_or("");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_EQ(rs[1].header("X-Request-ID"), first);
  EXPECT_NE(rs[2].header("X-Request-ID"), first);
}

TEST(RequestIdTest, TheCommandsIdGoesOnEveryAttemptOfEveryCall) {
  FakeService svc;
  svc.on("GET", "/a").status(429).header("Retry-After", "0");
  svc.on("GET", "/a").times(2);
  // The generator returns a recognisable value, so a client that preferred it to the id in the
  // context would send "unused" and fail.
  auto client = clientFor(svc, {.newRequestId = [] { return std::string("unused"); }});
  const Context ctx = withRequestId(Context(), "cmd-id-1");
  ASSERT_EQ(client.get(ctx, "/a", nullptr), nullptr);
  ASSERT_EQ(client.get(ctx, "/a", nullptr), nullptr);
  // The two stubs must answer three times in total or the fake service fails the test, so this
  // loop cannot pass on an empty list.
  for (const auto& r : svc.requests()) EXPECT_EQ(r.header("X-Request-ID"), "cmd-id-1");
}

TEST(RequestIdTest, RandomBytesOrTheTime) {
  std::array<unsigned char, 16> bytes{};
  // Multiples of 17 give bytes with two equal hex digits, from 00 to ff (15 * 17 = 255). A dropped
  // leading zero or a swapped byte would show in the result.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17);
  const auto t = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1700000000123456789));
  EXPECT_EQ(requestIdFrom(bytes, t), "req_00112233445566778899aabbccddeeff");
  // Without random bytes the id is the time in nanoseconds since the epoch, written in decimal, so
  // it does not have the 32-digit form.
  EXPECT_EQ(requestIdFrom(std::nullopt, t), "req_1700000000123456789");
}

TEST(ClientScopeTest, OrganizationHeaderReplacesAnyOtherValue) {
  FakeService svc;
  svc.on("GET", "/rest/runner").times(3);
  auto client = clientFor(svc);
  const HeaderMap extra = {{"X-Organization-Id", {"9"}}};
  auto scoped = withOrganization(Context(), std::make_shared<OrganizationScope>("42", "Acme", "owner"));
  // A scope may exist with an empty id; it then sends no header, just like a context without a
  // scope.
  auto unchecked = withOrganization(Context(), std::make_shared<OrganizationScope>(""));
  ASSERT_EQ(client.doLimited(scoped, "GET", "/rest/runner", nullptr, nullptr, extra, 0, 1, 0), nullptr);
  // This call follows the scoped one on the same client and must carry no organization, which
  // shows that the id belongs to the context and is not kept by the client.
  ASSERT_EQ(client.get(Context(), "/rest/runner", nullptr), nullptr);
  ASSERT_EQ(client.get(unchecked, "/rest/runner", nullptr), nullptr);
  const auto rs = svc.requests();
  EXPECT_EQ(rs[0].headerCount("X-Organization-Id"), 1u);
  EXPECT_EQ(rs[0].header("X-Organization-Id"), "42");
  EXPECT_FALSE(rs[1].hasHeader("X-Organization-Id"));
  EXPECT_FALSE(rs[2].hasHeader("X-Organization-Id"));
}

// A refusal is recorded only when status and code agree: 403 with the permission code, or 404 with
// the not-found code. The permission code on a 404 sets neither flag, although the error itself
// still carries that code.
TEST(ClientScopeTest, RefusalsOfTheOrganizationAreRecorded) {
  struct Case {
    const char* name;
    int status;
    const char* code;
    bool permissionDenied;
    bool notFound;
  };
  const Case cases[] = {
      {"permission denied", 403, "ORGANIZATION_PERMISSION_DENIED", true, false},
      {"not found", 404, "ORGANIZATION_NOT_FOUND", false, true},
      {"permission code on a 404", 404, "ORGANIZATION_PERMISSION_DENIED", false, false},
      {"other 403", 403, "FORBIDDEN", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.on("GET", "/rest/runner").status(c.status).json(std::string(R"({"code":")") + c.code + R"(","detail":"no"})");
    // The test shares ownership of the scope with the context, so it can read the flags the call
    // has set.
    auto scope = std::make_shared<OrganizationScope>("42");
    auto client = clientFor(svc);
    auto status = client.getOnce(withOrganization(Context(), scope), "/rest/runner", nullptr);
    ASSERT_NE(apiError(status), nullptr);
    EXPECT_EQ(apiError(status)->code, c.code);
    EXPECT_EQ(scope->permissionDenied(), c.permissionDenied);
    EXPECT_EQ(scope->notFound(), c.notFound);
  }
}

// Secrets come from three places: the client's token, the secrets in its options and the command's
// list in the context. The answer puts all of them in both title and detail, so that each text can
// be checked.
TEST(ClientRedactionTest, AnErrorAnswerHidesEverySecretTheCommandHasRead) {
  FakeService svc;
  svc.on("GET", "/rest/runner/7/scaling-policy")
      .status(400)
      .json(R"({"title":"tok-1 burst-2 body-3 later-4","detail":"tok-1 burst-2 body-3 later-4"})");
  auto secrets = std::make_shared<CommandSecrets>();
  secrets->add("burst-2");  // read by the command, not sent by this call
  auto client = clientFor(svc, {.token = "tok-1", .secrets = {"body-3"}});
  const Context ctx = Context().withSecrets(secrets);
  auto status = client.getOnce(ctx, "/rest/runner/7/scaling-policy", nullptr);
  // The error keeps the secrets known when it was made. A later addition does not change it, so
  // "later-4" stays readable below.
  secrets->add("later-4");  // too late for this error
  auto err = apiError(status);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "[redacted] [redacted] [redacted] later-4");
  EXPECT_EQ(err->safeDetail(), "[redacted] [redacted] [redacted] later-4");
}

}  // namespace
}  // namespace vantrel::api::testing
