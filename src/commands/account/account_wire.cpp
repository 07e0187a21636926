// Decoding of the account answers: every documented key must be sent spelled exactly; the
// members are then read the way the JSON reader does (keys without regard to case, unknown keys
// ignored), and a wrong JSON type, a null where none is allowed or a broken rule makes the whole
// answer incompatible.
#include <algorithm>
#include <array>

#include "commands/account/http_account.h"
#include "platform/trim.h"

namespace vantrel::commands::account {

using json::JsonRef;
using json::Member;

namespace {

// Binds an object's members to `names`; false unless it is an object holding every key exactly.
template <std::size_t N>
bool bindAll(JsonRef v, const std::array<std::string_view, N>& names, std::array<JsonRef, N>& out) {
  if (!v.isObject()) return false;
  std::array<bool, N> exact{};
  json::bindMembers(v, names, out, exact);
  return std::all_of(exact.begin(), exact.end(), [](bool seen) { return seen; });
}

// A string member that must not be null.
bool requiredString(JsonRef v, std::string& out) {
  Member<std::string> m;
  if (!json::readString(v, m) || !m.has()) return false;
  out = *m;
  return true;
}

// A string member that must hold something besides white space; the result is trimmed.
bool requiredName(JsonRef v, std::string& out) {
  if (!requiredString(v, out)) return false;
  out = std::string(platform::trimSpace(out));
  return !out.empty();
}

bool validSelector(std::string_view s) {
  if (s.size() != 22) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

constexpr std::array<std::string_view, 5> kProfileKeys = {"id", "username", "givenName", "familyName", "credential"};
constexpr std::array<std::string_view, 4> kCredentialKeys = {"type", "selector", "scopes", "expiresAt"};
constexpr std::array<std::string_view, 5> kSubscriptionKeys = {"flavor", "status", "expiresAt",
                                                               "cancelAtNextBillingDate", "pendingFlavor"};
constexpr std::array<std::string_view, 6> kPlanKeys = {"flavor", "name", "description", "price", "period", "features"};

std::optional<auth::CredentialMetadata> credentialFromWire(JsonRef v) {
  std::array<JsonRef, kCredentialKeys.size()> m;
  if (!bindAll(v, kCredentialKeys, m)) return std::nullopt;
  auth::CredentialMetadata c;
  Member<std::vector<std::string>> scopes;
  std::string expires;
  if (!requiredString(m[0], c.Type) || c.Type != "personal_access_token") return std::nullopt;
  if (!requiredString(m[1], c.Selector) || !validSelector(c.Selector)) return std::nullopt;
  if (!json::readStringList(m[2], scopes) || !scopes.has()) return std::nullopt;
  auto valid = validAccountScopes(*scopes);
  if (!valid) return std::nullopt;
  c.Scopes = std::move(*valid);
  if (!requiredString(m[3], expires)) return std::nullopt;
  auto at = platform::parseRFC3339(platform::trimSpace(expires));
  if (!at || *at == auth::kZeroInstant) return std::nullopt;
  c.ExpiresAt = *at;
  return c;
}

}  // namespace

std::optional<auth::SafeIdentity> identityFromWire(JsonRef v) {
  std::array<JsonRef, kProfileKeys.size()> m;
  if (!bindAll(v, kProfileKeys, m)) return std::nullopt;
  auth::SafeIdentity id;
  auto userId = auth::ParseUserID(m[0]);
  if (!userId) return std::nullopt;
  id.ID = std::move(*userId);
  if (!requiredName(m[1], id.Username) || !requiredName(m[2], id.GivenName) || !requiredName(m[3], id.FamilyName)) {
    return std::nullopt;
  }
  auto credential = credentialFromWire(m[4]);
  if (!credential) return std::nullopt;
  id.Credential = std::move(*credential);
  return id;
}

std::optional<SubscriptionResponse> subscriptionFromWire(JsonRef v) {
  std::array<JsonRef, kSubscriptionKeys.size()> m;
  if (!bindAll(v, kSubscriptionKeys, m)) return std::nullopt;
  SubscriptionResponse s;
  Member<bool> cancel;
  if (!requiredString(m[0], s.flavor) || !requiredString(m[1], s.status)) return std::nullopt;
  if (!nullableAccountTime(m[2], s.expiresAt)) return std::nullopt;
  if (!json::readBool(m[3], cancel) || !cancel.has()) return std::nullopt;
  s.cancelAtNextBillingDate = *cancel;
  if (!nullableAccountString(m[4], s.pendingFlavor)) return std::nullopt;
  return s;
}

std::optional<SubscriptionPlan> planFromWire(JsonRef v) {
  std::array<JsonRef, kPlanKeys.size()> m;
  if (!bindAll(v, kPlanKeys, m)) return std::nullopt;
  SubscriptionPlan p;
  Member<std::vector<std::string>> features;
  if (!requiredString(m[0], p.flavor) || !requiredString(m[1], p.name)) return std::nullopt;
  if (!nullableAccountString(m[2], p.description)) return std::nullopt;
  if (!requiredString(m[3], p.price) || !requiredString(m[4], p.period)) return std::nullopt;
  if (!json::readStringList(m[5], features) || !features.has()) return std::nullopt;
  p.features = std::move(*features);
  return p;
}

}  // namespace vantrel::commands::account
