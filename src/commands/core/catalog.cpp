/*
 * Holds the command catalog as one constant table and serves it in two forms. catalogSize,
 * catalogName and catalogSummary read the table directly by index, while the other functions work
 * on CommandSpec records, which fromRow makes by splitting the word lists and unfolding the
 * `globals` bits. catalogEntries builds the records once, on first use, and keeps them, so
 * findSpec can hand out pointers into that list. catalogData wraps a list in a payload that can
 * write it as JSON, as JSON lines or as human text; the payload refers to the list and does not
 * own it.
 */
#include "commands/core/catalog.h"

#include <algorithm>
#include <memory>

#include "config/defaults.h"
#include "output/human.h"
#include "platform/json_writer.h"

namespace vantrel::commands::core {

namespace {

// What a command does with the global session flags, combined into a row's `globals`.
enum Globals : unsigned {
  // Each value is a bit of its own, so a row can combine them with | and fromRow can test them one
  // by one with &. The next free bit is 16, and a new flag also needs its own line in fromRow to
  // have an effect.
  kTokenEnv = 1,     // accepts the global --token-env
  kOrg = 2,          // accepts the global --org
  kOriginCheck = 4,  // compares --api-url with the selected profile's origin
  kOrgScoped = 8,    // works in an organization
};
// An authenticated service command, and one that works in an organization.
constexpr unsigned kAPI = kTokenEnv | kOriginCheck;
// In numbers, kAPI is 1 | 4 = 5 and kOrgAPI is 5 | 2 | 8 = 15. The row org.list uses kAPI | kOrg =
// 7: it accepts --org but does not count as working in an organization.
constexpr unsigned kOrgAPI = kAPI | kOrg | kOrgScoped;

// One catalog entry as constant data. Lists are words separated by one blank; the path is the
// name split at its dots; every command writes JSON. A summary may end in a built-in value.
struct Row {
  // Every row has to give a name and a summary. Neither has a default, so a row without one would
  // hold a null pointer, and fromRow builds text from both without a check.
  const char* name;
  const char* summary;
  // Joined to the summary with nothing in between, so the separating blank has to stand at the end
  // of `summary`, as in config.set-api.
  const char* summarySuffix = "";
  bool mutation = false;
  // In this table it appears only on rows that also set `mutation`. fromRow copies the two
  // separately and derives neither from the other, so a new destructive row has to set both.
  bool destructive = false;
  // The effect on paid resources: "create", "recreate" or "delete" in the rows below. Null means
  // no such effect and becomes nullopt; an empty text would instead become a value that is present
  // but blank.
  const char* paid = nullptr;
  // "runners:read runners:write" becomes two scopes, and the empty default becomes an empty list.
  // A doubled blank would add an empty scope between the two.
  const char* scopes = "";
  // Only the setup row turns this off, since it runs a wizard for a person.
  bool nonInteractive = true;
  // The names of the required flags without their leading dashes: "profile url" gives the two
  // entries `profile` and `url`.
  const char* flags = "";
  // The kind of confirmation, independent of `paid`: runner.delete has the paid effect "delete"
  // but is confirmed with "runner_id", while runner.pause has the same effect and uses
  // "paid_resource". Null means that no confirmation is listed.
  const char* confirm = nullptr;
  // A combination of the Globals bits. With the default 0 all four of the properties that fromRow
  // reads from it are false.
  unsigned globals = 0;
};

// Catalog order is part of the interface, and an entry must come before the entries under it:
// the tree builder makes a missing prefix a group, and a leaf arriving after its group is lost.
// clang-format off
constexpr Row kRows[] = {
    {.name = "commands",
     .summary = "List CLI commands"},
    {.name = "help",
     .summary = "Show command help"},
    {.name = "version",
     .summary = "Show CLI version metadata; --check compares it with the latest release"},
    {.name = "self-update",
     .summary = "Replace this binary with the latest release, or --version, after verifying its SHA-256",
     .mutation = true, .confirm = "self_update"},
    {.name = "config.show",
     .summary = "Show effective non-secret configuration"},
    {.name = "config.profiles",
     .summary = "List configured API profiles"},
    {.name = "config.set-api",
     .summary = "Store an API origin after HTTPS validation; the default profile otherwise uses ",
     .summarySuffix = config::kDefaultAPIOrigin, .mutation = true, .flags = "profile url"},
    {.name = "completion",
     .summary = "Generate shell completion scripts",
     .flags = "shell"},
    {.name = "setup",
     .summary = "Run the human setup wizard",
     .mutation = true, .nonInteractive = false, .globals = kOriginCheck},
    {.name = "setup.skill",
     .summary = "Install or manage the embedded agent skill",
     .mutation = true},
    {.name = "doctor",
     .summary = "Run read-only diagnostics",
     .globals = kOriginCheck},
    {.name = "auth.login",
     .summary = "Store a PAT from stdin or a named environment variable",
     .mutation = true, .globals = kOriginCheck},
    {.name = "auth.status",
     .summary = "Show authentication status without printing the token",
     .scopes = "profile:read", .globals = kAPI},
    {.name = "auth.logout",
     .summary = "Remove the local credential; optionally revoke the current PAT",
     .mutation = true, .globals = kOriginCheck},
    {.name = "auth.profiles",
     .summary = "List local profiles without credentials"},
    {.name = "auth.use",
     .summary = "Select the default profile",
     .mutation = true},
    {.name = "runner.list",
     .summary = "List owned runners",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "runner.get",
     .summary = "Get one runner by exact ID or unique name",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "runner.watch",
     .summary = "Poll a runner until a target or terminal state",
     .scopes = "runners:read", .flags = "id", .globals = kOrgAPI},
    {.name = "runner.metrics",
     .summary = "Show the metrics of one or all runners shown in the dashboard; manage the connections "
                "they are sent to with the metrics commands",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "runner.ssh-keys",
     .summary = "List SSH keys available through the runner provider credential",
     .scopes = "runners:read", .flags = "id", .globals = kOrgAPI},
    {.name = "runner.create",
     .summary = "Create one GitLab or GitHub (--platform github) runner; may create paid Hetzner or "
                "DigitalOcean (--provider digitalocean) resources; --cache or --send-to by name also "
                "needs runners:read",
     .mutation = true, .paid = "create", .scopes = "runners:write", .confirm = "paid_resource",
     .globals = kOrgAPI},
    {.name = "runner.update",
     .summary = "Update one runner; product, GitLab host, runner token, concurrency, executor, SSH key, "
                "cache, --dashboard or --send-to changes, and label changes of GitHub runners, recreate "
                "an active runner's VM; --github-token-env rotates a GitHub runner's token and "
                "--watchdog and --watchdog-timeout change the watchdog without recreating it",
     .mutation = true, .paid = "recreate", .scopes = "runners:read runners:write", .flags = "id",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.pause",
     .summary = "Pause a runner and delete its active VM; the runner first finishes its running jobs (at "
                "most one hour) unless --force",
     .mutation = true, .destructive = true, .paid = "delete", .scopes = "runners:write",
     .flags = "id", .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.resume",
     .summary = "Resume a paused runner; may create paid Hetzner or DigitalOcean resources",
     .mutation = true, .paid = "create", .scopes = "runners:write", .flags = "id",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.duplicate",
     .summary = "Duplicate a runner; may create paid Hetzner or DigitalOcean resources",
     .mutation = true, .paid = "create", .scopes = "runners:write", .flags = "id",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.delete",
     .summary = "Delete an active or paused runner",
     .mutation = true, .destructive = true, .paid = "delete", .scopes = "runners:delete",
     .flags = "id", .confirm = "runner_id", .globals = kOrgAPI},
    {.name = "runner.forget",
     .summary = "Remove only an UNKNOWN dashboard record",
     .mutation = true, .destructive = true, .scopes = "runners:forget", .flags = "id",
     .confirm = "runner_id", .globals = kOrgAPI},
    {.name = "runner.wait",
     .summary = "Wait for a runner target state after a mutation",
     .scopes = "runners:read", .flags = "id", .globals = kOrgAPI},
    {.name = "runner.autoscaling.get",
     .summary = "Show the scaling policy of a runner or external runner: settings, burst runner template "
                "without tokens, and status",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "runner.autoscaling.set",
     .summary = "Create or change a runner's scaling policy, which adds paid Hetzner or DigitalOcean "
                "burst runners while the runner is busy; unchanged settings and omitted tokens are kept",
     .mutation = true, .paid = "create", .scopes = "runners:read runners:write",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.autoscaling.enable",
     .summary = "Enable a scaling policy, which may create paid Hetzner or DigitalOcean burst runners; "
                "clears earlier failures",
     .mutation = true, .paid = "create", .scopes = "runners:read runners:write",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.autoscaling.disable",
     .summary = "Disable a scaling policy and drain and delete every burst runner; the settings are kept",
     .mutation = true, .destructive = true, .paid = "delete",
     .scopes = "runners:read runners:write", .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "runner.autoscaling.delete",
     .summary = "Delete a scaling policy and its events, and drain and delete every burst runner",
     .mutation = true, .destructive = true, .paid = "delete",
     .scopes = "runners:read runners:write", .confirm = "runner_id", .globals = kOrgAPI},
    {.name = "runner.autoscaling.events",
     .summary = "List the newest events of a scaling policy",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "schedule.get",
     .summary = "Read a runner schedule",
     .scopes = "schedules:read", .flags = "runner-id", .globals = kOrgAPI},
    {.name = "schedule.set",
     .summary = "Create or replace a runner schedule",
     .mutation = true, .scopes = "schedules:write", .flags = "runner-id", .globals = kOrgAPI},
    {.name = "schedule.enable",
     .summary = "Enable an existing schedule",
     .mutation = true, .scopes = "schedules:write", .flags = "runner-id", .globals = kOrgAPI},
    {.name = "schedule.disable",
     .summary = "Disable a schedule without deleting it",
     .mutation = true, .scopes = "schedules:write", .flags = "runner-id", .globals = kOrgAPI},
    {.name = "schedule.delete",
     .summary = "Permanently delete a schedule",
     .mutation = true, .destructive = true, .scopes = "schedules:write", .flags = "runner-id",
     .confirm = "runner_id", .globals = kOrgAPI},
    {.name = "cache.list",
     .summary = "List the organization's S3 runner caches and the runners using them",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "cache.get",
     .summary = "Get one cache by exact ID or name",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "cache.create",
     .summary = "Create an S3-compatible runner cache; the secret key comes from stdin, an environment "
                "variable or a prompt",
     .mutation = true, .scopes = "runners:write", .globals = kOrgAPI},
    {.name = "cache.update",
     .summary = "Update a cache; connection or sharing changes recreate the VMs of active runners that "
                "use it",
     .mutation = true, .paid = "recreate", .scopes = "runners:read runners:write",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "cache.delete",
     .summary = "Delete a cache that no runner uses; --name also needs runners:read",
     .mutation = true, .destructive = true, .scopes = "runners:write", .confirm = "cache_id",
     .globals = kOrgAPI},
    {.name = "cache.test",
     .summary = "Write, read and delete a test object in a saved or unsaved HTTPS cache; --name also "
                "needs runners:read",
     .scopes = "runners:write", .globals = kOrgAPI},
    {.name = "metrics.list",
     .summary = "List the organization's Metrics connections, OTLP endpoints that runners send metrics "
                "to, and the runners using them; header values are never returned",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "metrics.get",
     .summary = "Get one Metrics connection by exact ID or name; header values are never returned",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "metrics.create",
     .summary = "Create a named Metrics connection; header values come from environment variables, stdin "
                "or a prompt",
     .mutation = true, .scopes = "runners:write", .globals = kOrgAPI},
    {.name = "metrics.update",
     .summary = "Update a Metrics connection; endpoint or header changes recreate the VMs of active "
                "runners that use it",
     .mutation = true, .paid = "recreate", .scopes = "runners:read runners:write",
     .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "metrics.delete",
     .summary = "Delete a Metrics connection; its runners send to no connection and the active ones are "
                "recreated",
     .mutation = true, .destructive = true, .paid = "recreate",
     .scopes = "runners:read runners:write", .confirm = "paid_resource", .globals = kOrgAPI},
    {.name = "external-runner.list",
     .summary = "List external runners: self-hosted runner servers that report metrics through the agent "
                "but that Vantrel does not create or control",
     .scopes = "runners:read"},
    {.name = "external-runner.get",
     .summary = "Get one external runner by exact ID or name, with its status, reinstall state and "
                "specifications",
     .scopes = "runners:read"},
    {.name = "external-runner.create",
     .summary = "Add an external runner; then install the agent with install-command; --send-to by name "
                "also needs runners:read",
     .mutation = true, .scopes = "runners:write"},
    {.name = "external-runner.update",
     .summary = "Update an external runner's name, platform, labels, --dashboard or --send-to; the "
                "server gets changed settings only from a new install command",
     .mutation = true, .scopes = "runners:read runners:write"},
    {.name = "external-runner.delete",
     .summary = "Delete an external runner and end its agent's credential; the server keeps the agent "
                "until its uninstall command runs; --name also needs runners:read",
     .mutation = true, .destructive = true, .scopes = "runners:delete", .confirm = "runner_id"},
    {.name = "external-runner.install-command",
     .summary = "Print a single-use, 15-minute install command for the agent; running it installs, "
                "updates or reinstalls the agent and replaces its credential; --name also needs "
                "runners:read",
     .mutation = true, .scopes = "runners:write"},
    {.name = "product.list",
     .summary = "List runner products",
     .scopes = "products:read", .globals = kAPI},
    {.name = "product.get",
     .summary = "Get one product by exact ID",
     .scopes = "products:read", .flags = "id", .globals = kAPI},
    {.name = "product.locations",
     .summary = "Show bookable datacenters and prices for a product",
     .scopes = "products:read", .flags = "id", .globals = kAPI},
    {.name = "provider.hetzner.ssh-keys",
     .summary = "Validate a Hetzner token, or with --hetzner-token use a saved one, and list SSH keys",
     .scopes = "providers:ssh-keys:read", .globals = kOrgAPI},
    {.name = "provider.hetzner.tokens",
     .summary = "List the organization's saved Hetzner tokens, by name and without values, for "
                "--hetzner-token",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "provider.digitalocean.ssh-keys",
     .summary = "Validate a DigitalOcean token, or with --digitalocean-connection use a connected team, "
                "and list its SSH keys",
     .scopes = "providers:ssh-keys:read", .globals = kOrgAPI},
    {.name = "provider.digitalocean.connections",
     .summary = "List the organization's DigitalOcean connections, teams connected in the dashboard, for "
                "--digitalocean-connection",
     .scopes = "runners:read", .globals = kOrgAPI},
    {.name = "profile.show",
     .summary = "Show the current non-sensitive user profile",
     .scopes = "profile:read", .globals = kAPI},
    {.name = "subscription.show",
     .summary = "Show the current subscription and schedule entitlement",
     .scopes = "subscriptions:read", .globals = kOrgAPI},
    {.name = "subscription.plans",
     .summary = "List available subscription plans",
     .scopes = "subscriptions:read", .globals = kOrgAPI},
    {.name = "org.list",
     .summary = "List your organizations with role and default marker",
     .scopes = "profile:read", .globals = kAPI | kOrg},
    {.name = "org.use",
     .summary = "Store the organization for the profile's organization-scoped commands, or clear it",
     .mutation = true, .scopes = "profile:read", .globals = kAPI},
};
// clang-format on

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> words;
  // Without this return the loop would yield one empty word for an empty text, and a row without
  // scopes or flags would seem to require one with no name.
  if (text.empty()) return words;
  // There is one word more than there are separators: "runner.autoscaling.get" has two dots, so
  // room for three words is reserved and the vector does not grow in the loop.
  words.reserve(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), sep)));
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    // For "config.set-api" the first dot is at 6, so substr(0, 6) gives "config" and the next
    // search starts at 7. That search finds nothing, and npos - 7 is a count far past the end,
    // which substr cuts to the rest of the text, "set-api".
    words.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return words;
    // After a separator at the very end, `start` equals the text's length. substr still accepts
    // that position and gives an empty last word, and the npos test then ends the loop.
    start = at + 1;
  }
}

