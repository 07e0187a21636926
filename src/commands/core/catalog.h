#pragma once
// The fixed, ordered list of the program's commands and the facts agents read before calling one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/payload.h"
#include "platform/json.h"
#include "platform/json_fields.h"

namespace vantrel::commands::core {

struct CommandSpec {
  std::string Name;                               // the path words joined by "."
  std::vector<std::string> Path;                  // the words under the root
  std::string Summary;                            // one line; also the leaf's short help
  bool Mutation = false;                          // changes lasting state, local or at the service
  bool Destructive = false;                       // removes or stops something at the service
  std::optional<std::string> PaidResourceEffect;  // "create", "delete" or "recreate"
  std::vector<std::string> RequiredScopes;
  bool SupportsJSON = true;
  bool SupportsNonInteractive = true;
  std::vector<std::string> RequiredFlags;   // registered as string flags by the tree
  std::optional<std::string> Confirmation;  // "paid_resource", "runner_id", "cache_id", "self_update"

  // Internal columns, never written by toJson: what the pre-run checks allow the command.
  bool OrganizationScoped = false;  // works in the organization the session resolves
  bool GlobalTokenEnv = false;      // accepts the global --token-env
  bool GlobalOrg = false;           // accepts the global --org
  bool ComparesAPIURL = false;      // a given --api-url must be the selected profile's origin
};

// The public columns as a record: every key is always written, in field order; absent texts are
// null and empty lists [].
inline constexpr auto kCommandSpecFields = json::fields<CommandSpec>(
    json::field("name", &CommandSpec::Name), json::field("path", &CommandSpec::Path),
    json::field("summary", &CommandSpec::Summary), json::field("mutation", &CommandSpec::Mutation),
    json::field("destructive", &CommandSpec::Destructive),
    json::field("paid_resource_effect", &CommandSpec::PaidResourceEffect),
    json::field("required_scopes", &CommandSpec::RequiredScopes),
    json::field("supports_json", &CommandSpec::SupportsJSON),
    json::field("supports_non_interactive", &CommandSpec::SupportsNonInteractive),
    json::field("required_flags", &CommandSpec::RequiredFlags),
    json::field("confirmation", &CommandSpec::Confirmation));

json::Value toJson(const CommandSpec& spec);

// The data of `commands`, {"commands": [...]} of these entries, written from the records in every
// form: the bytes the data map of their toJson values gives.
output::Data catalogData(const std::vector<CommandSpec>& entries);

// Fresh records of every command in catalog order; callers may keep or change them.
std::vector<CommandSpec> PublicCatalog();

// Every command in catalog order: the list built once and never changed.
const std::vector<CommandSpec>& catalogEntries();

// The id and the summary of the entry at `index` (below catalogSize()), read from the table
// without making the entries: the tree is built from them at every start, and most of it is
// never configured.
std::size_t catalogSize();
std::string_view catalogName(std::size_t index);
std::string catalogSummary(std::size_t index);

// The entry with this id, or null. Points into catalogEntries().
const CommandSpec* findSpec(std::string_view name);

}  // namespace vantrel::commands::core
