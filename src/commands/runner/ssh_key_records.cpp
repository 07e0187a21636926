// The two strict SSH-key list decoders: one table, exact keys only for the runner read.
#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

namespace {

constexpr json::Policy kAnyCaseKeys{.exactKeys = json::Policy::Exact::None};

// When decodeList refuses the list, the keys gathered so far are dropped with it, so callers get
// the full list or nullopt, never a part.
std::optional<std::vector<SafeSSHKey>> keysFromWire(json::JsonRef list, const json::Policy& policy) {
  std::vector<SafeSSHKey> keys;
  if (!json::decodeList(list, kSafeSSHKeyFields, keys, policy)) return std::nullopt;
  return keys;
}

}  // namespace

std::optional<std::vector<SafeSSHKey>> runnerSSHKeysFromWire(json::JsonRef list) {
  return keysFromWire(list, json::kAnswerPolicy);
}

std::optional<std::vector<SafeSSHKey>> providerSSHKeysFromWire(json::JsonRef list) {
  return keysFromWire(list, kAnyCaseKeys);
}

// Expects the list at the root of the body. Text that does not parse and a list that does not
// decode share one error, as keys stays empty in both cases.
Result<std::vector<SafeSSHKey>> decodeProviderHetznerSSHKeys(std::string body) {
  auto doc = json::Document::parse(std::move(body));
  std::optional<std::vector<SafeSSHKey>> keys;
  if (doc) keys = providerSSHKeysFromWire(doc->root());
  if (!keys) return makeError("invalid response");
  return std::move(*keys);
}

}  // namespace vantrel::commands::runner
