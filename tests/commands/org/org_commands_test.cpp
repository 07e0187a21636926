/*
 * Runs `org list` and `org use` through the command line with a fake membership lister, and checks
 * the printed result, the error and what ends up in the profile store. The selected row comes from
 * the --org flag, the profile's stored id or the service's default, in that order. `org use` turns
 * an id or name into a membership's id before storing it, while --clear works on the configuration
 * alone. Tests steer a run by changing the shared lister, configuration or environment beforehand.
 */
#include "commands/org/org_commands.h"

#include <gtest/gtest.h>

#include "commands/core/session_fixture.h"

namespace vantrel::commands::org {
namespace {

using testing::FakeOrganizationLister;

class OrgCommandTest : public testing::SessionFixture {
 protected:
  OrgCommandTest() {
    // Acme (10) is the service's default and Beta (20) is not, so a result of 20 cannot come from
    // the default by accident.
    lister->memberships = {{"10", "Acme", "owner", true}, {"20", "Beta", "member", false}};
    inv.OrganizationLister = lister;
    (*inv.Env)["VANTREL_TOKEN"] = "tok";
  }
  // The ids of the selected rows of an `org list` result.
  static std::vector<std::string> selected(const json::Value& data) {
    std::vector<std::string> ids;
    for (const auto& row : data["organizations"])
      if (row["selected"] == true) ids.push_back(row["id"]);
    return ids;
  }
  // Reads the organization id back from the profile store. An empty string means that the profile
  // stores none, "(no profile)" that it does not exist and "(no list)" that the store could not be
  // read.
  std::string storedOrganization(const std::string& profile) {
    auto profiles = repo->list();
    EXPECT_TRUE(profiles.ok());
    if (!profiles) return "(no list)";
    for (const auto& p : *profiles)
      if (p.Name == profile) return p.Organization;
    return "(no profile)";
  }

