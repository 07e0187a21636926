#pragma once
// In-memory stand-ins for the login seams: a credential store, a verifier, a login back end and
// a prompter. Each records what was asked of it into a shared call log, so a test can assert the
// order of a whole login across them. Header-only: only the auth and command tests include it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/token.h"
#include "auth/bootstrap.h"
#include "auth/credential_store.h"
#include "auth/verifier.h"
#include "platform/system_error.h"
#include "platform/terminal_prompter.h"

namespace vantrel::testing {

using CallLog = std::shared_ptr<std::vector<std::string>>;
inline CallLog newCallLog() { return std::make_shared<std::vector<std::string>>(); }

// A selector of 22 times `c`, and a PAT of the full form carrying a selector.
inline std::string selectorOf(char c) { return std::string(22, c); }
inline std::string patWith(std::string_view selector, char fill = 's') {
  return std::string(api::kTokenPrefix) + std::string(selector) + "_" + std::string(43, fill);
}

inline auth::SafeIdentity sampleIdentity(const std::string& selector = selectorOf('a')) {
  auth::SafeIdentity id;
  id.ID = "42";
  id.Username = "alice";
  id.GivenName = "Alice";
  id.FamilyName = "Liddell";
  id.Credential.Type = "personal_access_token";
  id.Credential.Selector = selector;
  id.Credential.Scopes = {"profile:read", "runners:read"};
  id.Credential.ExpiresAt = platform::UtcTime{1772366400, 500000000};  // 2026-03-01T12:00:00.5Z
  return id;
}

class MemoryStore : public auth::CredentialStore, public auth::CredentialLoader, public auth::CredentialDeleter {
 public:
  explicit MemoryStore(CallLog log = newCallLog()) : log(std::move(log)) {}

  Status set(const std::string& key, const std::string& token) override {
    log->push_back("store.set " + key);
    if (setError) return setError;
    items[key] = token;
    return nullptr;
  }
  Result<std::string> get(const std::string& key) override {
    log->push_back("store.get " + key);
    if (getError) return getError;
    auto it = items.find(key);
    if (it == items.end()) return platform::notExistError("not stored");
    return it->second;
  }
  Status remove(const std::string& key) override {
    log->push_back("store.remove " + key);
    if (removeError) return removeError;
    if (items.erase(key) == 0) return platform::notExistError("not stored");
    return nullptr;
  }
  std::string toString() const override { return "memory"; }

  CallLog log;
  std::map<std::string, std::string> items;
  ErrorPtr getError;
  ErrorPtr setError;
  ErrorPtr removeError;
};

// A store that offers nothing but writing.
class WriteOnlyStore final : public auth::CredentialStore {
 public:
  Status set(const std::string& key, const std::string& token) override {
    items[key] = token;
    return nullptr;
  }
  std::string toString() const override { return "write-only"; }
  std::map<std::string, std::string> items;
};

class FakeVerifier final : public auth::Verifier {
 public:
  explicit FakeVerifier(CallLog log = newCallLog()) : log(std::move(log)) {}

  Result<auth::SafeIdentity> Verify(const Context& ctx, const std::string& origin, const std::string& token) override {
    log->push_back("verify " + origin);
    tokens.push_back(token);
    contextDone.push_back(ctx.done());
    if (error) return error;
    return identity;
  }

  CallLog log;
  auth::SafeIdentity identity = sampleIdentity();
  ErrorPtr error;
  std::vector<std::string> tokens;
  std::vector<bool> contextDone;  // whether each call's context had already ended
};

// A back end without the revocation operation.
class FakeBackend : public auth::BootstrapBackend {
 public:
  explicit FakeBackend(CallLog log = newCallLog()) : log(std::move(log)) {}

  Result<auth::Authentication> Authenticate(const Context&, const std::string& origin, const std::string& username,
                                            const std::string& password) override {
    log->push_back("authenticate " + username);
    passwords.push_back(password);
    if (authenticateError) return authenticateError;
    return auth::Authentication{session, mfa};
  }
  Result<std::string> CreatePAT(const Context&, const std::string&, const std::string& token, const std::string& name,
                                const std::vector<std::string>& scopes, auth::TimePoint expiresAt) override {
    log->push_back("create-pat " + name);
    sessions.push_back(token);
    createdScopes = scopes;
    createdExpiry = expiresAt;
    if (createError) return createError;
    return pat;
  }
  Status LogoutJWT(const Context& ctx, const std::string&, const std::string& token) override {
    log->push_back("logout");
    sessions.push_back(token);
    cleanupDeadlines.push_back(ctx.remaining());
    cleanupDone.push_back(ctx.done());
    return logoutError;
  }
  Status VerifyMFA(const Context&, const std::string&, const std::string& token, const std::string& code) override {
    log->push_back("verify-mfa " + code);
    sessions.push_back(token);
    return mfaError;
  }

  CallLog log;
  std::string session = "session-jwt";
  bool mfa = false;
  std::string pat = patWith(selectorOf('n'));
  ErrorPtr authenticateError;
  ErrorPtr mfaError;
  ErrorPtr createError;
  ErrorPtr logoutError;
  std::vector<std::string> passwords;
  std::vector<std::string> sessions;  // the session token of every call after Authenticate
  std::vector<std::string> createdScopes;
  auth::TimePoint createdExpiry{};
  // For every clean-up call (logout, revocation): the time left and whether it had ended.
  std::vector<std::optional<std::chrono::nanoseconds>> cleanupDeadlines;
  std::vector<bool> cleanupDone;
};

class RevokingBackend final : public FakeBackend, public auth::BootstrapPATRevoker {
 public:
  using FakeBackend::FakeBackend;

  Status RevokePAT(const Context& ctx, const std::string&, const std::string& token,
                   const std::string& selector) override {
    log->push_back("revoke " + selector);
    sessions.push_back(token);
    cleanupDeadlines.push_back(ctx.remaining());
    cleanupDone.push_back(ctx.done());
    auto it = revokeErrors.find(selector);
    return it == revokeErrors.end() ? nullptr : it->second;
  }

  std::map<std::string, ErrorPtr> revokeErrors;  // by selector
};

// Answers the prompts from its members; an absent answer fails like the console prompter.
class FakePrompter final : public platform::Prompter {
 public:
  explicit FakePrompter(CallLog log = newCallLog()) : log(std::move(log)) {}

  Result<std::string> PromptMFA() override { return answer("prompt-mfa", mfa); }
  Result<std::string> PromptPassword() override { return answer("prompt-password", password); }
  Result<std::string> PromptUsername() override { return answer("prompt-username", username); }

  CallLog log;
  std::optional<std::string> username = "alice";
  std::optional<std::string> password = "hunter2";
  std::optional<std::string> mfa = "123456";

 private:
  Result<std::string> answer(const char* what, const std::optional<std::string>& value) {
    log->push_back(what);
    if (!value) return platform::terminalPromptFailed();
    return *value;
  }
};

}  // namespace vantrel::testing
