// The two strict SSH-key list decoders. Both match `id` and `name` without regard to case; the
// runner read also needs both keys spelled exactly.
#include <array>

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

namespace {

constexpr std::array<std::string_view, 2> kKeyFields = {"id", "name"};

std::optional<SafeSSHKey> keyFromWire(api::JsonRef element, bool exactKeys) {
  if (!element.isObject()) return std::nullopt;
  if (exactKeys && !api::hasKeys(element, kKeyFields)) return std::nullopt;
  std::array<api::JsonRef, 2> m{};
  api::bindMembers(element, kKeyFields, m);
  api::Member<std::int64_t> id;
  api::Member<std::string> name;
  if (!api::readInt64(m[0], id) || !api::readString(m[1], name)) return std::nullopt;
  if (!id.has() || !name.has() || *id < 1) return std::nullopt;
  return SafeSSHKey{*id, std::move(*name.value)};
}

std::optional<std::vector<SafeSSHKey>> keysFromWire(api::JsonRef list, bool exactKeys) {
  return api::decodeList<SafeSSHKey>(list, [&](api::JsonRef e) { return keyFromWire(e, exactKeys); });
}

}  // namespace

json::Value toJson(const SafeSSHKey& k) {
  json::Value out = json::Value::object();
  out["id"] = k.ID;
  out["name"] = k.Name;
  return out;
}

std::optional<std::vector<SafeSSHKey>> runnerSSHKeysFromWire(api::JsonRef list) { return keysFromWire(list, true); }

std::optional<std::vector<SafeSSHKey>> providerSSHKeysFromWire(api::JsonRef list) { return keysFromWire(list, false); }

Result<std::vector<SafeSSHKey>> decodeProviderHetznerSSHKeys(std::string body) {
  auto doc = api::Document::parse(std::move(body));
  std::optional<std::vector<SafeSSHKey>> keys;
  if (doc) keys = providerSSHKeysFromWire(doc->root());
  if (!keys) return makeError("invalid response");
  return std::move(*keys);
}

}  // namespace vantrel::commands::runner
