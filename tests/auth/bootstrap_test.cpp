#include "auth/bootstrap.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "auth/error.h"
#include "auth/token_form.h"
#include "support/fake_auth.h"

namespace vantrel::auth {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeBackend;
using vantrel::testing::FakeVerifier;
using vantrel::testing::MemoryStore;
using vantrel::testing::patWith;
using vantrel::testing::RevokingBackend;
using vantrel::testing::selectorOf;
using vantrel::testing::WriteOnlyStore;
using Calls = std::vector<std::string>;

const TimePoint kNow = TimePoint(std::chrono::hours(24 * 20000));
const std::string kKey = "https://api.example.com|prod";
const std::string kNew = selectorOf('n');
const std::string kOld = selectorOf('o');

class BootstrapTest : public ::testing::Test {
 protected:
  BootstrapTest() {
    request.Origin = "https://API.example.com:443";
    request.Profile = " prod ";
    request.Username = "alice";
    request.Password = " pw ";
    request.PATName = "vantrel-cli";
    request.Scopes = {" profile:read", "runners:read"};
    request.ExpiresAt = kNow + 720h;
    request.Now = [] { return kNow; };
    request.Backend = backend;
    request.Store = store;
    request.Verifier = verifier;
    request.MFACode = [this](const Context&) -> Result<std::string> {
      log->push_back("mfa-code");
      return mfaCode;
    };
  }

  Result<LoginResult> login(const Context& ctx = Context()) { return BootstrapInteractive(ctx, request); }

 public:  // the case tables change these
  testing::CallLog log = testing::newCallLog();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>(log);
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>(log);
  std::shared_ptr<RevokingBackend> backend = std::make_shared<RevokingBackend>(log);
  std::string mfaCode = " 123456 ";
  BootstrapRequest request;
};

TEST_F(BootstrapTest, ReadsThePreviousTokenFirstAndLogsOutLast) {
  auto got = login();
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(*log, (Calls{"store.get " + kKey, "authenticate alice", "create-pat vantrel-cli",
                         "verify https://api.example.com", "store.set " + kKey, "logout"}));
  EXPECT_EQ(got->Profile, "prod");
  EXPECT_EQ(got->Origin, "https://api.example.com");
  EXPECT_EQ(got->Identity.ID, "42");
  EXPECT_FALSE(got->PreviousRevocationUnconfirmed);
  EXPECT_FALSE(got->SessionLogoutUnconfirmed);
  EXPECT_EQ(store->items.at(kKey), backend->pat);
  EXPECT_EQ(verifier->tokens, Calls{backend->pat});
  EXPECT_EQ(backend->passwords, Calls{" pw "});
  EXPECT_EQ(backend->createdScopes, (Calls{"profile:read", "runners:read"}));
  EXPECT_EQ(backend->createdExpiry, kNow + 720h);
  EXPECT_EQ(backend->sessions, (Calls{"session-jwt", "session-jwt"}));
}

TEST_F(BootstrapTest, AuthenticatorCodeIsAskedOnlyWhenTheAccountHasOne) {
  backend->mfa = true;
  ASSERT_TRUE(login().ok());
  EXPECT_EQ(*log, (Calls{"store.get " + kKey, "authenticate alice", "mfa-code", "verify-mfa  123456 ",
                         "create-pat vantrel-cli", "verify https://api.example.com", "store.set " + kKey, "logout"}));

  struct Case {
    const char* name;
    std::function<void(BootstrapTest&)> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"blank code", [](BootstrapTest& t) { t.mfaCode = "   "; }, "mfa code is required"},
      {"no callback", [](BootstrapTest& t) { t.request.MFACode = nullptr; }, "mfa callback is required"},
      {"callback fails",
       [](BootstrapTest& t) {
         t.request.MFACode = [](const Context&) -> Result<std::string> { return makeError("prompt gone"); };
       },
       "prompt gone"},
      {"code rejected", [](BootstrapTest& t) { t.backend->mfaError = mfaCodeRejectedError(); },
       "the authenticator code is wrong or was already used; wait for the next code from your app and log in again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    const BootstrapRequest saved = request;
    c.arrange(*this);
    auto got = login();
    request = saved;
    mfaCode = " 123456 ";
    backend->mfaError = nullptr;
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error()->message(), c.message);
    EXPECT_EQ(log->back(), "logout");
    EXPECT_EQ(std::count(log->begin(), log->end(), "create-pat vantrel-cli"), 0);
  }
}

