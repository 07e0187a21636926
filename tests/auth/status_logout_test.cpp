/*
 * Checks how a stored credential is verified and how logout gets rid of it. CredentialStatus reads
 * the token from the store and hands it to a verifier; Logout can first ask a TokenRevoker to
 * revoke it remotely and then removes the local entry. MemoryStore, FakeVerifier and
 * RecordingRevoker replace the real parts, so the tests can inject a failure at one step and see
 * whether the later ones still ran. The last test sends the revoker's real requests to a
 * FakeService.
 */
#include "auth/status_logout.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "api/scope.h"
#include "auth/error.h"
#include "support/fake_auth.h"
#include "support/fake_service.h"

namespace vantrel::auth {
namespace {

using vantrel::testing::FakeService;
using vantrel::testing::FakeVerifier;
using vantrel::testing::MemoryStore;
using vantrel::testing::patWith;
using vantrel::testing::selectorOf;

// The normalised origin and the profile, joined by a bar. Tests seed the store under this key
// directly, so they also fail if the lookup builds it differently.
const std::string kKey = "https://api.example.com|prod";
const Error* kindOf(const ErrorPtr& err) { return findInChain<Error>(err); }

class RecordingRevoker final : public TokenRevoker {
 public:
  Status Revoke(const Context&, const std::string& origin, const std::string& token,
                const std::string& selector) override {
    // The call is recorded before the error is returned, so a refused revocation still counts as
    // one that was asked for.
    calls.push_back(origin + " " + token + " " + selector);
    return error;
  }
  std::vector<std::string> calls;
  ErrorPtr error;
};

TEST(CredentialStatusTest, VerifiesTheStoredTokenAsRead) {
  MemoryStore store;
  FakeVerifier verifier;
  store.items[kKey] = " tok ";
  // The origin's upper-case scheme and the padded profile must be normalised to find the entry
  // under kKey. The token is the exception: it reaches the verifier with its spaces.
  auto got = CredentialStatus(Context(), {"HTTPS://api.example.com", " prod ", &store, &verifier});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Profile, "prod");
  EXPECT_EQ(got->Origin, "https://api.example.com");
  EXPECT_EQ(got->Identity.Username, "alice");
  EXPECT_EQ(verifier.tokens, std::vector<std::string>{" tok "});
}

TEST(CredentialStatusTest, MissingTokensAndFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    ErrorPtr readError;
    ErrorPtr verifyError;
    const char* message;
    int exit;
    bool verified;
  };
  // White space alone counts as no credential and never reaches the verifier. A store that can't
  // be read is a different failure (12, not 3), so it is not mistaken for being logged out. A
  // rejected token keeps its own message, while a network failure becomes "verification failed".
  const Case cases[] = {
      {"nothing stored", std::nullopt, nullptr, nullptr, "credential not found", 3, false},
      {"only white space", " \t", nullptr, nullptr, "credential not found", 3, false},
      {"store unreadable", std::nullopt, makeError("locked"), nullptr, "credential store failed", 12, false},
      {"rejected", "tok", nullptr, authenticationError(), "authentication failed", 3, true},
      {"network", "tok", nullptr, api::markTimedOut(networkError()), "verification failed", 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    FakeVerifier verifier;
    if (c.stored) store.items[kKey] = *c.stored;
    store.getError = c.readError;
    verifier.error = c.verifyError;
    auto got = CredentialStatus(Context(), {"https://api.example.com", "prod", &store, &verifier});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error()->message(), c.message);
    EXPECT_EQ(kindOf(got.error())->exitCode(), c.exit);
    EXPECT_EQ(!verifier.tokens.empty(), c.verified);
  }
  MemoryStore store;
  EXPECT_EQ(CredentialStatus(Context(), {"https://api.example.com", "prod", &store, nullptr}).error()->message(),
            "status input is incomplete");
}

