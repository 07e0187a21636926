#include "auth/verifier.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "api/client.h"
#include "auth/error.h"
#include "auth/token_form.h"
#include "auth/wire.h"
#include "platform/exit_code.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

constexpr std::string_view kCredentialType = "personal_access_token";
constexpr std::array<std::string_view, 5> kUserKeys = {"id", "username", "givenName", "familyName", "credential"};
constexpr std::array<std::string_view, 4> kCredentialKeys = {"type", "selector", "scopes", "expiresAt"};

const RE2& scopePattern() {
  static const RE2* pattern = [] {
    RE2::Options options;
    options.set_log_errors(false);
    return new RE2(R"([\p{L}\p{Nd}.:_-]+)", options);
  }();
  return *pattern;
}

std::string trimmed(std::string_view text) { return std::string(platform::trimSpace(text)); }

std::optional<CredentialMetadata> credentialFromWire(json::JsonRef v) {
  std::array<json::JsonRef, kCredentialKeys.size()> m;
  if (!wire::bindObject(v, kCredentialKeys, m)) return std::nullopt;
  CredentialMetadata c;
  std::string expires;
  json::Member<std::vector<std::string>> scopes;
  if (!wire::readText(m[0], c.Type) || c.Type != kCredentialType) return std::nullopt;
  if (!wire::readText(m[1], c.Selector) || !validSelector(c.Selector)) return std::nullopt;
  if (!json::readStringList(m[2], scopes)) return std::nullopt;
  auto normalized = normalizeScopes(scopes.has() ? *scopes : std::vector<std::string>{});
  if (!normalized) return std::nullopt;
  c.Scopes = std::move(*normalized);
  if (!wire::readText(m[3], expires)) return std::nullopt;
  auto at = platform::parseRFC3339(platform::trimSpace(expires));
  if (!at || *at == kZeroInstant) return std::nullopt;
  c.ExpiresAt = *at;
  return c;
}

}  // namespace

std::string CredentialMetadata::toString() const {
  return "type=" + Type + " selector_len=" + std::to_string(Selector.size()) +
         " scopes=" + std::to_string(Scopes.size());
}

std::string SafeIdentity::toString() const {
  return "id=" + ID + " username=" + Username + " given=" + GivenName + " family=" + FamilyName +
         " credential=" + Credential.toString();
}

std::ostream& operator<<(std::ostream& os, const CredentialMetadata& c) { return os << c.toString(); }
std::ostream& operator<<(std::ostream& os, const SafeIdentity& id) { return os << id.toString(); }

std::optional<std::string> ParseUserID(json::JsonRef raw) {
  if (!raw.present() || !(raw.isString() || raw.isNumber() || raw.isNull())) return std::nullopt;
  const std::string_view text = raw.text();  // a number's token as written; null gives ""
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value < 1) return std::nullopt;
  return std::to_string(value);
}

bool validScope(std::string_view scope) {
  // The pattern matches only well-formed UTF-8, so a stray byte fails the scope.
  return RE2::FullMatch(scope, scopePattern());
}

std::optional<std::vector<std::string>> normalizeScopes(const std::vector<std::string>& scopes) {
  if (scopes.empty()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(scopes.size());
  for (const auto& s : scopes) {
    std::string scope = trimmed(s);
    if (!validScope(scope)) return std::nullopt;
    out.push_back(std::move(scope));
  }
  return out;
}

Result<SafeIdentity> safeIdentityFromWire(json::JsonRef answer) {
  std::array<json::JsonRef, kUserKeys.size()> m;
  if (!wire::bindObject(answer, kUserKeys, m)) return compatibilityError();
  SafeIdentity id;
  auto userId = ParseUserID(m[0]);
  if (!userId) return compatibilityError();
  id.ID = std::move(*userId);
  std::string* names[] = {&id.Username, &id.GivenName, &id.FamilyName};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!wire::readText(m[i + 1], *names[i])) return compatibilityError();
    *names[i] = trimmed(*names[i]);
    if (names[i]->empty()) return compatibilityError();
  }
  auto credential = credentialFromWire(m[4]);
  if (!credential) return compatibilityError();
  id.Credential = std::move(*credential);
  return id;
}

ErrorPtr mapUserMeAPIError(const ErrorPtr& failure) {
  if (api::requestRefused(failure)) return failure;
  const auto* e = findInChain<api::Error>(failure);
  if (e == nullptr) return compatibilityError();
  const int exit = e->exitCode().value_or(exitcode::Internal);
  if (e->type == "authentication" || e->httpStatus == 401 || exit == exitcode::Authentication)
    return authenticationError();
  if (e->type == "network" || exit == exitcode::Network) return api::keepTimeout(networkError(), failure);
  if (e->type == "retryable" || exit == exitcode::Retryable) return retryableError();
  return compatibilityError();
}

Result<SafeIdentity> UserMeVerifier::Verify(const Context& ctx, const std::string& origin, const std::string& token) {
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http_});
  if (!client) return compatibilityError();
  api::Output out;
  if (Status failed = client->doLimited(ctx, "GET", "/rest/user/me", nullptr, &out, {}, 0, 3, api::kDefaultBodyLimit)) {
    return mapUserMeAPIError(failed);
  }
  if (!out) return compatibilityError();
  return safeIdentityFromWire(out->root());
}

Result<std::shared_ptr<Verifier>> NewUserMeVerifier(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<Verifier>(std::make_shared<UserMeVerifier>(std::move(http)));
}

}  // namespace vantrel::auth