TEST_F(BootstrapTest, ReplacedTokenIsRevokedWithTheNewSessionAfterStoring) {
  store->items[kKey] = patWith(kOld);
  auto got = login();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*log, (Calls{"store.get " + kKey, "authenticate alice", "create-pat vantrel-cli",
                         "verify https://api.example.com", "store.set " + kKey, "revoke " + kOld, "logout"}));
  EXPECT_FALSE(got->PreviousRevocationUnconfirmed);
  EXPECT_EQ(backend->sessions.back(), "session-jwt");

  log->clear();
  store->items[kKey] = patWith(kOld);
  backend->revokeErrors[kOld] = makeError("gone");
  got = login();
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->PreviousRevocationUnconfirmed);
  EXPECT_EQ(store->items.at(kKey), backend->pat);

  for (const std::string& stored : {patWith(kNew), std::string("not-a-pat"), patWith(kOld).substr(1)}) {
    SCOPED_TRACE(stored);
    log->clear();
    store->items[kKey] = stored;
    got = login();
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->PreviousRevocationUnconfirmed);
    EXPECT_EQ(std::count_if(log->begin(), log->end(), [](const std::string& c) { return c.starts_with("revoke"); }), 0);
  }
}

TEST_F(BootstrapTest, UnreadableStoreEndsTheLoginBeforeAnythingIsSent) {
  store->getError = makeError("keyring locked");
  auto got = login();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error()->message(), "credential store failed");
  EXPECT_EQ(got.error()->exitCode(), 12);
  EXPECT_EQ(*log, Calls{"store.get " + kKey});
}

TEST_F(BootstrapTest, StoreThatCannotReadHasNoPreviousToken) {
  auto writeOnly = std::make_shared<WriteOnlyStore>();
  request.Store = writeOnly;
  ASSERT_TRUE(login().ok());
  EXPECT_EQ(*log, (Calls{"authenticate alice", "create-pat vantrel-cli", "verify https://api.example.com", "logout"}));
  EXPECT_EQ(writeOnly->items.at(kKey), backend->pat);
}

TEST_F(BootstrapTest, CreatedTokenIsRevokedAfterALaterFailure) {
  struct Case {
    const char* name;
    bool verifyFails;
    bool storeFails;
    bool revokeFails;
    const char* message;
    int exit;
  };
  const char* kCleanup = "credential cleanup outcome is unknown; do not retry blindly";
  const Case cases[] = {
      {"verify fails, revoked", true, false, false, "request may be retried", 8},
      {"verify fails, not revoked", true, false, true, kCleanup, 10},
      {"store fails, revoked", false, true, false, "credential store failed", 12},
      {"store fails, not revoked", false, true, true, kCleanup, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    store->items.clear();
    verifier->error = c.verifyFails ? retryableError() : nullptr;
    store->setError = c.storeFails ? makeError("disk full") : nullptr;
    backend->revokeErrors.clear();
    if (c.revokeFails) backend->revokeErrors[kNew] = makeError("refused");
    auto got = login();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error()->message(), c.message);
    EXPECT_EQ(got.error()->exitCode(), c.exit);
    EXPECT_TRUE(store->items.empty());
    ASSERT_GE(log->size(), 2u);
    EXPECT_EQ((*log)[log->size() - 2], "revoke " + kNew);
    EXPECT_EQ(log->back(), "logout");
  }
}

