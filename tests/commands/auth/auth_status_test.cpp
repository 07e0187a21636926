// `auth status` and `auth logout` through Execute.
#include <gtest/gtest.h>

#include "api/error.h"
#include "auth/error.h"
#include "auth/revoker.h"
#include "login_fixture.h"
#include "support/fake_service.h"

namespace vantrel::commands::auth {
namespace {

using namespace login_testing;

// Runs `auth status` and `auth logout` on a stored token and checks what is reported, sent out and
// left in the keyring. Status resolves a token from the environment or the store and passes it to
// the verifier. Logout works on the stored token only and, with --revoke, has it revoked remotely
// before removing it. A recording revoker takes the place of the network, except in the last test,
// which sends a real request to a local fake service.
class RecordingRevoker final : public vantrel::auth::TokenRevoker {
 public:
  Status Revoke(const Context&, const std::string&, const std::string& token, const std::string& selector) override {
    calls.push_back(selector);
    tokens.push_back(token);
    return error;
  }
  std::vector<std::string> calls;
  std::vector<std::string> tokens;
  ErrorPtr error;
};

class AuthStatusTest : public LoginFixture {
 public:
  // The revoker is declared below but already exists here, since members are initialised before
  // the constructor body runs.
  AuthStatusTest() { inv.TokenRevoker = revoker; }
  std::shared_ptr<RecordingRevoker> revoker = std::make_shared<RecordingRevoker>();
};

TEST_F(AuthStatusTest, StatusShowsTheVerifiedIdentityAndWhereTheTokenCameFrom) {
  // The spaces are part of the stored token and must reach the verifier as they are.
  keyring->items[kKey] = " stored ";
  auto r = run({"auth", "status", "--profile", "prod"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(json::encode(envelope(r)["data"]),
            R"({"credential":{"expiresAt":"2026-03-01T12:00:00Z","scopes":["profile:read","runners:read"],)"
            R"("selector":"aaaaaaaaaaaaaaaaaaaaaa","source":"keyring","type":"personal_access_token"},)"
            R"("identity":{"familyName":"Liddell","givenName":"Alice","id":"42","username":"alice"},)"
            R"("origin":"https://api.example.com","profile":"prod"})");
  EXPECT_EQ(verifier->tokens, Calls{" stored "});
  EXPECT_EQ(envelope(r)["warnings"], json::Value::array());

  // The stored token is still there, so this also shows that VANTREL_TOKEN wins over the keyring.
  // The credential then names the variable as well as its source.
  inv.Env = std::map<std::string, std::string>{{"VANTREL_TOKEN", "from-env"}};
  // The next run has no --profile. Unlike login, status falls back to the active profile, so one
  // must be set.
  ASSERT_EQ(repo->use("prod"), nullptr);
  r = run({"auth", "status"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value credential = envelope(r)["data"]["credential"];
  EXPECT_EQ(credential["source"], "environment");
  EXPECT_EQ(credential["environmentVariable"], "VANTREL_TOKEN");
  EXPECT_EQ(verifier->tokens.back(), "from-env");
}

TEST_F(AuthStatusTest, StatusFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(AuthStatusTest&)> arrange;
    WantError want;
    // Whether the token reached the verifier. Where this is false, the failure must come before
    // any identity request.
    bool verified;
  };
  // A missing token and one of only spaces end alike, as unauthenticated without a call to the
  // verifier. A store that cannot be read is a store error with exit code 12, so it is not
  // mistaken for being logged out.
  const Case cases[] = {
      {"no configuration",
       {"auth", "status"},
       [](AuthStatusTest& t) { t.inv.Config = nullptr; },
       {12, "config", "CONFIG", "configuration is required"},
       false},
      {"unknown profile",
       {"auth", "status", "--profile", "staging"},
       [](AuthStatusTest&) {},
       {2, "usage", "USAGE", "profile is not configured"},
       false},
      {"nothing stored",
       {"auth", "status", "--profile", "prod"},
       [](AuthStatusTest&) {},
       {3, "authentication", "UNAUTHENTICATED", "authentication failed"},
       false},
      {"only spaces stored",
       {"auth", "status", "--profile", "prod"},
       [](AuthStatusTest& t) { t.keyring->items[kKey] = "   "; },
       {3, "authentication", "UNAUTHENTICATED", "authentication failed"},
       false},
      {"store unreadable",
       {"auth", "status", "--profile", "prod"},
       [](AuthStatusTest& t) { t.keyring->getError = makeError("locked"); },
       {12, "store", "CREDENTIAL_STORE",
        std::string(vantrel::auth::storeUnusableMessage(vantrel::auth::StoreKind::Keyring))},
       false},
      {"time-out",
       {"auth", "status", "--profile", "prod"},
       [](AuthStatusTest& t) {
         t.keyring->items[kKey] = "tok";
         t.verifier->error = api::markTimedOut(vantrel::auth::networkError());
       },
       {9, "timeout", "TIMEOUT", "the command's --timeout expired before the request completed"},
       true},
      {"incompatible",
       {"auth", "status", "--profile", "prod"},
       [](AuthStatusTest& t) {
         t.keyring->items[kKey] = "tok";
         t.verifier->error = vantrel::auth::compatibilityError();
       },
       {13, "compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Invocation saved = inv;
    // The fakes are shared by all rows and are not covered by the saved invocation. They are
    // cleared before the arrangement, which then sets only what its row needs.
    keyring->items.clear();
    keyring->getError = nullptr;
    verifier->error = nullptr;
    verifier->tokens.clear();
    c.arrange(*this);
    auto r = run(c.args);
    // Puts Config back after the row that removes it, before any check on the result.
    inv = saved;
    expectError(r, "auth.status", c.want);
    EXPECT_EQ(!verifier->tokens.empty(), c.verified);
  }
}

TEST_F(AuthStatusTest, LogoutRemovesTheStoredTokenOnly) {
  // The environment token stays set for the whole test. Logout must neither remove nor revoke it,
  // so --revoke with an empty keyring fails as unauthenticated.
  inv.Env = std::map<std::string, std::string>{{"VANTREL_TOKEN", "from-env"}};
  keyring->items[kKey] = "stored";
  auto r = run({"auth", "logout", "--profile", "prod"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(json::encode(envelope(r)["data"]), R"({"origin":"https://api.example.com","profile":"prod"})");
  EXPECT_TRUE(keyring->items.empty());
  // Logging out twice is no error; with --revoke there is nothing to revoke.
  EXPECT_EQ(run({"auth", "logout", "--profile", "prod"}).exit, 0);
  expectError(run({"auth", "logout", "--profile", "prod", "--revoke"}), "auth.logout",
              {3, "authentication", "UNAUTHENTICATED", "authentication failed"});
  EXPECT_TRUE(revoker->calls.empty());
}

TEST_F(AuthStatusTest, LogoutRevokesRemotelyBeforeRemoving) {
  const std::string pat = patWith(selectorOf('s'));
  keyring->items[kKey] = pat;
  // Any error from the revoker counts as not confirmed. The local token is then kept, since it is
  // what a second attempt at revoking needs.
  revoker->error = makeError("404");
  expectError(
      run({"auth", "logout", "--profile", "prod", "--revoke"}), "auth.logout",
      {11, "remote", "REVOCATION_UNCONFIRMED", "remote revocation was not confirmed; local credential retained"});
  EXPECT_EQ(keyring->items.at(kKey), pat);
  EXPECT_EQ(revoker->tokens, Calls{pat});

  revoker->error = nullptr;
  // The same removal failure gives two results. After a successful revocation it is partial, exit
  // code 11, because the remote half is done; without --revoke nothing has happened yet and it is
  // a plain store error, 12.
  keyring->removeError = makeError("locked");
  expectError(run({"auth", "logout", "--profile", "prod", "--revoke"}), "auth.logout",
              {11, "partial", "LOCAL_REMOVAL_FAILED", "remote credential revoked but local removal failed"});
  expectError(run({"auth", "logout", "--profile", "prod"}), "auth.logout",
              {12, "store", "CREDENTIAL_STORE",
               std::string(vantrel::auth::storeUnusableMessage(vantrel::auth::StoreKind::Keyring))});

  keyring->removeError = nullptr;
  // A stored value that is not in the service's token form is refused before the revoker is
  // called, so a foreign secret is not sent out, and it stays in the keyring.
  keyring->items[kKey] = "ghp_not_ours";
  // The earlier runs have recorded calls, which would fail the check for none below.
  revoker->calls.clear();
  expectError(run({"auth", "logout", "--profile", "prod", "--revoke"}), "auth.logout",
              {13, "compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible"});
  EXPECT_TRUE(revoker->calls.empty());
  EXPECT_EQ(keyring->items.at(kKey), "ghp_not_ours");
}

TEST_F(AuthStatusTest, LogoutNeedsAStoreThatCanDelete) {
  // A store that cannot remove at all is a configuration error, unlike a removal that was tried
  // and failed, which is a store error.
  inv.Store = std::make_shared<vantrel::testing::WriteOnlyStore>();
  expectError(run({"auth", "logout", "--profile", "prod"}), "auth.logout",
              {12, "config", "CONFIG", "credential store is unavailable"});
}

TEST_F(AuthStatusTest, LogoutRevokesOverHTTPByDefault) {
  vantrel::testing::FakeService svc;
  ASSERT_EQ(repo->setAPI("local", svc.url()), nullptr);
  const std::string pat = patWith(selectorOf('s'));
  // Stored tokens are keyed by origin and profile joined with "|", so the key has to follow the
  // fake service's address.
  keyring->items[svc.url() + "|local"] = pat;
  // Without a revoker in the invocation, the command uses its own one over HTTP.
  inv.TokenRevoker = nullptr;
  svc.on("DELETE", "/rest/user/personal-access-tokens/" + selectorOf('s')).status(204);
  auto r = run({"auth", "logout", "--profile", "local", "--revoke"});
  ASSERT_EQ(r.exit, 0) << r.out;
  auto requests = svc.requests();
  // Exactly one request: the token is not verified first. The path holds only the selector, and
  // the full token travels in the Authorization header.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + pat);
  EXPECT_TRUE(keyring->items.empty());
}

}  // namespace
}  // namespace vantrel::commands::auth
