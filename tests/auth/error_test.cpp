#include "auth/error.h"

#include <gtest/gtest.h>

#include "auth/credential_store.h"
#include "auth/store_kind.h"

namespace vantrel::auth {
namespace {

TEST(AuthError, SharedKinds) {
  struct Case {
    const char* name;
    ErrorPtr err;
    const char* typ;
    const char* code;
    const char* message;
    int exit;
  };
  const Case cases[] = {
      {"usage", usageError("profile is required"), "usage", "USAGE", "profile is required", 2},
      {"authentication", authenticationError(), "authentication", "UNAUTHENTICATED", "authentication failed", 3},
      {"authentication, own text", authenticationError("credential not found"), "authentication", "UNAUTHENTICATED",
       "credential not found", 3},
      {"store", storeError(), "store", "CREDENTIAL_STORE", "credential store failed", 12},
      {"compatibility", compatibilityError(), "compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible",
       13},
      {"network", networkError(), "network", "NETWORK", "network error", 9},
      {"retryable", retryableError(), "retryable", "RETRYABLE", "request may be retried", 8},
      {"unknown outcome", unknownOutcomeError(), "unknown_outcome", "UNKNOWN_OUTCOME",
       "mutation outcome is unknown; do not retry blindly", 10},
      {"cleanup unknown outcome", cleanupUnknownOutcomeError(), "unknown_outcome", "UNKNOWN_OUTCOME",
       "credential cleanup outcome is unknown; do not retry blindly", 10},
      {"email not verified", emailNotVerifiedError(), "authorization", "EMAIL_NOT_VERIFIED",
       "your email address is not verified yet; enter the 6-digit code we emailed you in the Vantrel dashboard "
       "(Billing or Profile), then log in again",
       4},
      {"mfa code rejected", mfaCodeRejectedError(), "authentication", "MFA_CODE_REJECTED",
       "the authenticator code is wrong or was already used; wait for the next code from your app and log in again", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* e = findInChain<Error>(c.err);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), c.typ);
    EXPECT_EQ(e->code(), c.code);
    EXPECT_EQ(e->message(), c.message);
    EXPECT_EQ(e->exitCode(), c.exit);
    EXPECT_EQ(e->cause(), nullptr) << "an auth error never carries its cause";
  }
}

TEST(CredentialKey, UsesTheNormalizedOrigin) {
  struct Case {
    const char* origin;
    const char* profile;
    const char* key;
  };
  const Case cases[] = {
      {"https://api.vantrel.dev", "default", "https://api.vantrel.dev|default"},
      {"HTTPS://Example.com:443/", "work", "https://example.com|work"},
      {" http://LOCALHOST:80 ", "dev", "http://localhost|dev"},
      {"https://example.com:8443", "a", "https://example.com:8443|a"},
      {" not an origin ", "a", "not an origin|a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(credentialKey(c.origin, c.profile), c.key);
  }
}

TEST(StoreKind, NamesMessagesAndHints) {
  EXPECT_EQ(parseStoreKind("keyring"), StoreKind::Keyring);
  EXPECT_EQ(parseStoreKind("file"), StoreKind::File);
  for (const char* bad : {"FILE", " file", "", "keychain"}) EXPECT_EQ(parseStoreKind(bad), std::nullopt) << bad;
  EXPECT_EQ(storeKindName(StoreKind::File), "file");
  EXPECT_EQ(storeKindName(StoreKind::Keyring), "keyring");
  EXPECT_EQ(storeUnusableMessage(StoreKind::File),
            "file credential store is unusable; its directory must be writable and private and the file a regular "
            "0600 file");
  EXPECT_EQ(storeUnusableMessage(StoreKind::Keyring),
            "no usable system keyring (Secret Service) is available; use --credential-store file, VANTREL_TOKEN or "
            "--token-env NAME");
  EXPECT_EQ(storeUnusableHint(StoreKind::Keyring),
            "Pass --credential-store file (or set VANTREL_CREDENTIAL_STORE=file) to store the PAT in a 0600 file, or "
            "provide a PAT through VANTREL_TOKEN or --token-env NAME.");
  EXPECT_NE(storeUnusableHint(StoreKind::File).find("run chmod 600 on the file"), std::string_view::npos);
}

}  // namespace
}  // namespace vantrel::auth