std::optional<std::string> optionalText(const char* text) {
  // The test has to come first, because a std::string must not be built from a null pointer. It
  // also keeps "not set" apart from an empty text for the readers of the spec.
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

CommandSpec fromRow(const Row& row) {
  CommandSpec spec;
  spec.Name = row.name;
  // Only dots separate the path, so hyphens stay inside a word: "runner.ssh-keys" becomes `runner`
  // and `ssh-keys`.
  spec.Path = split(row.name, '.');
  // catalogSummary joins the two parts in the same way without building a spec. A change to the
  // joining has to be made in both places, or help text and catalog output may differ.
  spec.Summary = std::string(row.summary) + row.summarySuffix;
  spec.Mutation = row.mutation;
  spec.Destructive = row.destructive;
  spec.PaidResourceEffect = optionalText(row.paid);
  spec.RequiredScopes = split(row.scopes, ' ');
  spec.SupportsJSON = true;
  spec.SupportsNonInteractive = row.nonInteractive;
  spec.RequiredFlags = split(row.flags, ' ');
  spec.Confirmation = optionalText(row.confirm);
  // Each mask leaves its own bit or 0, and a nonzero result reads as true. For kOrgAPI, 15 & 8 = 8
  // marks the command as organization scoped; for kAPI, 5 & 8 = 0 does not.
  spec.OrganizationScoped = row.globals & kOrgScoped;
  spec.GlobalTokenEnv = row.globals & kTokenEnv;
  spec.GlobalOrg = row.globals & kOrg;
  spec.ComparesAPIURL = row.globals & kOriginCheck;
  return spec;
}

// The entries are the catalog's own and live as long as the program.
class CatalogPayload final : public output::Payload {
 public:
  explicit CatalogPayload(const std::vector<CommandSpec>& entries) : entries_(entries) {}

  void appendJson(io::PieceBuffer& out) const override {
    json::Writer w(out);
    // The number of keys is stated before they are written, here 1 for `commands`. A second key
    // beside it means raising this count, also in appendHuman.
    w.beginObject(1);
    w.key("commands");
    w.beginArray(entries_.size());
    // No order is passed here, whereas the JSON lines and human forms ask for sorted keys. The key
    // order of this form therefore comes from writeRecord's default and not from Order::Sorted.
    for (const CommandSpec& spec : entries_) json::writeRecord(w, spec, kCommandSpecFields);
    w.endArray();
    w.endObject();
  }

  // One line per entry, its keys sorted.
  void appendJsonl(io::PieceBuffer& out) const override {
    for (const CommandSpec& spec : entries_) {
      // Each line is a JSON document of its own, so every entry gets a fresh writer, and no array
      // or `commands` key surrounds the records. An empty list writes nothing at all.
      json::Writer w(out);
      json::writeRecord(w, spec, kCommandSpecFields, json::Order::Sorted);
      out.text().push_back('\n');
      // Comes after the newline has been added, so that the cut falls between two lines and not
      // inside a record.
      out.cut();
    }
  }

  void appendHuman(io::PieceBuffer& out) const override {
    // The same walk as in appendJson with another writer. writeRecord accepts both kinds, so one
    // field table feeds all three forms and a new field needs no change in this class.
    output::HumanWriter w(out);
    w.beginObject(1);
    w.key("commands");
    w.beginArray(entries_.size());
    for (const CommandSpec& spec : entries_) json::writeRecord(w, spec, kCommandSpecFields, json::Order::Sorted);
    w.endArray();
    w.endObject();
  }

 private:
  const std::vector<CommandSpec>& entries_;
};

}  // namespace

