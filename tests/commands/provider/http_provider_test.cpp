/*
 * Checks how SSH keys and saved credentials of Hetzner and DigitalOcean are read from the service,
 * and how failures read to the person. A test scripts a fake service, calls a lister and passes a
 * failed result through the mapper of the matching command, so decoding and wording are tested
 * together. Keys for a cloud token given by the caller are fetched with a single POST that carries
 * the token in its body. Saved tokens, connections and their keys are read with GET. The
 * credential lists are decoded strictly, the keys of a saved credential leniently.
 */
#include "commands/provider/http_provider.h"

#include <gtest/gtest.h>

#include <chrono>

#include "api/scope.h"
#include "commands/provider/provider_errors.h"
#include "support/fake_service.h"

namespace vantrel::commands::provider {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;

constexpr const char* kHetznerPath = "/rest/provider/hetzner/sshkeys";
constexpr const char* kDigitalOceanPath = "/rest/provider/digitalocean/sshkeys";
// A recognisable value that the tests look for in headers and query, where it must not appear, and
// expect redacted in details.
constexpr const char* kCloudToken = "cloud-secret-123";

// What the command makes of a failure: exit, type, code, message and details (JSON, "" for none).
struct Want {
  int exit;
  std::string typ;
  std::string code;
  std::string message;
  std::string details = "";
};

void expectCli(const core::CliErrorPtr& e, const Want& want) {
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exit, want.exit);
  EXPECT_EQ(e->typ, want.typ);
  EXPECT_EQ(e->code, want.code);
  EXPECT_EQ(e->message(), want.message);
  // Empty details mean that the error must carry none at all, not an empty object. Otherwise both
  // sides are compared as parsed JSON, so spacing does not matter.
  if (want.details.empty()) {
    EXPECT_FALSE(e->details.has_value()) << json::encode(*e->details);
  } else {
    ASSERT_TRUE(e->details.has_value());
    EXPECT_EQ(*e->details, json::Value::parse(want.details));
  }
}

const Want kIncompatible{13, "compatibility", "INCOMPATIBLE_RESPONSE", "provider response is incompatible"};
const Want kUnauthenticated{3, "authentication", "UNAUTHENTICATED", "authentication failed"};
const Want kForbidden{4, "authorization", "FORBIDDEN", "authorization failed"};
const Want kRetryable{8, "retryable", "RETRYABLE", "request may be retried"};

Result<std::vector<SafeSSHKey>> hetznerKeys(const std::string& origin, const Context& ctx = {}) {
  return (*NewHTTPProviderHetznerSSHKeyLister())->List(ctx, origin, "pat", kCloudToken);
}
Result<std::vector<SafeSSHKey>> digitalOceanKeys(const std::string& origin, const Context& ctx = {}) {
  return (*NewHTTPProviderDigitalOceanSSHKeyLister())->List(ctx, origin, "pat", kCloudToken);
}

TEST(ProviderSSHKeyPost, SendsOnlyThreeHeadersAndTheTokenInTheBody) {
  struct Case {
    const char* path;
    const char* member;
    bool digitalOcean;
  };
  for (const Case& c :
       {Case{kHetznerPath, "hetznerAuthToken", false}, Case{kDigitalOceanPath, "providerAuthToken", true}}) {
    SCOPED_TRACE(c.path);
    FakeService svc;
    // Decoding tolerates some differences: "ID" and "NAME" match in capitals, an extra member is
    // ignored and an empty name is allowed.
    svc.on("POST", c.path).json(R"([{"id":3,"name":"laptop"},{"ID":4,"NAME":"","extra":1}])");
    // The context carries an organization scope to show that this call does not turn it into a
    // header: the list of allowed names below has none for it.
    Context ctx = Context{}.withScope(std::make_shared<api::OrganizationScope>("10"));
    auto keys = c.digitalOcean ? digitalOceanKeys(svc.url(), ctx) : hetznerKeys(svc.url(), ctx);
    ASSERT_TRUE(keys.ok()) << keys.error()->message();
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].ID, 3);
    EXPECT_EQ((*keys)[1].Name, "");

    const auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.body, std::string(R"({")") + c.member + R"(":")" + kCloudToken + R"("})");
    EXPECT_EQ(r.header("Authorization"), "Bearer pat");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The cloud token may travel in the body alone. Host and Content-Length belong to HTTP, and
    // the four address names describe the connection; another name, User-Agent included, fails the
    // test.
    for (const auto& [name, value] : r.headers) {
      EXPECT_EQ(value.find(kCloudToken), std::string::npos) << name;
      EXPECT_TRUE(name == "Authorization" || name == "Accept" || name == "Content-Type" || name == "Host" ||
                  name == "Content-Length" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                  name == "LOCAL_PORT")
          << name;
    }
    EXPECT_EQ(r.query.find(kCloudToken), std::string::npos);
  }
}

