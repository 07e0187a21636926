/*
 * Asks the service who a token belongs to and turns the answer into an identity whose fields have
 * all been checked. Verify sends the request, maps a failed one onto the auth error kinds and
 * passes a good answer to the decoder. The decoder is driven by two constant field tables, which
 * name each key and the reader or check its value must pass. A single bad value makes the whole
 * answer unusable.
 */
#include "auth/verifier.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "api/client.h"
#include "auth/error.h"
#include "auth/token_form.h"
#include "platform/exit_code.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

constexpr std::string_view kCredentialType = "personal_access_token";

// Built on first use and deliberately not deleted, so no destructor runs at exit while the pattern
// might still be in use. C++ makes the initialization of a local static thread-safe. The lambda is
// there because the options must be set before the pattern is constructed.
const RE2& scopePattern() {
  static const RE2* pattern = [] {
    RE2::Options options;
    options.set_log_errors(false);
    return new RE2(R"([\p{L}\p{Nd}.:_-]+)", options);
  }();
  return *pattern;
}

std::string trimmed(std::string_view text) { return std::string(platform::trimSpace(text)); }

bool readUserID(json::JsonRef v, std::string& out) {
  auto id = ParseUserID(v);
  if (!id) return false;
  out = std::move(*id);
  return true;
}

// A name: a string that holds something besides white space; kept trimmed.
bool readName(json::JsonRef v, std::string& out) {
  if (!json::readValue(v, out)) return false;
  out = trimmed(out);
  return !out.empty();
}

bool readScopes(json::JsonRef v, std::vector<std::string>& out) {
  if (!json::readValue(v, out)) return false;
  // An empty list fails here too, so an answer with no scopes is refused as a whole.
  auto normalized = normalizeScopes(out);
  if (!normalized) return false;
  out = std::move(*normalized);
  return true;
}

// The expiry: an RFC 3339 time once trimmed, not the zero instant.
bool readExpiry(json::JsonRef v, platform::UtcTime& out) {
  if (!v.isString()) return false;
  auto at = platform::parseRFC3339(platform::trimSpace(v.text()));
  // The zero instant is a well-formed time and would parse, so it needs its own test to keep an
  // unset expiry from passing as a real one.
  if (!at || *at == kZeroInstant) return false;
  out = *at;
  return true;
}

using json::Key;
using json::Read;

// The keys are declared Exact, but the policy in decodeIdentity decides whether that applies, so
// one table serves both the strict and the lenient reading. A check tests a decoded value; readAs
// replaces the decoding itself.
constexpr auto kCredentialFields = json::fields<CredentialMetadata>(
    json::field("type", &CredentialMetadata::Type, Key::Exact, Read::Required).check([](std::string_view type) {
      return type == kCredentialType;
    }),
    json::field("selector", &CredentialMetadata::Selector, Key::Exact, Read::Required).check(validSelector),
    json::field("scopes", &CredentialMetadata::Scopes, Key::Exact, Read::Required).readAs(readScopes),
    json::field("expiresAt", &CredentialMetadata::ExpiresAt, Key::Exact, Read::Required).readAs(readExpiry));

// Nests kCredentialFields, which therefore has to be defined first.
constexpr auto kSafeIdentityFields = json::fields<SafeIdentity>(
    json::field("id", &SafeIdentity::ID, Key::Exact, Read::Required).readAs(readUserID),
    json::field("username", &SafeIdentity::Username, Key::Exact, Read::Required).readAs(readName),
    json::field("givenName", &SafeIdentity::GivenName, Key::Exact, Read::Required).readAs(readName),
    json::field("familyName", &SafeIdentity::FamilyName, Key::Exact, Read::Required).readAs(readName),
    json::record("credential", &SafeIdentity::Credential, kCredentialFields, Key::Exact, Read::Required));

}  // namespace

// Gives the selector's length and the number of scopes, not their contents.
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
  // Null passes this type test but has empty text, so the next check refuses it.
  if (!raw.present() || !(raw.isString() || raw.isNumber() || raw.isNull())) return std::nullopt;
  const std::string_view text = raw.text();  // a number's token as written; null gives ""
  // Digits are checked first because from_chars would accept a leading minus. This also refuses
  // numbers written as 1.0 or 1e3.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // 9223372036854775808 is one too large for int64 and sets ec; "0" is stopped by value < 1. "007"
  // passes and is returned as "7".
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value < 1) return std::nullopt;
  return std::to_string(value);
}

bool validScope(std::string_view scope) {
  // The pattern matches only well-formed UTF-8, so a stray byte fails the scope.
  return RE2::FullMatch(scope, scopePattern());
}

// All or nothing: one invalid scope refuses the list. A blank scope trims to "" and fails the
// pattern, which needs at least one character. " read " and "read" both stay, as two equal
// entries.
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

std::optional<SafeIdentity> decodeIdentity(json::JsonRef answer, bool exactKeys) {
  SafeIdentity id;
  const json::Policy policy{.exactKeys = exactKeys ? json::Policy::Exact::AsDeclared : json::Policy::Exact::None};
  // The record is filled in place but returned only on success, so a half-read identity does not
  // get out.
  if (!json::decodeRecord(answer, kSafeIdentityFields, id, policy)) return std::nullopt;
  return id;
}

Result<SafeIdentity> safeIdentityFromWire(json::JsonRef answer) {
  auto id = decodeIdentity(answer, false);
  if (!id) return compatibilityError();
  return std::move(*id);
}

ErrorPtr mapUserMeAPIError(const ErrorPtr& failure) {
  if (api::requestRefused(failure)) return failure;
  const auto* e = findInChain<api::Error>(failure);
  if (e == nullptr) return compatibilityError();
  // An error without an exit code is given Internal, so the tests below then rest on its type and
  // HTTP status.
  const int exit = e->exitCode().value_or(exitcode::Internal);
  // The order matters: a 401 is reported as authentication even when the error's type is network
  // or retryable.
  if (e->type == "authentication" || e->httpStatus == 401 || exit == exitcode::Authentication)
    return authenticationError();
  if (e->type == "network" || exit == exitcode::Network) return api::keepTimeout(networkError(), failure);
  if (e->type == "retryable" || exit == exitcode::Retryable) return retryableError();
  return compatibilityError();
}

Result<SafeIdentity> UserMeVerifier::Verify(const Context& ctx, const std::string& origin, const std::string& token) {
  // http_ is passed without being moved from, so the verifier can be used for further calls.
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http_});
  if (!client) return compatibilityError();
  api::Output out;
  if (Status failed = client->doLimited(ctx, "GET", "/rest/user/me", nullptr, &out, {}, 0, 3, api::kDefaultBodyLimit)) {
    return mapUserMeAPIError(failed);
  }
  // A request can succeed and still leave no document; without this test the dereference below
  // would have nothing to read.
  if (!out) return compatibilityError();
  // The identity holds its own strings, so it outlives the answer in out.
  return safeIdentityFromWire(out->root());
}

Result<std::shared_ptr<Verifier>> NewUserMeVerifier(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<Verifier>(std::make_shared<UserMeVerifier>(std::move(http)));
}

}  // namespace vantrel::auth
