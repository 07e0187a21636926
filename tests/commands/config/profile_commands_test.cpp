/*
 * Runs the profile commands of the command line in a temporary session and checks their JSON
 * answers together with what happens to config.json. The fixture runs a line and unwraps the data
 * of a success, while failures are compared by exit, type, code and message. Most tests prepare
 * the stored profiles first, then run commands in an order that matters, because a later command
 * reads what an earlier one saved. The last two tests cover how --api-url is compared with the
 * stored origin.
 */
#include "commands/config/profile_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/core/session_fixture.h"

namespace vantrel::commands::config {
namespace {

using testing::WantError;

class ProfileCommandTest : public testing::SessionFixture {
 protected:
  // For command lines that must succeed: a non-zero exit is reported with the output, and only the
  // data part of the envelope is returned.
  json::Value data(const std::vector<std::string>& args) {
    auto r = run(args);
    EXPECT_EQ(r.exit, 0) << r.out;
    return testing::envelope(r)["data"];
  }
  bool configExists() { return std::filesystem::exists(dir / "config.json"); }
};

TEST_F(ProfileCommandTest, WithoutAFileTheDefaultProfileIsActive) {
  const json::Value defaultRow = json::Value::parse(R"({"origin":"https://api.vantrel.dev","profile":"default"})");
  EXPECT_EQ(data({"config", "show"}), defaultRow);
  const json::Value profiles =
      json::Value::parse(R"({"profiles":[{"name":"default","origin":"https://api.vantrel.dev","active":true}]})");
  EXPECT_EQ(data({"auth", "profiles"}), profiles);
  EXPECT_EQ(data({"config", "profiles"}), profiles);
  // Showing and listing must not create the file; the built-in default is answered without one.
  EXPECT_FALSE(configExists());
  EXPECT_EQ(data({"auth", "use", "default"}), defaultRow);
  // Selecting a profile does write the file, even though the default was already the active one.
  EXPECT_TRUE(configExists());
}

TEST_F(ProfileCommandTest, SetAPIStoresTheTrimmedNameAndTheOriginWithoutPath) {
  // The name loses its surrounding spaces, and the URL is reduced to its origin: the host is
  // lowercased and /v1/ is dropped.
  EXPECT_EQ(data({"config", "set-api", "--profile", "  work ", "--url", "https://API.Work.example/v1/"}),
            json::Value::parse(R"({"origin":"https://api.work.example","profile":"work"})"));
  // A new profile is not made active; auth use does that.
  EXPECT_EQ(data({"config", "show"})["profile"], "default");
  // --profile picks the profile for this one command and leaves the active one as it is.
  EXPECT_EQ(data({"config", "show", "--profile", "work"})["origin"], "https://api.work.example");
  EXPECT_EQ(data({"auth", "use", "work"}),
            json::Value::parse(R"({"origin":"https://api.work.example","profile":"work"})"));
  EXPECT_EQ(data({"config", "profiles"}), json::Value::parse(R"({"profiles":[
      {"name":"default","origin":"https://api.vantrel.dev","active":false},
      {"name":"work","origin":"https://api.work.example","active":true}]})"));
  // Plain HTTP is kept for loopback origins only.
  EXPECT_EQ(data({"config", "set-api", "--profile", "local", "--url", "http://127.0.0.1:8080"})["origin"],
            "http://127.0.0.1:8080");
}

TEST_F(ProfileCommandTest, RefusedChangesLeaveTheFileAlone) {
  writeConfig("work", {{"work", testing::kWorkOrigin}});
  // The raw text is kept, so that even a rewrite with the same meaning but another layout would be
  // noticed.
  const std::string before = vantrel::testing::readFile(dir / "config.json");
  struct Case {
    std::vector<std::string> args;
    WantError want;
  };
  // Exit 2 marks a wrongly formed command line, exit 12 a line that is well formed but does not
  // fit the configuration. Work differs from the stored work because names are case-sensitive.
  const Case cases[] = {
      {{"config", "set-api", "--profile", "work", "--url", "http://api.work.example"},
       {12, "config", "CONFIG", "HTTPS origin is required"}},
      {{"config", "set-api", "--url", "https://x.example"}, {2, "usage", "USAGE", "--profile is required"}},
      {{"config", "set-api", "--profile", "work"}, {2, "usage", "USAGE", "required flag(s) \"url\" not set"}},
      {{"auth", "use", "Work"}, {12, "config", "CONFIG", "profile does not exist"}},
      {{"auth", "use"}, {2, "usage", "USAGE", "accepts 1 arg(s), received 0"}},
      {{"auth", "use", "a", "b"}, {2, "usage", "USAGE", "accepts 1 arg(s), received 2"}},
      {{"config", "show", "--profile", "nope"}, {12, "config", "CONFIG", "profile does not exist"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    testing::expectError(run(c.args), c.want);
    // Checked after each line, so the trace names the command that touched the file.
    EXPECT_EQ(vantrel::testing::readFile(dir / "config.json"), before);
  }
}

TEST_F(ProfileCommandTest, ActiveProfileThatIsNotConfigured) {
  // The active name has no entry of its own. Showing it must fail rather than fall back to the
  // default.
  writeConfig("gone", {{"work", testing::kWorkOrigin}});
  testing::expectError(run({"config", "show"}), {12, "config", "CONFIG", "active profile is missing"});
  // Listing still works in this state, with no row marked active, and default is listed although
  // the file does not name it.
  EXPECT_EQ(data({"config", "profiles"}), json::Value::parse(R"({"profiles":[
      {"name":"default","origin":"https://api.vantrel.dev","active":false},
      {"name":"work","origin":"https://api.work.example","active":false}]})"));
}

TEST_F(ProfileCommandTest, EveryCommandNeedsTheConfiguration) {
  // The lines below are otherwise valid, so the missing configuration is the only reason for them
  // to fail.
  inv.Config = nullptr;
  const std::vector<std::vector<std::string>> lines = {
      {"config", "show"},
      {"config", "profiles"},
      {"auth", "profiles"},
      {"auth", "use", "default"},
      {"config", "set-api", "--profile", "p", "--url", "https://x.example"}};
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    auto r = run(args);
    testing::expectError(r, {12, "config", "CONFIG", "configuration is required"});
    // The error envelope still names the command: auth with use gives auth.use.
    EXPECT_EQ(testing::envelope(r)["command"], args[0] + "." + args[1]);
  }
}

// --api-url is compared with the selected profile's stored origin by the commands that call the
// service, before they run.
TEST_F(ProfileCommandTest, APIURLMustMatchTheSelectedProfile) {
  // Makes default the active profile, so the stored work origin counts only when --profile work is
  // given.
  writeConfig("default", {{"work", testing::kWorkOrigin}});
  // The fake lister answers org list, so exit 0 below means the origin check let the command
  // through.
  inv.OrganizationLister = std::make_shared<testing::FakeOrganizationLister>();
  (*inv.Env)["VANTREL_TOKEN"] = "t";
  const WantError mismatch{2, "usage", "USAGE", "--api-url must match the selected profile's configured origin"};
  // The origin belongs to a configured profile, but not to the selected one, and is therefore
  // refused.
  testing::expectError(run({"org", "list", "--api-url", testing::kWorkOrigin}), mismatch);
  // Compared after normalising, so capitals in the host and a trailing slash make no difference.
  EXPECT_EQ(run({"org", "list", "--api-url", "https://API.vantrel.dev/"}).exit, 0);
  EXPECT_EQ(run({"org", "list", "--profile", "work", "--api-url", testing::kWorkOrigin}).exit, 0);
  // An unknown profile is reported as such, before any comparison of origins.
  testing::expectError(run({"org", "list", "--profile", "nope", "--api-url", testing::kWorkOrigin}),
                       {12, "config", "CONFIG", "profile does not exist"});
  // Plain HTTP on a host that is not loopback fails on its form, with a message different from
  // that of a mismatch.
  testing::expectError(run({"org", "list", "--api-url", "http://example.com"}),
                       {2, "usage", "USAGE", "--api-url is not a valid HTTPS or loopback origin"});
  // Local commands only check the form.
  EXPECT_EQ(run({"config", "show", "--api-url", testing::kWorkOrigin}).exit, 0);
  testing::expectError(run({"config", "show", "--api-url", "ftp://x"}),
                       {2, "usage", "USAGE", "--api-url is not a valid HTTPS or loopback origin"});
}

// config.json keeps a hand-written origin as written; the check reads it in normal form.
TEST_F(ProfileCommandTest, APIURLMatchesAHandWrittenOrigin) {
  inv.OrganizationLister = std::make_shared<testing::FakeOrganizationLister>();
  (*inv.Env)["VANTREL_TOKEN"] = "t";
  struct Case {
    const char* stored;
    const char* apiURL;
    bool matches;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", true},
      {"HTTP://LOCALHOST:8080", "http://localhost:8080/", true},
      {" HTTPS://API.Work.example:443/v1/ ", "https://api.work.example", true},
      {"http://[::1]:80/", "http://[::1]", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081", false},
      {"https://api.work.example:8443", "https://api.work.example", false},
      // A stored origin that is no valid origin matches nothing, not even itself.
      {"ftp://api.work.example", "https://api.work.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.apiURL);
    // Replaces the configuration for each case and makes work active, so the command needs no
    // --profile.
    writeConfig("work", {{"work", c.stored}});
    auto r = run({"org", "list", "--api-url", c.apiURL});
    if (c.matches) {
      EXPECT_EQ(r.exit, 0) << r.out;
    } else {
      testing::expectError(r, {2, "usage", "USAGE", "--api-url must match the selected profile's configured origin"});
    }
  }
}

}  // namespace
}  // namespace vantrel::commands::config