TEST(ProviderSSHKeyPost, AnswersByStatusSentOnceAndNoRedirectFollowed) {
  struct Case {
    int status;
    Want want;
  };
  // The 400 carries INVALID_PROVIDER_TOKEN and is still an incompatible answer for Hetzner, while
  // the DigitalOcean test below expects a message of its own for that code.
  const Case cases[] = {
      {401, kUnauthenticated}, {403, kForbidden},    {429, kRetryable},    {500, kRetryable},    {503, kRetryable},
      {400, kIncompatible},    {404, kIncompatible}, {302, kIncompatible}, {409, kIncompatible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeService svc;
    svc.on("POST", kHetznerPath)
        .status(c.status)
        .header("Location", "/elsewhere")
        .header("Retry-After", "0")
        .json(R"({"code":"INVALID_PROVIDER_TOKEN","detail":"no"})");
    auto got = hetznerKeys(svc.url());
    ASSERT_FALSE(got.ok());
    expectCli(mapProviderHetznerError("provider.hetzner.ssh-keys", got.error()), c.want);
    // One request even for 429 and 503 with Retry-After 0, where a client that retries would send
    // more, and for 302, where following Location would add a second call.
    EXPECT_EQ(svc.requests().size(), 1u);
  }
}

TEST(ProviderSSHKeyPost, StrictAnswerOfAtMost64KiB) {
  // An array of one key whose name pads the answer to `size` bytes.
  auto answerOf = [](std::size_t size) {
    // The head has 17 characters and the tail 3, so an answer of 65536 bytes gets 65516 times 'k'.
    // The size must be at least 20, as the unsigned subtraction would wrap below that.
    const std::string head = R"([{"id":1,"name":")", tail = R"("}])";
    return head + std::string(size - head.size() - tail.size(), 'k') + tail;
  };
  struct Case {
    std::string body;
    bool ok;
  };
  // 65536 bytes (64 times 1024) is the last size accepted, and one byte more is refused although
  // it is valid JSON. An id must be a whole number above zero and a name must be text. An empty
  // list is fine, but null or an empty body is not.
  const Case cases[] = {
      {"[]", true},
      {answerOf(65536), true},
      {answerOf(65537), false},
      {"", false},
      {"null", false},
      {"{}", false},
      {R"([{"id":0,"name":"a"}])", false},
      {R"([{"id":-1,"name":"a"}])", false},
      {R"([{"id":1}])", false},
      {R"([{"id":1,"name":null}])", false},
      {R"([{"id":1.5,"name":"a"}])", false},
      {R"([{"id":"1","name":"a"}])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40) + " " + std::to_string(c.body.size()));
    FakeService svc;
    svc.on("POST", kHetznerPath).json(c.body);
    auto got = hetznerKeys(svc.url());
    if (c.ok) {
      EXPECT_TRUE(got.ok()) << got.error()->message();
    } else {
      ASSERT_FALSE(got.ok());
      expectCli(mapProviderHetznerError("provider.hetzner.ssh-keys", got.error()), kIncompatible);
    }
  }
}

TEST(ProviderSSHKeyPost, DigitalOceanProblems) {
  const std::string scopes =
      "DigitalOcean refused the request, most likely because the token lacks a scope; a DigitalOcean token needs the "
      "custom scopes account:read, droplet:create, droplet:read, droplet:update, droplet:delete, image:read, "
      "reserved_ip:create, reserved_ip:read, reserved_ip:update, reserved_ip:delete, ssh_key:read and tag:create";
  struct Case {
    int status;
    std::string body;
    Want want;
  };
  // Status and code decide together. 404 means that the provider is not available, whatever the
  // body says, and 401 wins over a known code. With 400 the code picks the message, and an unknown
  // code is incompatible; with 502 PROVIDER_API_ERROR may be retried. The detail is tidied before
  // it is reported: "  missing\n scope  " loses its outer blanks and its line break and becomes
  // "missing scope".
  const Case cases[] = {
      {404, "not json", {5, "not_found", "NOT_FOUND", "DigitalOcean is not available on this Vantrel server"}},
      {404,
       R"({"code":"INVALID_PROVIDER_TOKEN"})",
       {5, "not_found", "NOT_FOUND", "DigitalOcean is not available on this Vantrel server"}},
      {400,
       R"({"code":"INVALID_PROVIDER_TOKEN","detail":"bad"})",
       {7, "validation", "INVALID_PROVIDER_TOKEN",
        "DigitalOcean refused the token; pass a valid personal access token"}},
      {400,
       R"({"code":"PROVIDER_PRECONDITION_FAILED"})",
       {7, "validation", "PROVIDER_PRECONDITION_FAILED",
        "DigitalOcean refused the request because of the account's state, for example a locked account"}},
      {400,
       R"({"code":"PROVIDER_API_ERROR","provider":"digitalocean","detail":"  missing\n scope  "})",
       {7, "validation", "PROVIDER_API_ERROR", scopes, R"({"provider":"digitalocean","detail":"missing scope"})"}},
      // Both tokens are redacted out of the detail; a provider that is no name is left out.
      {400,
       std::string(R"({"code":"PROVIDER_API_ERROR","provider":"Digital Ocean","detail":"token pat and )") +
           kCloudToken + R"( refused"})",
       {7, "validation", "PROVIDER_API_ERROR", scopes, R"({"detail":"token [redacted] and [redacted] refused"})"}},
      {502,
       R"({"code":"PROVIDER_API_ERROR","provider":"digitalocean"})",
       {8, "retryable", "PROVIDER_API_ERROR", "the DigitalOcean API failed; retry later",
        R"({"provider":"digitalocean"})"}},
      {400, R"({"code":"OTHER"})", kIncompatible},
      {401, R"({"code":"PROVIDER_API_ERROR"})", kUnauthenticated},
      {503, R"({"code":"OTHER"})", kRetryable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeService svc;
    svc.on("POST", kDigitalOceanPath).status(c.status).json(c.body);
    auto got = digitalOceanKeys(svc.url());
    ASSERT_FALSE(got.ok());
    expectCli(mapProviderDigitalOceanError("provider.digitalocean.ssh-keys", got.error()), c.want);
    EXPECT_EQ(svc.requests().size(), 1u);
  }
}

TEST(ProviderSSHKeyPost, TransportFailuresAndTheCommandsDeadline) {
  // A refused connection and a passed deadline share exit 9; type and code tell them apart.
  vantrel::testing::RefusingPort closed;
  auto refused = hetznerKeys(closed.url());
  ASSERT_FALSE(refused.ok());
  expectCli(mapProviderHetznerError("provider.hetzner.ssh-keys", refused.error()),
            {9, "network", "NETWORK", "network error"});

  FakeService slow;
  // The answer comes after 2 s and the context allows 1 s, so the caller's limit has to end the
  // call well before the client's own 30 s.
  slow.on("POST", kHetznerPath).delay(2s).json("[]");
  auto [ctx, cancel] = Context{}.withTimeout(1s);
  auto late = hetznerKeys(slow.url(), ctx);
  // Cancelled before the assertions, because a failed ASSERT leaves the test at once and would
  // skip it.
  cancel();
  ASSERT_FALSE(late.ok());
  expectCli(mapProviderHetznerError("provider.hetzner.ssh-keys", late.error()),
            {9, "timeout", "TIMEOUT", core::kTimeoutMessage});
}

TEST(ProviderSSHKeyPost, APersonalTokenThatCannotBeSentIsTheCallersUsageError) {
  FakeService svc;
  // The ESC token is split into two literals because 'a' is a hexadecimal digit, so "\x1bat" would
  // be read as one longer escape. The last token is built with its length of 4; from the pointer
  // alone the string would end at the NUL and be just "p".
  const std::string tokens[] = {"pat\n",
                                "pat\r",
                                "p\tat",
                                "p\x1b"
                                "at",
                                "pat\x7f",
                                std::string("p\0at", 4)};
  for (bool digitalOcean : {false, true}) {
    std::shared_ptr<ProviderSSHKeyLister> lister;
    if (digitalOcean) {
      lister = *NewHTTPProviderDigitalOceanSSHKeyLister();
    } else {
      lister = *NewHTTPProviderHetznerSSHKeyLister();
    }
    const auto map = digitalOcean ? mapProviderDigitalOceanError : mapProviderHetznerError;
    for (std::size_t i = 0; i < std::size(tokens); ++i) {
      // The trace gives the index, since the tokens hold control characters that do not print
      // well.
      SCOPED_TRACE(std::string(digitalOcean ? "digitalocean #" : "hetzner #") + std::to_string(i));
      auto got = lister->List({}, svc.url(), tokens[i], kCloudToken);
      ASSERT_FALSE(got.ok());
      expectCli(map("provider.ssh-keys", got.error()), {2, "usage", "USAGE", "token contains a control character"});
    }
  }
  // Six tokens for two providers make twelve calls, and each has to be refused before anything is
  // sent.
  EXPECT_TRUE(svc.requests().empty());
}

TEST(ProviderSSHKeyPost, OnlySafeOriginsAreCalled) {
  struct Case {
    const char* origin;
    const char* want;  // empty: refused
  };
  // Plain http is accepted for localhost and the two loopback addresses, and the host is compared
  // as written, so LOCALHOST is refused. The endpoint's path replaces that of the origin: an
  // origin ending in :8443/base with "/p" gives :8443/p. User information, a query, a fragment or
  // an empty host refuse the origin.
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com/p"},
      {"https://api.example.com:8443/base", "https://api.example.com:8443/p"},
      {"http://localhost:8080", "http://localhost:8080/p"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9/p"},
      {"http://[::1]:9", "http://[::1]:9/p"},
      {"http://api.example.com", ""},
      {"http://LOCALHOST", ""},
      {"https://user@api.example.com", ""},
      {"https://api.example.com?x=1", ""},
      {"https://api.example.com#f", ""},
      {"ftp://api.example.com", ""},
      {"mailto:x", ""},
      {"https://", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto got = providerEndpoint(c.origin, "/p");
    if (*c.want == '\0') {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      // On an unexpected refusal this compares a readable text instead of reading an empty
      // optional.
      EXPECT_EQ(got.value_or("(refused)"), c.want);
    }
  }
  // A refused origin is an incompatible answer, and nothing is sent.
  expectCli(mapProviderHetznerError("provider.hetzner.ssh-keys", hetznerKeys("http://api.example.com").error()),
            kIncompatible);
}

TEST(ProviderSSHKeyPost, TheClientWaitsAtMost30SecondsUnlessItHasALimit) {
  // A client without a limit, or with a negative one, gets 30 s, while a limit of 5 s is kept.
  EXPECT_EQ(newProviderHTTPClient().timeout, 30s);
  EXPECT_EQ(newProviderHTTPClient(platform::HttpClient{nullptr, 5s}).timeout, 5s);
  EXPECT_EQ(newProviderHTTPClient(platform::HttpClient{nullptr, -1s}).timeout, 30s);
}

// --- saved credentials ---------------------------------------------------------------------

TEST(SavedCredentialReads, ListsDecodeWithTheirRules) {
  FakeService svc;
  // The first token shows how gaps are filled: "ID" matches in capitals, usages null becomes an
  // empty list and missing texts become "", while a missing lastUsedAt is printed as null.
  svc.on("GET", "/rest/provider/hetzner/tokens")
      .json(R"([{"ID":"5","name":"ci","createdBy":"ann","usages":null},)"
            R"({"id":"6","name":"b","usages":[{"kind":"RUNNER","id":"7","name":"r","beingDeleted":true}],)"
            R"("lastUsedAt":"2026-01-01T00:00:00Z"}])");
  svc.on("GET", "/rest/provider/digitalocean/connections")
      .json(R"([{"id":"9","teamUuid":"u","teamName":"Team","status":"ACTIVE","scopes":null}])");
  auto hetzner = *NewHTTPProviderHetznerSSHKeyLister();
  auto tokens = hetzner->ListTokens(Context{}, svc.url(), "pat");
  ASSERT_TRUE(tokens.ok()) << tokens.error()->message();
  ASSERT_EQ(tokens->size(), 2u);
  EXPECT_EQ(json::encode(toJson((*tokens)[0])),
            R"({"id":"5","name":"ci","createdBy":"ann","created":"","updatedBy":"","updated":"","usages":[],)"
            R"("lastUsedAt":null})");
  EXPECT_TRUE((*tokens)[1].Usages[0].BeingDeleted);

  auto digitalOcean = *NewHTTPProviderDigitalOceanSSHKeyLister();
  auto connections = digitalOcean->ListConnections(Context{}, svc.url(), "pat");
  ASSERT_TRUE(connections.ok()) << connections.error()->message();
  // For a connection, scopes null becomes [] and a missing statusReason null; the other missing
  // texts are printed as "".
  EXPECT_EQ(json::encode(toJson((*connections)[0])),
            R"({"id":"9","teamUuid":"u","teamName":"Team","connectedBy":"","status":"ACTIVE","statusReason":null,)"
            R"("scopes":[],"created":"","refreshedAt":""})");
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer pat");
  // These reads do send a User-Agent, unlike the POST for keys, whose allowed headers leave it
  // out.
  EXPECT_TRUE(svc.requests()[0].hasHeader("User-Agent"));
}

TEST(SavedCredentialReads, OneBadElementRefusesTheList) {
  // An id is text holding a number without leading zeros, so "012" and the bare number 12 are both
  // refused. The name must not be empty, and usages may be null, as in the test above, but not an
  // object.
  const std::string tokens[] = {
      "null",
      "{}",
      "",
      R"([{"id":"012","name":"a"}])",
      R"([{"id":12,"name":"a"}])",
      R"([{"name":"a"}])",
      R"([{"id":"1","name":""}])",
      R"([{"id":"1","name":"a","usages":{}}])",
  };
  for (const std::string& body : tokens) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("GET", "/rest/provider/hetzner/tokens").json(body);
    auto got = (*NewHTTPProviderHetznerSSHKeyLister())->ListTokens(Context{}, svc.url(), "pat");
    ASSERT_FALSE(got.ok());
    expectCli(mapHetznerTokenError("provider.hetzner.tokens", got.error()), kIncompatible);
  }
  // Both teamName and status must hold text, the id "0" is refused, and scopes may be null but may
  // not contain a number.
  const std::string connections[] = {
      R"([{"id":"1","teamName":"","status":"A"}])",
      R"([{"id":"1","teamName":"T","status":""}])",
      R"([{"id":"0","teamName":"T","status":"A"}])",
      R"([{"id":"1","teamName":"T","status":"A","scopes":[1]}])",
  };
  for (const std::string& body : connections) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("GET", "/rest/provider/digitalocean/connections").json(body);
    auto got = (*NewHTTPProviderDigitalOceanSSHKeyLister())->ListConnections(Context{}, svc.url(), "pat");
    ASSERT_FALSE(got.ok());
    expectCli(mapDigitalOceanConnectionError("provider.digitalocean.connections", got.error()), kIncompatible);
  }
}