json::Value toJson(const CommandSpec& spec) { return json::toValue(spec, kCommandSpecFields); }

// The list is not copied: the payload keeps a reference to it for as long as the returned data is
// in use. The list of catalogEntries meets that by itself, but a vector obtained from
// PublicCatalog has to be kept alive by the caller, and a temporary must not be passed.
output::Data catalogData(const std::vector<CommandSpec>& entries) {
  return output::Data(std::make_shared<CatalogPayload>(entries));
}

// Builds a fresh list on every call, in table order, so entry i belongs to the same command as
// catalogName(i). Callers that only read are better served by catalogEntries, which does this work
// once.
std::vector<CommandSpec> PublicCatalog() {
  std::vector<CommandSpec> list;
  list.reserve(std::size(kRows));
  for (const Row& row : kRows) list.push_back(fromRow(row));
  return list;
}

// Comes from the constant table, so asking for the size does not trigger the building of the
// specs.
std::size_t catalogSize() { return std::size(kRows); }

// The index is not checked and must be below catalogSize(). The view points at constant text in
// the table, so it stays valid while the program runs.
std::string_view catalogName(std::size_t index) { return kRows[index].name; }

// Needs an index below catalogSize(), like catalogName. It returns an owned string because the
// summary may be joined from two parts, and no single piece of stored text could then be viewed.
std::string catalogSummary(std::size_t index) { return std::string(kRows[index].summary) + kRows[index].summarySuffix; }

const std::vector<CommandSpec>& catalogEntries() {
  // Built on the first call, and the language makes that happen once even when several threads
  // arrive together. The list is const and never grows afterwards, so references and pointers to
  // its entries stay valid, which findSpec depends on.
  static const std::vector<CommandSpec> all = PublicCatalog();
  return all;
}

// Compares the whole dotted name from the first entry on. "runner.list" is found, but "runner"
// gives null, because the table has only entries below it and no row for the group itself. Callers
// have to test for null, and must not delete the result, which belongs to the list in
// catalogEntries.
const CommandSpec* findSpec(std::string_view name) {
  for (const CommandSpec& spec : catalogEntries()) {
    if (spec.Name == name) return &spec;
  }
  return nullptr;
}

}  // namespace vantrel::commands::core
