// The two strict SSH-key list decoders. Both match `id` and `name` without regard to case; the
// runner read also needs both keys spelled exactly.
#include <array>

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

namespace {

constexpr std::array<std::string_view, 2> kKeyFields = {"id", "name"};

std::optional<SafeSSHKey> keyFromWire(json::JsonRef element, bool exactKeys) {
  if (!element.isObject()) return std::nullopt;
  if (exactKeys && !json::hasKeys(element, kKeyFields)) return std::nullopt;
  std::array<json::JsonRef, 2> m{};
  json::bindMembers(element, kKeyFields, m);
  json::Member<std::int64_t> id;
  json::Member<std::string> name;
  if (!json::readInt64(m[0], id) || !json::readString(m[1], name)) return std::nullopt;
  if (!id.has() || !name.has() || *id < 1) return std::nullopt;
  return SafeSSHKey{*id, std::move(*name.value)};
}

std::optional<std::vector<SafeSSHKey>> keysFromWire(json::JsonRef list, bool exactKeys) {
  return json::decodeList<SafeSSHKey>(list, [&](json::JsonRef e) { return keyFromWire(e, exactKeys); });
}

}  // namespace

json::Value toJson(const SafeSSHKey& k) {
  json::Value out = json::Value::object();
  out["id"] = k.ID;
  out["name"] = k.Name;
  return out;
}

std::optional<std::vector<SafeSSHKey>> runnerSSHKeysFromWire(json::JsonRef list) { return keysFromWire(list, true); }

std::optional<std::vector<SafeSSHKey>> providerSSHKeysFromWire(json::JsonRef list) { return keysFromWire(list, false); }

Result<std::vector<SafeSSHKey>> decodeProviderHetznerSSHKeys(std::string body) {
  auto doc = json::Document::parse(std::move(body));
  std::optional<std::vector<SafeSSHKey>> keys;
  if (doc) keys = providerSSHKeysFromWire(doc->root());
  if (!keys) return makeError("invalid response");
  return std::move(*keys);
}

}  // namespace vantrel::commands::runner