TEST_F(BootstrapTest, WithoutRevocationNoCleanupIsConfirmed) {
  auto plain = std::make_shared<FakeBackend>(log);
  request.Backend = plain;
  verifier->error = authenticationError();
  auto got = login();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error()->exitCode(), 10);
  EXPECT_EQ(got.error()->message(), "credential cleanup outcome is unknown; do not retry blindly");
  EXPECT_EQ(log->back(), "logout");
}

TEST_F(BootstrapTest, MalformedNewTokenIsIncompatibleAndNotRevoked) {
  backend->pat = "vtrlpat_short";
  auto got = login();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error()->exitCode(), 13);
  EXPECT_EQ(*log, (Calls{"store.get " + kKey, "authenticate alice", "create-pat vantrel-cli", "logout"}));
}

TEST_F(BootstrapTest, BackEndErrorsPassUnchangedAndLogoutOnlyFollowsASession) {
  backend->authenticateError = emailNotVerifiedError();
  auto got = login();
  EXPECT_EQ(got.error(), backend->authenticateError);
  EXPECT_EQ(*log, (Calls{"store.get " + kKey, "authenticate alice"}));

  log->clear();
  backend->authenticateError = nullptr;
  backend->createError = retryableError();
  got = login();
  EXPECT_EQ(got.error(), backend->createError);
  EXPECT_EQ(log->back(), "logout");
}

TEST_F(BootstrapTest, FailedLogoutIsReportedOnlyAfterSuccess) {
  backend->logoutError = makeError("logout refused");
  auto got = login();
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->SessionLogoutUnconfirmed);

  backend->createError = retryableError();
  got = login();
  EXPECT_EQ(got.error(), backend->createError);
}

TEST_F(BootstrapTest, CleanupRunsWithItsOwnBudgetAfterTheDeadline) {
  store->items[kKey] = patWith(kOld);
  verifier->error = api::markTimedOut(networkError());
  auto [expired, cancel] = Context().withTimeout(-1s);
  auto got = login(expired);
  cancel();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(api::timedOut(got.error()));
  EXPECT_EQ(verifier->contextDone, std::vector<bool>{true});
  // The new token's revocation and the logout.
  ASSERT_EQ(backend->cleanupDone.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(backend->cleanupDone[i]);
    ASSERT_TRUE(backend->cleanupDeadlines[i].has_value());
    EXPECT_GT(*backend->cleanupDeadlines[i], 4s);
    EXPECT_LE(*backend->cleanupDeadlines[i], 5s);
  }
}

