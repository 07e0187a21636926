/*
 * Checks the catalog of commands as a contract for its readers: the order and consistency of the
 * entries, their exact JSON, and the lookup by name. General rules are tested by walking the whole
 * list, and selected entries are then compared with literal values, so a change to either the
 * rules or those entries shows up. Two ways of access are covered: a call that returns a separate
 * list each time, and a lookup that returns a pointer to a stored entry or null. The JSON written
 * for the list is also compared with the generic output path in each output form.
 */
#include "commands/core/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vantrel::commands::core {
namespace {

// Turns {"config", "set-api"} into "config.set-api". The dot depends on the text so far being
// empty, so a leading empty word would leave no trace; the invariants test checks for empty words
// separately.
std::string joinDots(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ".") + w;
  return out;
}

// True for {"setup"} and {"setup", "skill"}, false for equal paths. The size comparison comes
// first, which also keeps std::equal from reading past the end of the second list.
bool isProperPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() < b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST(CatalogTest, EntriesKeepTheTreeInvariants) {
  const auto list = PublicCatalog();
  // The exact count and the two end entries are fixed on purpose: adding, removing or moving a
  // command there has to be repeated here.
  ASSERT_EQ(list.size(), 69u);
  EXPECT_EQ(list.front().Name, "commands");
  EXPECT_EQ(list.back().Name, "org.use");

  // The closed sets of values an entry may use. A new scope, effect or confirmation must be added
  // here before an entry with it passes.
  const std::set<std::string> scopes = {
      "runners:read",    "runners:write", "runners:delete",          "runners:forget", "schedules:read",
      "schedules:write", "products:read", "providers:ssh-keys:read", "profile:read",   "subscriptions:read"};
  const std::set<std::string> effects = {"create", "delete", "recreate"};
  const std::set<std::string> confirmations = {"paid_resource", "runner_id", "cache_id", "self_update"};

  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CommandSpec& spec = list[i];
    SCOPED_TRACE(spec.Name);
    // insert reports false in its second member when the name is already there, which exposes a
    // duplicate.
    EXPECT_TRUE(ids.insert(spec.Name).second) << "duplicate id";
    ASSERT_FALSE(spec.Path.empty());
    // The name is stored separately from the path, so the two have to be kept in step.
    EXPECT_EQ(joinDots(spec.Path), spec.Name);
    for (const auto& word : spec.Path) EXPECT_FALSE(word.empty());
    EXPECT_FALSE(spec.Summary.empty());
    EXPECT_TRUE(spec.SupportsJSON);
    // setup is the one command that cannot run without interaction.
    EXPECT_EQ(spec.SupportsNonInteractive, spec.Name != "setup");
    // Reads as an implication: a destructive command must also be marked as a mutation, while a
    // mutation need not be destructive.
    EXPECT_TRUE(!spec.Destructive || spec.Mutation);
    for (const auto& s : spec.RequiredScopes) EXPECT_TRUE(scopes.count(s)) << s;
    for (const auto& f : spec.RequiredFlags) EXPECT_FALSE(f.empty());
    // The first half guards the second: an empty optional passes at once and is not dereferenced.
    EXPECT_TRUE(!spec.PaidResourceEffect || effects.count(*spec.PaidResourceEffect));
    EXPECT_TRUE(!spec.Confirmation || confirmations.count(*spec.Confirmation));
    // A leaf that arrives after its own group would never be configured.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(isProperPrefix(spec.Path, list[j].Path)) << "comes after " << list[j].Name;
    }
  }
}

