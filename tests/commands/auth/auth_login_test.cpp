// `auth login`: its checks in order, token import and the interactive login through Execute.
#include <gtest/gtest.h>

#include "api/error.h"
#include "auth/error.h"
#include "login_fixture.h"

namespace vantrel::commands::auth {
namespace {

using namespace login_testing;

// Runs whole `auth login` command lines against the fixture's fakes and checks the exit code, the
// JSON envelope, the shared call log and what ends up in a store. Usage refusals must leave that
// log empty. Imports take a token from standard input or a variable through the verifier into the
// keyring or the file store, while interactive logins go from the prompts through the back end and
// the verifier to the store. Table tests reuse one fixture for all their cases, so whatever a case
// changes has to be set again or put back before the next one.
class AuthLoginTest : public LoginFixture {};

// The order counts: the interactive test compares the scopes sent to the back end as a vector,
// with these six first and the requested extras after them.
const Calls kDefaultScopes = {
    "profile:read", "runners:read", "schedules:read", "products:read", "providers:ssh-keys:read", "subscriptions:read"};

TEST_F(AuthLoginTest, RefusalsInOrderBeforeAnythingIsTouched) {
  // With "prod" active, the two "profile is required" cases show that login does not fall back to
  // the active profile. Without this call they would pass for lack of one.
  ASSERT_EQ(repo->use("prod"), nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  };
  // Several rows break two rules at once, so the message shows which check runs first. "--agent
  // --scope admin" reports the unknown scope, not the mode, and a store named "vault" is reported
  // although MY_PAT is unset too. A --token-env of only spaces counts as not given, so that row
  // ends as a refused interactive login.
  const Case cases[] = {
      {"both token flags before the profile",
       {"auth", "login", "--token-stdin", "--token-env", "X"},
       {},
       "--token-stdin and --token-env are mutually exclusive"},
      {"no fall-back to the active profile", {"auth", "login", "--token-stdin"}, {}, "profile is required"},
      {"blank profile", {"auth", "login", "--profile", "  ", "--token-stdin"}, {}, "profile is required"},
      {"scope when importing",
       {"auth", "login", "--profile", "prod", "--token-stdin", "--scope", "runners:write"},
       {},
       "--scope cannot be used when importing a token; imported token scopes are server-defined"},
      {"empty scope", {"auth", "login", "--profile", "prod", "--scope", ""}, {}, "scope must not be blank"},
      {"blank scope",
       {"auth", "login", "--profile", "prod", "--scope", "runners:write, "},
       {},
       "scope must not be blank"},
      {"unknown scope before the mode check",
       {"auth", "login", "--profile", "prod", "--agent", "--scope", "admin"},
       {},
       "unknown scope: admin"},
      {"agent",
       {"auth", "login", "--profile", "prod", "--agent"},
       {},
       "interactive login is unavailable in non-interactive mode"},
      {"non-interactive, blank token-env is no import",
       {"auth", "login", "--profile", "prod", "--non-interactive", "--token-env", "  "},
       {},
       "interactive login is unavailable in non-interactive mode"},
      {"profile names differ in case",
       {"auth", "login", "--profile", "Prod", "--token-stdin"},
       {},
       "profile is not configured"},
      {"store selection before the variable",
       {"auth", "login", "--profile", "prod", "--token-env", "MY_PAT"},
       {{"VANTREL_CREDENTIAL_STORE", "vault"}},
       "VANTREL_CREDENTIAL_STORE must be keyring or file"},
      {"variable unset",
       {"auth", "login", "--profile", "prod", "--token-env", "MY_PAT"},
       {},
       "token environment variable is missing"},
      {"variable empty",
       {"auth", "login", "--profile", "prod", "--token-env", "1-not-a-name"},
       {{"1-not-a-name", ""}},
       "token environment variable is missing"},
      {"global token-env",
       {"--token-env", "MY_PAT", "auth", "login", "--profile", "prod"},
       {},
       "global --token-env is only for authenticated API commands; use auth login --token-env to import a PAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole map, so a variable set for one row cannot reach the next.
    inv.Env = c.env;
    expectError(run(c.args), "auth.login", {2, "usage", "USAGE", c.message});
    // The log is not cleared between rows, so one stray call also fails the rows after it. The
    // index is evaluated only when the check fails, which means there is an entry to print.
    EXPECT_TRUE(log->empty()) << (*log)[0];
  }
}

TEST_F(AuthLoginTest, ImportFromStandardInput) {
  // Only the line end is removed from the input. The spaces around "tok" belong to the token and
  // must reach both the verifier and the keyring unchanged.
  auto r = run({"--profile", "prod", "auth", "login", "--token-stdin"}, " tok \n");
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(r.err, "");
  json::Value e = envelope(r);
  EXPECT_EQ(e["command"], "auth.login");
  // Comparing the encoded text pins the complete set of fields, so an added field fails here as
  // well as a changed one.
  EXPECT_EQ(json::encode(e["data"]),
            R"({"credential":{"expiresAt":"2026-03-01T12:00:00Z","scopes":["profile:read","runners:read"],)"
            R"("selector":"aaaaaaaaaaaaaaaaaaaaaa","type":"personal_access_token"},"credentialStore":"keyring",)"
            R"("identity":{"familyName":"Liddell","givenName":"Alice","id":"42","username":"alice"},)"
            R"("origin":"https://api.example.com","profile":"prod"})");
  EXPECT_EQ(e["warnings"], json::Value::array());
  EXPECT_EQ(verifier->tokens, Calls{" tok "});
  EXPECT_EQ(keyring->items.at(kKey), " tok ");
  // The trailing space matters: a search for "tok" alone would hit "personal_access_token" in a
  // correct answer.
  EXPECT_EQ(r.out.find("tok "), std::string::npos);
}

TEST_F(AuthLoginTest, ImportFromAVariableWarnsFirst) {
  // VANTREL_TOKEN is not the import source here. It is set to bring out the third warning, that
  // such a variable takes precedence over the store.
  inv.Env = std::map<std::string, std::string>{{"MY_PAT", "secret-pat"}, {"VANTREL_TOKEN", "other"}};
  // The spaces around MY_PAT are trimmed before the lookup; the variable's value is what gets
  // stored.
  auto r = run({"auth", "login", "--profile", "prod", "--token-env", " MY_PAT ", "--credential-store", "file"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value e = envelope(r);
  EXPECT_EQ(e["data"]["credentialStore"], "file");
  // Stops the test on a wrong count, before the entries are read by index. The order is part of
  // the check: first where the token came from, then where it went, then what overrides it.
  ASSERT_EQ(e["warnings"].size(), 3u);
  EXPECT_EQ(e["warnings"][0]["code"], "TOKEN_ENV");
  EXPECT_EQ(e["warnings"][0]["message"], "token was read from a named environment variable");
  EXPECT_EQ(e["warnings"][1]["code"], "FILE_CREDENTIAL_STORE");
  EXPECT_EQ(e["warnings"][2]["code"], "TOKEN_ENV_OVERRIDES_STORE");
  // Reads the token back through the real file store, and the keyring must stay empty, so the flag
  // redirects the write instead of adding a second one.
  auto stored = fileStore->get(kKey);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, "secret-pat");
  EXPECT_TRUE(keyring->items.empty());
}

TEST_F(AuthLoginTest, ImportFailuresReachTheUserAsGenericEntries) {
  struct Case {
    const char* name;
    std::string input;
    // A null error means that step succeeds. The "store fails" row therefore passes verification
    // and fails only when the keyring is written.
    ErrorPtr verifyError;
    ErrorPtr storeError;
    WantError want;
  };
  // The texts wanted here are fixed ones: "keyring locked" must not show up, only the general
  // message for an unusable keyring. The timed-out row wraps a network error and must be reported
  // as a time-out with exit code 9.
  const Case cases[] = {
      {"not one line", "a\nb\n", nullptr, nullptr, {2, "usage", "USAGE", "invalid command input"}},
      {"rejected",
       "tok",
       vantrel::auth::authenticationError(),
       nullptr,
       {3, "authentication", "UNAUTHENTICATED", "authentication failed"}},
      {"timed out",
       "tok",
       api::markTimedOut(vantrel::auth::networkError()),
       nullptr,
       {9, "timeout", "TIMEOUT", "the command's --timeout expired before the request completed"}},
      {"incompatible",
       "tok",
       vantrel::auth::compatibilityError(),
       nullptr,
       {13, "compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible"}},
      {"store fails",
       "tok",
       nullptr,
       makeError("keyring locked"),
       {12, "store", "CREDENTIAL_STORE",
        std::string(vantrel::auth::storeUnusableMessage(vantrel::auth::StoreKind::Keyring))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fakes are set for every row, nulls included, which also clears the error left by the
    // row before.
    verifier->error = c.verifyError;
    keyring->setError = c.storeError;
    auto r = run({"auth", "login", "--profile", "prod", "--token-stdin"}, c.input);
    expectError(r, "auth.login", c.want);
    EXPECT_TRUE(keyring->items.empty());
  }
}

TEST_F(AuthLoginTest, InteractiveLoginPromptsAfterTheStoreCheck) {
  backend->mfa = true;
  // An older token is already stored, so a successful login has something to replace and then
  // revoke.
  keyring->items[kKey] = patWith(selectorOf('o'));
  // Repeats and defaults are dropped: "runners:write" is given twice and "profile:read" is a
  // default, so the six defaults plus two extras make eight scopes.
  auto r = run({"auth", "login", "--profile", "prod", "--scope", "runners:write,schedules:write", "--scope",
                "runners:write", "--scope", "profile:read"});
  ASSERT_EQ(r.exit, 0) << r.out;
  // The order protects the user. The store is read before any prompt, so an unusable one costs no
  // typing. The new token is verified before it is stored, and the old one is revoked only after
  // the new one is in place, so a failure on the way leaves the old token usable. The logout comes
  // last.
  EXPECT_EQ(*log,
            (Calls{"store.get " + kKey, "prompt-username", "prompt-password", "store.get " + kKey, "authenticate alice",
                   "prompt-mfa", "verify-mfa 123456", "create-pat vantrel-cli", "verify https://api.example.com",
                   "store.set " + kKey, "revoke " + selectorOf('o'), "logout"}));
  Calls scopes = kDefaultScopes;
  scopes.push_back("runners:write");
  scopes.push_back("schedules:write");
  EXPECT_EQ(backend->createdScopes, scopes);
  // The requested lifetime is 720 hours, or 30 days, from the fixture's clock: 2026-01-01 becomes
  // 2026-01-31. The envelope shows 2026-03-01 instead, the expiry that the verified identity
  // carries.
  EXPECT_EQ(backend->createdExpiry, kNow + std::chrono::hours(720));
  EXPECT_EQ(backend->passwords, Calls{"hunter2"});
  json::Value e = envelope(r);
  EXPECT_EQ(e["data"]["identity"], sampleIdentityData());
  EXPECT_EQ(e["data"]["credential"]["expiresAt"], "2026-03-01T12:00:00Z");
  EXPECT_EQ(e["warnings"], json::Value::array());
  EXPECT_EQ(keyring->items.at(kKey), backend->pat);
}

TEST_F(AuthLoginTest, InteractiveWarningsForUnconfirmedCleanUps) {
  // The old token sits in the keyring while the first run writes to the file store. That run finds
  // nothing to replace, so it gives no revocation warning although the revocation is set to fail.
  keyring->items[kKey] = patWith(selectorOf('o'));
  backend->revokeErrors[selectorOf('o')] = makeError("refused");
  backend->logoutError = makeError("refused");
  auto r = run({"auth", "login", "--profile", "prod", "--credential-store", "file"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value w = envelope(r)["warnings"];
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0]["code"], "FILE_CREDENTIAL_STORE");
  EXPECT_EQ(w[1]["code"], "SESSION_LOGOUT_UNCONFIRMED");
  EXPECT_EQ(w[1]["message"], "Session logout could not be confirmed.");

  // The second run leaves out --credential-store and goes to the keyring, where the old token
  // still is. Now the refused revocation is reported, ahead of the logout, and the file store
  // warning is gone.
  inv.Store = keyring;
  r = run({"auth", "login", "--profile", "prod"});
  w = envelope(r)["warnings"];
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0]["code"], "PREVIOUS_PAT_REVOCATION_UNCONFIRMED");
  EXPECT_EQ(w[0]["message"], "Previous credential revocation could not be confirmed.");
  EXPECT_EQ(w[1]["code"], "SESSION_LOGOUT_UNCONFIRMED");
}

TEST_F(AuthLoginTest, InteractiveFailures) {
  struct Case {
    const char* name;
    std::function<void(AuthLoginTest&)> arrange;
    WantError want;
    // Whether the run gets as far as asking for the user name. The fake logs a prompt even when it
    // has no answer, so "no console" counts as prompted.
    bool prompted;
  };
  const Case cases[] = {
      {"no back end",
       [](AuthLoginTest& t) { t.inv.Bootstrap = nullptr; },
       {2, "usage", "USAGE", "interactive login is unavailable"},
       false},
      {"file store refuses before any prompt",
       [](AuthLoginTest& t) {
         // The spoiled file stays on disk for the later rows. They are not affected, because
         // restoring the invocation drops the variable that selects the file store.
         t.spoilFileStore();
         t.inv.Env = std::map<std::string, std::string>{{"VANTREL_CREDENTIAL_STORE", "file"}};
       },
       {12, "store", "CREDENTIAL_STORE",
        std::string(vantrel::auth::storeUnusableMessage(vantrel::auth::StoreKind::File))},
       false},
      {"no console",
       [](AuthLoginTest& t) { t.prompter->username.reset(); },
       {2, "usage", "USAGE", "username prompt failed"},
       true},
      {"password",
       [](AuthLoginTest& t) { t.prompter->password.reset(); },
       {2, "usage", "USAGE", "password prompt failed"},
       true},
      {"code",
       [](AuthLoginTest& t) {
         t.backend->mfa = true;
         t.prompter->mfa.reset();
       },
       {2, "usage", "USAGE", "mfa prompt failed"},
       true},
      {"e-mail not verified",
       [](AuthLoginTest& t) { t.backend->authenticateError = vantrel::auth::emailNotVerifiedError(); },
       {4, "authorization", "EMAIL_NOT_VERIFIED", vantrel::auth::emailNotVerifiedError()->message()},
       true},
      {"wrong password",
       [](AuthLoginTest& t) { t.backend->authenticateError = vantrel::auth::authenticationError(); },
       {3, "authentication", "UNAUTHENTICATED", "authentication failed"},
       true},
      {"created token left behind",
       [](AuthLoginTest& t) {
         // Verification fails after the token was created, and taking the token back fails too. A
         // live token may remain, so the outcome is unknown, exit code 10, instead of the plain
         // authentication failure with 3.
         t.verifier->error = vantrel::auth::authenticationError();
         t.backend->revokeErrors[selectorOf('n')] = makeError("refused");
       },
       {10, "unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy restores the invocation's own fields, such as Bootstrap and Env. It shares the
    // fakes with the original, so their state has to be reset by hand after the run.
    const core::Invocation saved = inv;
    backend->mfa = false;
    c.arrange(*this);
    // Cleared after the arrangement and right before the run, so the prompt count below covers
    // this row only.
    log->clear();
    auto r = run({"auth", "login", "--profile", "prod"});
    inv = saved;
    prompter->username = "alice";
    prompter->password = "hunter2";
    prompter->mfa = "123456";
    backend->authenticateError = nullptr;
    verifier->error = nullptr;
    backend->revokeErrors.clear();
    expectError(r, "auth.login", c.want);
    EXPECT_EQ(std::count(log->begin(), log->end(), "prompt-username"), c.prompted ? 1 : 0);
    // No failure may leave a token in the keyring, not even one that comes after the new token was
    // created.
    EXPECT_EQ(keyring->items.count(kKey), 0u);
  }
}

}  // namespace
}  // namespace vantrel::commands::auth