TEST_F(BootstrapTest, RequestChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(BootstrapRequest&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"profile before all else",
       [](BootstrapRequest& r) {
         r.Profile = " ";
         r.Backend = nullptr;
         r.Store = nullptr;
       },
       "profile is required"},
      {"origin",
       [](BootstrapRequest& r) {
         r.Origin = "https://api.example.com/x";
         r.Backend = nullptr;
       },
       "origin must not include a path"},
      {"backend",
       [](BootstrapRequest& r) {
         r.Backend = nullptr;
         r.Store = nullptr;
       },
       "authentication backend is required"},
      {"store",
       [](BootstrapRequest& r) {
         r.Store = nullptr;
         r.Verifier = nullptr;
       },
       "credential store is required"},
      {"verifier", [](BootstrapRequest& r) { r.Verifier = nullptr; }, "credential verifier is required"},
      {"username", [](BootstrapRequest& r) { r.Username = " \t"; }, "username is required"},
      {"password", [](BootstrapRequest& r) { r.Password = "  "; }, "password is required"},
      {"pat name", [](BootstrapRequest& r) { r.PATName = ""; }, "pat name is required"},
      {"no scopes", [](BootstrapRequest& r) { r.Scopes = {}; }, "scopes are required"},
      {"blank scope",
       [](BootstrapRequest& r) {
         r.Scopes = {"profile:read", " "};
       },
       "scopes are required"},
      {"duplicate after trimming",
       [](BootstrapRequest& r) {
         r.Scopes = {"profile:read", " profile:read"};
       },
       "scopes must be unique"},
      {"expiry now", [](BootstrapRequest& r) { r.ExpiresAt = kNow; }, "expiry must be in the future"},
      {"expiry past 365 days", [](BootstrapRequest& r) { r.ExpiresAt = kNow + 24h * 365 + 1ns; },
       "expiry must be at most 365 days"},
      {"expiry at 365 days", [](BootstrapRequest& r) { r.ExpiresAt = kNow + 24h * 365; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    BootstrapRequest saved = request;
    c.change(request);
    auto got = login();
    request = saved;
    if (c.message == nullptr) {
      EXPECT_TRUE(got.ok());
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error()->message(), c.message);
    EXPECT_EQ(got.error()->exitCode(), 2);
    EXPECT_TRUE(log->empty());
  }
}

// A store that checks itself, as the file store does.
class CheckedStore final : public MemoryStore, public CredentialChecker {
 public:
  Status check() override { return checkError; }
  ErrorPtr checkError;
};

TEST(CheckStoreTest, ChecksOrReadsTheKeyWithoutWriting) {
  MemoryStore empty;
  EXPECT_EQ(CheckStore(&empty, "https://api.example.com", "prod"), nullptr);
  EXPECT_EQ(*empty.log, Calls{"store.get " + kKey});

  MemoryStore locked;
  locked.getError = makeError("locked");
  EXPECT_EQ(CheckStore(&locked, "https://api.example.com", "prod")->message(), "credential store failed");

  CheckedStore refusing;
  refusing.checkError = makeError("read-only file system");
  EXPECT_EQ(CheckStore(&refusing, "https://api.example.com", "prod")->exitCode(), 12);
  EXPECT_TRUE(refusing.log->empty());
  CheckedStore fine;
  fine.getError = makeError("never read");
  EXPECT_EQ(CheckStore(&fine, "https://api.example.com", "prod"), nullptr);

  WriteOnlyStore writeOnly;
  EXPECT_EQ(CheckStore(&writeOnly, "https://api.example.com", "prod"), nullptr);
  EXPECT_EQ(CheckStore(nullptr, "https://api.example.com", "prod"), nullptr);
  EXPECT_EQ(CheckStore(&empty, "https://api.example.com", " ")->message(), "profile is required");
  EXPECT_EQ(CheckStore(&empty, "http://api.example.com", "prod")->message(), "HTTPS origin is required");
}

TEST(TokenFormTest, FullFormAndTheLogoutForm) {
  const std::string sel = "AbCdEfGhIjKlMnOpQr-_09";
  const std::string pat = patWith(sel);
  ASSERT_EQ(pat.size(), 73u);
  struct Case {
    const char* name;
    std::string token;
    bool full;
    bool revocable;
  };
  const Case cases[] = {
      {"full form", pat, true, true},
      {"72 characters", pat.substr(0, 72), false, true},
      {"74 characters", pat + "x", false, true},
      {"31 bytes", pat.substr(0, 31), false, true},
      {"30 bytes", pat.substr(0, 30), false, false},
      {"other prefix", "xtrlpat" + pat.substr(7), false, false},
      {"no underscore at 29", pat.substr(0, 29) + "-" + pat.substr(30), false, false},
      {"bad selector byte", pat.substr(0, 10) + "=" + pat.substr(11), false, false},
      {"bad tail byte", pat.substr(0, 40) + "+" + pat.substr(41), false, true},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto full = selectorFromPAT(c.token);
    EXPECT_EQ(full.has_value(), c.full);
    if (full) {
      EXPECT_EQ(*full, sel);
    }
    auto revocable = revocableSelector(c.token);
    EXPECT_EQ(revocable.has_value(), c.revocable);
    if (revocable) {
      EXPECT_EQ(*revocable, sel);
    }
  }
}

}  // namespace
}  // namespace vantrel::auth