TEST(CatalogTest, EveryKeyIsWrittenInFieldOrder) {
  // Comparing lists rather than sets makes both the order and the completeness of the keys count.
  const std::vector<std::string> keys = {"name",
                                         "path",
                                         "summary",
                                         "mutation",
                                         "destructive",
                                         "paid_resource_effect",
                                         "required_scopes",
                                         "supports_json",
                                         "supports_non_interactive",
                                         "required_flags",
                                         "confirmation"};
  for (const auto& spec : PublicCatalog()) {
    SCOPED_TRACE(spec.Name);
    json::Value v = toJson(spec);
    std::vector<std::string> got;
    for (const auto& item : v.items()) got.push_back(item.key());
    EXPECT_EQ(got, keys);
    EXPECT_TRUE(v["path"].is_array());
    EXPECT_TRUE(v["required_scopes"].is_array());
    EXPECT_TRUE(v["required_flags"].is_array());
    // An unset value is written as null and its key is kept, so readers find the same keys in each
    // entry.
    EXPECT_TRUE(v["paid_resource_effect"].is_null() || v["paid_resource_effect"].is_string());
    EXPECT_TRUE(v["confirmation"].is_null() || v["confirmation"].is_string());
  }
}

// The data of `commands` is written from the records; the data map of their values, the generic
// data of any command, is what it must stay byte for byte in every form.
TEST(CatalogTest, DataWritesWhatItsDataMapWrites) {
  CommandSpec odd;
  odd.Name = "odd";
  odd.Path = {"odd", "w\u00f6rd"};
  // Collects text that writers are likely to treat differently: HTML characters, quotes, a tab, a
  // control character, a byte that is not valid UTF-8 and a character that changes the text
  // direction.
  odd.Summary = "<&> \"quoted\" tab\t bell\x07 bad\xff \u202e";
  odd.PaidResourceEffect = "create";
  odd.RequiredScopes = {"runners:read", "runners:write"};
  odd.SupportsNonInteractive = false;
  odd.RequiredFlags = {"id"};
  odd.Confirmation = "runner_id";
  odd.OrganizationScoped = true;  // internal columns are never written
  struct Case {
    const char* name;
    std::vector<CommandSpec> entries;
  };
  // Besides the real catalog this covers escaping, an entry left at its default values, and an
  // empty list, where separators and brackets are easy to get wrong.
  const Case cases[] = {{"the catalog", PublicCatalog()}, {"escapes and lists", {odd, CommandSpec{}}}, {"none", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value list = json::Value::array();
    for (const CommandSpec& spec : c.entries) list.push_back(toJson(spec));
    // The reference side: the same entries as a plain JSON value, written by the generic payload.
    const output::ValuePayload generic(json::Value{{"commands", std::move(list)}});
    const output::Data data = catalogData(c.entries);
    // The forms are compared separately, since equal JSON would not prove that the human text
    // agrees.
    for (output::Form form : {output::Form::Json, output::Form::Jsonl, output::Form::Human}) {
      SCOPED_TRACE(static_cast<int>(form));
      EXPECT_EQ(output::formText(data.payload(), form), output::formText(generic, form));
    }
  }
}

TEST(CatalogTest, SetupIsRunnableAndComesBeforeItsSkillCommand) {
  const auto list = PublicCatalog();
  // Returns a position in the one shared list, so two results can be compared for order.
  auto at = [&](const std::string& name) {
    return std::find_if(list.begin(), list.end(), [&](const CommandSpec& s) { return s.Name == name; });
  };
  // Both must be found before the comparison, because a missing setup.skill would yield the end
  // position and make the order look right.
  ASSERT_NE(at("setup"), list.end());
  ASSERT_NE(at("setup.skill"), list.end());
  EXPECT_LT(at("setup"), at("setup.skill"));
}

TEST(CatalogTest, EntriesAgentsRelyOn) {
  struct Case {
    const char* name;
    bool mutation;
    bool destructive;
    std::optional<std::string> paid;
    std::vector<std::string> scopes;
    std::vector<std::string> flags;
    std::optional<std::string> confirmation;
  };
  // The values are spelled out, not derived, so that a change to an entry's risk marks or scopes
  // is noticed. An empty list of flags does not mean that no confirmation applies: cache.delete
  // has no required flags but still asks for cache_id.
  const Case cases[] = {
      {"runner.forget", true, true, std::nullopt, {"runners:forget"}, {"id"}, "runner_id"},
      {"runner.autoscaling.delete", true, true, "delete", {"runners:read", "runners:write"}, {}, "runner_id"},
      {"metrics.delete", true, true, "recreate", {"runners:read", "runners:write"}, {}, "paid_resource"},
      {"cache.delete", true, true, std::nullopt, {"runners:write"}, {}, "cache_id"},
      {"runner.pause", true, true, "delete", {"runners:write"}, {"id"}, "paid_resource"},
      {"self-update", true, false, std::nullopt, {}, {}, "self_update"},
      {"schedule.get", false, false, std::nullopt, {"schedules:read"}, {"runner-id"}, std::nullopt},
      {"commands", false, false, std::nullopt, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandSpec* spec = findSpec(c.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->Name, c.name);
    EXPECT_EQ(spec->Mutation, c.mutation);
    EXPECT_EQ(spec->Destructive, c.destructive);
    // Compares the optionals themselves, so an unset effect equals only an unset one.
    EXPECT_EQ(spec->PaidResourceEffect, c.paid);
    EXPECT_EQ(spec->RequiredScopes, c.scopes);
    EXPECT_EQ(spec->RequiredFlags, c.flags);
    EXPECT_EQ(spec->Confirmation, c.confirmation);
  }
}

TEST(CatalogTest, FindSpecKnowsOnlyEntries) {
  EXPECT_EQ(findSpec("runner"), nullptr);  // a group, not an entry
  EXPECT_EQ(findSpec(""), nullptr);
  // Lookup is case-sensitive, so this does not find runner.get.
  EXPECT_EQ(findSpec("runner.Get"), nullptr);
  const CommandSpec* a = findSpec("org.use");
  ASSERT_NE(a, nullptr);
  // Two lookups give the same address, so the pointer leads to a stored entry and not to a new
  // copy.
  EXPECT_EQ(a, findSpec("org.use"));
}

TEST(CatalogTest, CallersGetTheirOwnCopies) {
  // Changes a text and a list in one copy. Neither a later copy nor the entry behind findSpec may
  // show the change, which would happen if the callers shared data.
  auto first = PublicCatalog();
  first[0].Summary = "changed";
  first[0].RequiredFlags.push_back("x");
  EXPECT_EQ(PublicCatalog()[0].Summary, "List CLI commands");
  EXPECT_TRUE(PublicCatalog()[0].RequiredFlags.empty());
  EXPECT_EQ(findSpec("commands")->Summary, "List CLI commands");
}

TEST(CatalogTest, SetApiEntryInJson) {
  const CommandSpec* spec = findSpec("config.set-api");
  ASSERT_NE(spec, nullptr);
  // An entry with both optional values unset and no scopes: nulls and an empty array are written
  // out in full.
  EXPECT_EQ(json::encode(toJson(*spec)),
            R"({"name":"config.set-api","path":["config","set-api"],)"
            R"("summary":"Store an API origin after HTTPS validation; the default profile otherwise uses )"
            R"(https://api.vantrel.dev",)"
            R"("mutation":true,"destructive":false,"paid_resource_effect":null,"required_scopes":[],)"
            R"("supports_json":true,"supports_non_interactive":true,"required_flags":["profile","url"],)"
            R"("confirmation":null})");
}

TEST(CatalogTest, PauseEntryInJson) {
  const CommandSpec* spec = findSpec("runner.pause");
  ASSERT_NE(spec, nullptr);
  // The counterpart with both optional values set, which appear as strings in the same places.
  EXPECT_EQ(json::encode(toJson(*spec)),
            R"({"name":"runner.pause","path":["runner","pause"],)"
            R"("summary":"Pause a runner and delete its active VM; the runner first finishes its running )"
            R"(jobs (at most one hour) unless --force",)"
            R"("mutation":true,"destructive":true,"paid_resource_effect":"delete",)"
            R"("required_scopes":["runners:write"],"supports_json":true,"supports_non_interactive":true,)"
            R"("required_flags":["id"],"confirmation":"paid_resource"})");
}

}  // namespace
}  // namespace vantrel::commands::core