TEST(SavedCredentialReads, KeysOfACredentialHaveNoRulesButTheIdIsChecked) {
  FakeService svc;
  // The gaps that make the answer to the POST incompatible are filled in here: a key without an id
  // gets 0, and one without a name gets "".
  svc.on("GET", "/rest/provider/hetzner/tokens/5/sshkeys").json(R"([{"name":"no id"},{"id":4}])");
  svc.on("GET", "/rest/provider/digitalocean/connections/7/sshkeys").json("[]");
  auto hetzner = *NewHTTPProviderHetznerSSHKeyLister();
  auto keys = hetzner->TokenSSHKeys(Context{}, svc.url(), "pat", "5");
  ASSERT_TRUE(keys.ok()) << keys.error()->message();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].ID, 0);
  EXPECT_EQ((*keys)[1].Name, "");
  auto digitalOcean = *NewHTTPProviderDigitalOceanSSHKeyLister();
  auto none = digitalOcean->ConnectionSSHKeys(Context{}, svc.url(), "pat", "7");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // A refused id never reaches a path; no list at all is incompatible.
  for (const char* id : {"05", "0", "../x", "5/../../user", ""}) {
    SCOPED_TRACE(id);
    // The id becomes part of the request path, so "../x" or "5/../../user" could lead to another
    // resource. The ids "05" and "0" fail as well, just as they do in the lists of saved
    // credentials.
    auto got = hetzner->TokenSSHKeys(Context{}, svc.url(), "pat", id);
    ASSERT_FALSE(got.ok());
    expectCli(mapHetznerTokenError("provider.hetzner.ssh-keys", got.error()), kIncompatible);
    got = digitalOcean->ConnectionSSHKeys(Context{}, svc.url(), "pat", id);
    ASSERT_FALSE(got.ok());
    expectCli(mapDigitalOceanConnectionUseError("provider.digitalocean.ssh-keys", got.error()), kIncompatible);
  }
  // Two requests come from the valid ids 5 and 7; the ten calls with refused ids added none.
  EXPECT_EQ(svc.requests().size(), 2u);
  FakeService nulls;
  // Lenient keys do not make the list itself optional: null in its place is still refused.
  nulls.on("GET", "/rest/provider/hetzner/tokens/5/sshkeys").json("null");
  expectCli(mapHetznerTokenError("x", hetzner->TokenSSHKeys(Context{}, nulls.url(), "pat", "5").error()),
            kIncompatible);
}

