/*
 * Decodes the service's list answers into provider records and refuses the whole list when one
 * record breaks its rule.
 */
#include "commands/provider/provider_records.h"

#include <algorithm>

namespace vantrel::commands::provider {

namespace {

template <class R, class Table, class Rule>
std::optional<std::vector<R>> listWithRule(json::JsonRef list, const Table& table, Rule rule) {
  std::optional<std::vector<R>> out = json::decodedList(list, table);
  // The rule runs on decoded records because the field tables read a missing member as empty
  // instead of refusing it. Three tokens, one without a name, give nullopt; an empty vector
  // passes, since all_of holds for no elements.
  if (!out || !std::all_of(out->begin(), out->end(), rule)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<SafeHetznerToken>> hetznerTokensFromWire(json::JsonRef list) {
  return listWithRule<SafeHetznerToken>(list, kSafeHetznerTokenFields, [](const SafeHetznerToken& t) {
    return runner::validRunnerID(t.ID) && !t.Name.empty();
  });
}

std::optional<std::vector<SafeDigitalOceanConnection>> digitalOceanConnectionsFromWire(json::JsonRef list) {
  return listWithRule<SafeDigitalOceanConnection>(
      list, kSafeDigitalOceanConnectionFields, [](const SafeDigitalOceanConnection& c) {
        return runner::validRunnerID(c.ID) && !c.TeamName.empty() && !c.Status.empty();
      });
}

std::optional<std::vector<SafeSSHKey>> savedCredentialSSHKeysFromWire(json::JsonRef list) {
  return json::decodedList(list, kSavedCredentialSSHKeyFields);
}

}  // namespace vantrel::commands::provider