TEST(LogoutTest, RemoteFirstThenLocal) {
  const std::string pat = patWith(selectorOf('s'));
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool revoke;
    ErrorPtr revokeError;
    ErrorPtr removeError;
    const char* code;  // nullptr: success
    int exit;
    bool revoked;  // a revocation was asked for
    bool kept;     // the token is still stored
  };
  // Revocation comes before removal, and a refused one stops the logout with the token kept, so
  // the user can try again. Without revocation, an empty store is already a success; with it, that
  // is an error, as there is no token to revoke. A foreign or empty token is turned down before
  // the revoker is called. If only the removal fails, the code depends on whether a revocation
  // went before: 11 if so, otherwise 12.
  const Case cases[] = {
      {"removes", pat, false, nullptr, nullptr, nullptr, 0, false, false},
      {"nothing stored", std::nullopt, false, nullptr, nullptr, nullptr, 0, false, false},
      {"removal fails", pat, false, nullptr, makeError("disk"), "CREDENTIAL_STORE", 12, false, true},
      {"revoked and removed", pat, true, nullptr, nullptr, nullptr, 0, true, false},
      {"revoke with nothing stored", std::nullopt, true, nullptr, nullptr, "UNAUTHENTICATED", 3, false, false},
      {"revoke a foreign token", "ghp_abc", true, nullptr, nullptr, "INCOMPATIBLE_IDENTITY", 13, false, true},
      {"revoke an empty token", "", true, nullptr, nullptr, "INCOMPATIBLE_IDENTITY", 13, false, true},
      {"revocation refused", pat, true, makeError("404"), nullptr, "REVOCATION_UNCONFIRMED", 11, true, true},
      {"revoked, removal fails", pat, true, nullptr, makeError("disk"), "LOCAL_REMOVAL_FAILED", 11, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    RecordingRevoker revoker;
    if (c.stored) store.items[kKey] = *c.stored;
    store.removeError = c.removeError;
    revoker.error = c.revokeError;
    // The same store fills both store fields. The port :443 and the spaces around the profile must
    // be dropped to reach the entry under kKey.
    auto got = Logout(Context(), {"https://api.example.com:443", " prod ", &store, &store, c.revoke, &revoker});
    if (c.code == nullptr) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(got->Profile, "prod");
      EXPECT_EQ(got->Origin, "https://api.example.com");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(kindOf(got.error())->code(), c.code);
      EXPECT_EQ(kindOf(got.error())->exitCode(), c.exit);
    }
    EXPECT_EQ(revoker.calls.size(), c.revoked ? 1u : 0u);
    if (c.revoked) {
      // The selector is taken from the stored token itself; the caller never passes one.
      EXPECT_EQ(revoker.calls[0], "https://api.example.com " + pat + " " + selectorOf('s'));
    }
    EXPECT_EQ(store.items.count(kKey) == 1, c.kept);
  }
}

TEST(LogoutTest, UnconfirmedTextsAndIncompleteInput) {
  MemoryStore store;
  RecordingRevoker revoker;
  store.items[kKey] = patWith(selectorOf('s'));
  revoker.error = makeError("timeout");
  auto got = Logout(Context(), {"https://api.example.com", "prod", &store, &store, true, &revoker});
  EXPECT_EQ(kindOf(got.error())->type(), "remote");
  EXPECT_EQ(got.error()->message(), "remote revocation was not confirmed; local credential retained");
  // This second logout relies on the first having kept the token. Had it been removed, the call
  // would end as unauthenticated before reaching the failing removal.
  revoker.error = nullptr;
  store.removeError = makeError("disk");
  got = Logout(Context(), {"https://api.example.com", "prod", &store, &store, true, &revoker});
  EXPECT_EQ(kindOf(got.error())->type(), "partial");
  EXPECT_EQ(got.error()->message(), "remote credential revoked but local removal failed");

  EXPECT_EQ(Logout(Context(), {"https://api.example.com", "prod", nullptr, &store, false, nullptr}).error()->message(),
            "logout input is incomplete");
  // The fourth field is null and revocation is requested, which gives a different message from the
  // null third field above.
  EXPECT_EQ(Logout(Context(), {"https://api.example.com", "prod", &store, nullptr, true, &revoker}).error()->message(),
            "revocation input is incomplete");
  EXPECT_EQ(Logout(Context(), {"https://api.example.com", "", &store, &store, false, nullptr}).error()->message(),
            "profile is required");
}

TEST(HTTPTokenRevokerTest, DeletesOnceWithTheRevokedTokenAndNoOrganization) {
  FakeService svc;
  HTTPTokenRevoker revoker;
  const std::string pat = patWith(selectorOf('s'));
  auto scope = std::make_shared<api::OrganizationScope>("77");
  // The context carries an organization on purpose: the revocation concerns the user's own token,
  // so the header must be absent all the same.
  Context scoped = Context().withScope(scope);
  svc.on("DELETE", "/rest/user/personal-access-tokens/" + selectorOf('s')).status(204);
  EXPECT_EQ(revoker.Revoke(scoped, svc.url(), pat, selectorOf('s')), nullptr);
  svc.on("DELETE", "/rest/user/personal-access-tokens/" + selectorOf('s')).status(503);
  ErrorPtr err = revoker.Revoke(Context(), svc.url(), pat, selectorOf('s'));
  ASSERT_NE(findInChain<api::Error>(err), nullptr);
  // The HTTP status stays reachable through the error chain, and two requests for two calls show
  // that the 503 was not tried again.
  EXPECT_EQ(findInChain<api::Error>(err)->httpStatus, 503);

  auto requests = svc.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The token authorises its own revocation here, whereas the bootstrap backend's RevokePAT uses
  // the session token.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + pat);
  EXPECT_FALSE(requests[0].hasHeader("X-Organization-Id"));
  EXPECT_TRUE(requests[0].body.empty());
}

}  // namespace
}  // namespace vantrel::auth