TEST(SavedCredentialReads, ServiceAnswersAsEachCommandReportsThem) {
  const std::string noToken = "no saved Hetzner token with this id in the organization; see provider hetzner tokens";
  const std::string noTokens = "saved Hetzner tokens are not available on this Vantrel server";
  const std::string noConnection =
      "no DigitalOcean connection with this id in the organization; see provider digitalocean connections";
  const std::string noConnections = "DigitalOcean connections are not available on this Vantrel server";
  const std::string reconnect =
      "the DigitalOcean connection has to be connected again in the dashboard (Organization settings)";
  enum Call { Tokens, TokenKeys, Connections, ConnectionKeys };
  struct Case {
    Call call;
    int status;
    std::string code;
    Want want;
  };
  // A service code counts for the call and status it belongs to. HETZNER_TOKEN_NOT_FOUND is
  // understood with 404 but incompatible with 409 or 400. DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT
  // with 409 is a conflict when reading a connection's keys, yet incompatible when listing
  // connections. A 404 without a code means that the server lacks the feature, not that the id is
  // unknown.
  const Case cases[] = {
      {Tokens, 404, "", {5, "not_found", "NOT_FOUND", noTokens}},
      {TokenKeys, 404, "HETZNER_TOKEN_NOT_FOUND", {5, "not_found", "HETZNER_TOKEN_NOT_FOUND", noToken}},
      {TokenKeys, 409, "HETZNER_TOKEN_NOT_FOUND", kIncompatible},
      {Tokens, 400, "HETZNER_TOKEN_NOT_FOUND", kIncompatible},
      {Tokens, 401, "", kUnauthenticated},
      {Tokens, 403, "", kForbidden},
      {Connections, 404, "", {5, "not_found", "NOT_FOUND", noConnections}},
      {Connections, 409, "DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT", kIncompatible},
      {ConnectionKeys,
       409,
       "DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT",
       {6, "conflict", "DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT", reconnect}},
      {ConnectionKeys,
       400,
       "DIGITALOCEAN_CONNECTION_NOT_FOUND",
       {5, "not_found", "DIGITALOCEAN_CONNECTION_NOT_FOUND", noConnection}},
      {ConnectionKeys, 404, "", {5, "not_found", "NOT_FOUND", noConnections}},
      {ConnectionKeys, 400, "", kIncompatible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.call) + " " + std::to_string(c.status) + " " + c.code);
    FakeService svc;
    const char* path = c.call == Tokens        ? "/rest/provider/hetzner/tokens"
                       : c.call == TokenKeys   ? "/rest/provider/hetzner/tokens/5/sshkeys"
                       : c.call == Connections ? "/rest/provider/digitalocean/connections"
                                               : "/rest/provider/digitalocean/connections/5/sshkeys";
    // The answers carry "service detail", and since the expected errors have no details, that text
    // must not reach them.
    svc.on("GET", path).status(c.status).json(R"({"code":")" + c.code + R"(","detail":"service detail"})");
    auto hetzner = *NewHTTPProviderHetznerSSHKeyLister();
    auto digitalOcean = *NewHTTPProviderDigitalOceanSSHKeyLister();
    core::CliErrorPtr got;
    switch (c.call) {
      case Tokens:
        got = mapHetznerTokenError("id", hetzner->ListTokens(Context{}, svc.url(), "pat").error());
        break;
      case TokenKeys:
        got = mapHetznerTokenError("id", hetzner->TokenSSHKeys(Context{}, svc.url(), "pat", "5").error());
        break;
      case Connections:
        got = mapDigitalOceanConnectionError("id", digitalOcean->ListConnections(Context{}, svc.url(), "pat").error());
        break;
      case ConnectionKeys:
        // Reading the keys uses a connection, so this mapper knows the reconnect code, which the
        // one for the listing reports as incompatible.
        got = mapDigitalOceanConnectionUseError(
            "id", digitalOcean->ConnectionSSHKeys(Context{}, svc.url(), "pat", "5").error());
        break;
    }
    expectCli(got, c.want);
  }

  FakeService busy;
  // Three replies for three tries, with Retry-After 0 to keep the test from waiting. This GET is
  // repeated on 503, where the POST for keys is sent once.
  busy.on("GET", "/rest/provider/hetzner/tokens").status(503).header("Retry-After", "0").times(3);
  expectCli(mapHetznerTokenError(
                "id", (*NewHTTPProviderHetznerSSHKeyLister())->ListTokens(Context{}, busy.url(), "pat").error()),
            kRetryable);
  EXPECT_EQ(busy.requests().size(), 3u);
}

TEST(ProviderMappers, ErrorsOfOtherListersEndAsTheirExitCode) {
  struct Case {
    ErrorPtr err;
    Want want;
  };
  // Makes an error as the API client does, in place of one from a provider lister; 0 stands for no
  // HTTP status.
  auto apiError = [](const char* type, int status) {
    auto e = api::makeClientError(type, "", "service text", nullptr);
    e->httpStatus = status;
    return e;
  };
  // These errors carry no provider code, so both mappers have to agree on them. A 400 of type
  // validation ends as incompatible, not as the caller's mistake. So does an error without an exit
  // code, where the product and metrics commands give exit 12.
  const Case cases[] = {
      {apiError("network", 0), {9, "network", "NETWORK", "network error"}},
      {apiError("timeout", 0), {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {apiError("http", 500), kRetryable},
      {apiError("validation", 400), kIncompatible},
      {apiError("compatibility", 0), kIncompatible},
      {makeError("no exit code"), kIncompatible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err->message());
    expectCli(mapProviderHetznerError("id", c.err), c.want);
    expectCli(mapProviderDigitalOceanError("id", c.err), c.want);
  }
}

}  // namespace
}  // namespace vantrel::commands::provider