  std::shared_ptr<FakeOrganizationLister> lister = std::make_shared<FakeOrganizationLister>();
};

TEST_F(OrgCommandTest, ListMarksTheServiceDefaultWhenNothingIsRequested) {
  auto r = run({"org", "list"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value e = testing::envelope(r);
  EXPECT_EQ(e["command"], "org.list");
  EXPECT_EQ(e["data"], json::Value::parse(R"({"organizations":[
      {"id":"10","name":"Acme","role":"owner","default":true,"selected":true},
      {"id":"20","name":"Beta","role":"member","default":false,"selected":false}],
      "origin":"https://api.vantrel.dev","profile":"default"})"));
  EXPECT_TRUE(e["warnings"].empty());
  ASSERT_EQ(lister->calls.size(), 1u);
  EXPECT_EQ(lister->calls[0].origin, "https://api.vantrel.dev");
  // The memberships are asked for without an organization scope, since the choice of an
  // organization depends on the answer.
  EXPECT_FALSE(lister->calls[0].scoped);
}

TEST_F(OrgCommandTest, ListSelection) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Empty for none, in which case the configuration is written without an organization entry.
    const char* stored;
    std::vector<core::Organization> memberships;
    std::vector<std::string> selected;
    bool warned;
  };
  const std::vector<core::Organization> two = {{"10", "Acme", "owner", true}, {"20", "Beta", "member", false}};
  // "beta" matches "Beta" and wins over the stored 10. A stored 99 that matches nothing leaves no
  // row selected and gives a warning, with no fall-back to the default Acme. The same holds for a
  // stored 10 when the list is empty.
  const Case cases[] = {
      {"flag by folded name", {"--org", "beta"}, "10", two, {"20"}, false},
      {"stored id", {}, "20", two, {"20"}, false},
      {"stored, no longer a member", {}, "99", two, {}, true},
      {"empty list", {}, "", {}, {}, false},
      {"empty list, stored", {}, "10", {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig(
        "default", {},
        c.stored[0] ? std::map<std::string, std::string>{{"default", c.stored}} : std::map<std::string, std::string>{});
    lister->memberships = c.memberships;
    std::vector<std::string> args = {"org", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    ASSERT_EQ(r.exit, 0) << r.out;
    json::Value e = testing::envelope(r);
    EXPECT_EQ(selected(e["data"]), c.selected);
    EXPECT_EQ(e["data"]["organizations"].size(), c.memberships.size());
    if (c.warned) {
      ASSERT_EQ(e["warnings"].size(), 1u);
      EXPECT_EQ(e["warnings"][0]["code"], "STORED_ORGANIZATION_NOT_FOUND");
      EXPECT_EQ(e["warnings"][0]["message"],
                std::string("the profile's organization ") + c.stored +
                    " is not among your memberships; run `vantrel org use` with another organization or `org use "
                    "--clear`");
    } else {
      EXPECT_TRUE(e["warnings"].empty());
    }
  }
}

TEST_F(OrgCommandTest, ListFailures) {
  // An unknown --org is an error, unlike a stored id that is unknown, which still gives the list
  // and a warning.
  testing::expectError(run({"org", "list", "--org", "99"}),
                       {5, "not_found", "ORGANIZATION_NOT_FOUND",
                        "organization \"99\" was not found among your memberships; run `vantrel org list`"});
  // With "acme" added, "ACME" equals two names once case is ignored, ids 10 and 30, and is refused
  // instead of taking the first.
  lister->memberships.push_back({"30", "acme", "member", false});
  testing::expectError(run({"org", "list", "--org", "ACME"}),
                       {2, "usage", "ORGANIZATION_AMBIGUOUS",
                        "organization name \"ACME\" matches several organizations; use one of the ids 10, 30"});
  testing::expectError(run({"org", "list", "--org", " "}), {2, "usage", "USAGE", "--org must not be empty"});
  // The listing comes first.
  lister->failWith = testing::exitError(13);
  // The same blank --org that was a usage error above now gives exit 13, because the failed
  // listing is reported before the flag is examined.
  testing::expectError(run({"org", "list", "--org", " "}),
                       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "account response is incompatible"});
  lister->failWith = testing::exitError(4);
  testing::expectError(run({"org", "list"}), {4, "authorization", "FORBIDDEN", "authorization failed"});
  // The lister is still set to fail with 4, so exit 2 shows that the profile is checked before
  // that failure can be met.
  testing::expectError(run({"org", "list", "--profile", "nope"}), {2, "usage", "USAGE", "profile is not configured"});
  inv.OrganizationLister = nullptr;
  testing::expectError(run({"org", "list"}), {12, "config", "CONFIG", "account reader is unavailable"});
}

TEST_F(OrgCommandTest, UseStoresTheMatchedId) {
  writeConfig("default", {{"work", testing::kWorkOrigin}});
  // The blanks around "beta" are dropped and case is ignored, and what is stored is the id 20, not
  // the typed text. The memberships come from the work profile's own origin, and the default
  // profile stays untouched.
  auto r = run({"org", "use", "  beta ", "--profile", "work"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(testing::envelope(r)["data"], json::Value::parse(R"({"organization":
      {"id":"20","name":"Beta","role":"member","default":false},"profile":"work"})"));
  EXPECT_EQ(storedOrganization("work"), "20");
  EXPECT_EQ(storedOrganization("default"), "");
  ASSERT_EQ(lister->calls.size(), 1u);
  EXPECT_EQ(lister->calls[0].origin, testing::kWorkOrigin);
}

TEST_F(OrgCommandTest, ClearNeedsNoTokenAndNoService) {
  writeConfig("default", {}, {{"default", "20"}});
  inv.Env->clear();
  // Clearing must work without signing in: the environment holds no token, a keyring read would
  // fail, and the checks at the end confirm that neither the keyring nor the service was asked.
  keyring->failWith = makeError("must not be read");
  auto r = run({"org", "use", "--clear"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(testing::envelope(r)["data"], json::Value::parse(R"({"organization":null,"profile":"default"})"));
  EXPECT_EQ(storedOrganization("default"), "");
  EXPECT_TRUE(lister->calls.empty());
  EXPECT_TRUE(keyring->reads.empty());
}

TEST_F(OrgCommandTest, UseFailures) {
  const testing::WantError either{2, "usage", "USAGE", "pass either an organization id or name, or --clear"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    testing::WantError want;
  };
  // An unconfigured profile reads differently by path: --clear gives exit 12, while a name, which
  // needs the profile's origin to read the memberships, gives exit 2.
  const Case cases[] = {
      {"neither", {"org", "use"}, either},
      {"both", {"org", "use", "Acme", "--clear"}, either},
      {"two arguments", {"org", "use", "a", "b"}, {2, "usage", "USAGE", "accepts at most 1 arg(s), received 2"}},
      {"global --org refused",
       {"org", "use", "Acme", "--org", "Acme"},
       {2, "usage", "USAGE",
        "--org only applies to runner, schedule, cache, metrics, subscription, provider and org list commands; use "
        "org use to store one"}},
      {"clear, unconfigured profile",
       {"org", "use", "--clear", "--profile", "nope"},
       {12, "config", "CONFIG", "profile does not exist"}},
      {"name, unconfigured profile",
       {"org", "use", "Acme", "--profile", "nope"},
       {2, "usage", "USAGE", "profile is not configured"}},
      {"unknown name",
       {"org", "use", "Gamma"},
       {5, "not_found", "ORGANIZATION_NOT_FOUND",
        "organization \"Gamma\" was not found among your memberships; run `vantrel org list`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expectError(run(c.args), c.want);
  }
  // No bare-id fall-back when memberships cannot be read.
  lister->failWith = testing::exitError(4);
  testing::expectError(run({"org", "use", "20"}), {4, "authorization", "FORBIDDEN", "authorization failed"});
  // None of the refused runs above may have written an organization.
  EXPECT_EQ(storedOrganization("default"), "");
  inv.OrganizationLister = nullptr;
  testing::expectError(run({"org", "use", "20"}), {12, "config", "CONFIG", "account reader is unavailable"});
  // The lister is still null here, so --clear gets past that and stops at the configuration, which
  // it does need.
  inv.Config = nullptr;
  testing::expectError(run({"org", "use", "--clear"}), {12, "config", "CONFIG", "configuration is required"});
}

}  // namespace
}  // namespace vantrel::commands::org
