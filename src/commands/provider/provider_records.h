#pragma once
// The records of the provider commands: saved Hetzner tokens (never with their values),
// DigitalOcean teams connected to the organization, and the SSH keys reached through either.
// The service's answers are read leniently (any letter case, missing members empty, a wrong JSON
// type refused); the few rules each record has are checked after the decode.
#include <optional>
#include <string>
#include <vector>

#include "commands/runner/runner_records.h"
#include "platform/json_fields.h"

namespace vantrel::commands::provider {

using runner::SafeSSHKey;

struct HetznerTokenUsage {
  std::string Kind;
  std::string ID;
  std::string Name;
  bool BeingDeleted = false;
};

struct SafeHetznerToken {
  std::string ID;    // canonical id
  std::string Name;  // not empty
  std::string CreatedBy;
  std::string Created;
  std::string UpdatedBy;
  std::string Updated;
  std::vector<HetznerTokenUsage> Usages;
  std::optional<std::string> LastUsedAt;
};

struct SafeDigitalOceanConnection {
  std::string ID;  // canonical id
  std::string TeamUUID;
  std::string TeamName;  // not empty
  std::string ConnectedBy;
  std::string Status;  // not empty
  std::optional<std::string> StatusReason;
  std::vector<std::string> Scopes;
  std::string Created;
  std::string RefreshedAt;
};

namespace fields {
using json::field;
using json::Key;
using json::Read;

inline constexpr auto kUsage = json::fields<HetznerTokenUsage>(
    field("kind", &HetznerTokenUsage::Kind, Key::AnyCase, Read::OrZero),
    field("id", &HetznerTokenUsage::ID, Key::AnyCase, Read::OrZero),
    field("name", &HetznerTokenUsage::Name, Key::AnyCase, Read::OrZero),
    field("beingDeleted", &HetznerTokenUsage::BeingDeleted, Key::AnyCase, Read::OrZero));
}  // namespace fields

inline constexpr auto kSafeHetznerTokenFields = json::fields<SafeHetznerToken>(
    json::field("id", &SafeHetznerToken::ID, json::Key::AnyCase, json::Read::OrZero),
    json::field("name", &SafeHetznerToken::Name, json::Key::AnyCase, json::Read::OrZero),
    json::field("createdBy", &SafeHetznerToken::CreatedBy, json::Key::AnyCase, json::Read::OrZero),
    json::field("created", &SafeHetznerToken::Created, json::Key::AnyCase, json::Read::OrZero),
    json::field("updatedBy", &SafeHetznerToken::UpdatedBy, json::Key::AnyCase, json::Read::OrZero),
    json::field("updated", &SafeHetznerToken::Updated, json::Key::AnyCase, json::Read::OrZero),
    json::record("usages", &SafeHetznerToken::Usages, fields::kUsage, json::Key::AnyCase, json::Read::OrZero),
    json::field("lastUsedAt", &SafeHetznerToken::LastUsedAt, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kSafeDigitalOceanConnectionFields = json::fields<SafeDigitalOceanConnection>(
    json::field("id", &SafeDigitalOceanConnection::ID, json::Key::AnyCase, json::Read::OrZero),
    json::field("teamUuid", &SafeDigitalOceanConnection::TeamUUID, json::Key::AnyCase, json::Read::OrZero),
    json::field("teamName", &SafeDigitalOceanConnection::TeamName, json::Key::AnyCase, json::Read::OrZero),
    json::field("connectedBy", &SafeDigitalOceanConnection::ConnectedBy, json::Key::AnyCase, json::Read::OrZero),
    json::field("status", &SafeDigitalOceanConnection::Status, json::Key::AnyCase, json::Read::OrZero),
    json::field("statusReason", &SafeDigitalOceanConnection::StatusReason, json::Key::AnyCase, json::Read::OrZero),
    json::field("scopes", &SafeDigitalOceanConnection::Scopes, json::Key::AnyCase, json::Read::OrZero),
    json::field("created", &SafeDigitalOceanConnection::Created, json::Key::AnyCase, json::Read::OrZero),
    json::field("refreshedAt", &SafeDigitalOceanConnection::RefreshedAt, json::Key::AnyCase, json::Read::OrZero));

// The keys of a saved credential, read without rules: a missing id reads as 0, a missing name
// as empty. Written like every SSH key.
inline constexpr auto kSavedCredentialSSHKeyFields =
    json::fields<SafeSSHKey>(json::field("id", &SafeSSHKey::ID, json::Key::AnyCase, json::Read::OrZero),
                             json::field("name", &SafeSSHKey::Name, json::Key::AnyCase, json::Read::OrZero));

inline json::Value toJson(const SafeHetznerToken& t) { return json::toValue(t, kSafeHetznerTokenFields); }
inline json::Value toJson(const SafeDigitalOceanConnection& c) {
  return json::toValue(c, kSafeDigitalOceanConnectionFields);
}
using runner::toJson;

// The list answers: an array whose every element decodes and keeps its record's rules, in the
// order sent; anything else (null, an object) is refused. All or nothing.
std::optional<std::vector<SafeHetznerToken>> hetznerTokensFromWire(json::JsonRef list);
std::optional<std::vector<SafeDigitalOceanConnection>> digitalOceanConnectionsFromWire(json::JsonRef list);
std::optional<std::vector<SafeSSHKey>> savedCredentialSSHKeysFromWire(json::JsonRef list);

}  // namespace vantrel::commands::provider
