// Account reads, organizations and doctor as a user meets them: the built binary against a
// scripted service on a loopback port, a token in the environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// The service sends the id as the number 7, while ProfileShow expects the string "7", so this
// fixture also covers that conversion.
const char* kUser = R"({"id":7,"username":"ada","givenName":"Ada","familyName":"Lovelace","credential":{
  "type":"personal_access_token","selector":"abcdefghijABCDEFGHIJ-_","scopes":["profile:read"],
  "expiresAt":"2030-01-01T00:00:00Z"}})";
// Acme carries the service's default flag and Beta does not. Selecting Beta therefore shows that a
// stored choice wins over the flag.
const char* kMemberships = R"([{"id":"10","name":"Acme","role":"owner","default":true},
  {"id":"20","name":"Beta","role":"viewer","default":false}])";

// One user's home with the default profile aimed at the fake service.
class AccountE2E : public ::testing::Test {
 protected:
  // Passes an empty environment, so the address is set without a token. The checks are EXPECT
  // because a constructor cannot use a fatal ASSERT.
  AccountE2E() {
    auto r = vantrel(
        std::vector<std::string>{"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"}, {});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  // Leaving out `env` runs the command with the token "tok"; passing {} runs it with none. All
  // calls in a test share one home, so what one command saves is there for the next.
  RunResult vantrel(std::vector<std::string> args,
                    std::map<std::string, std::string> env = {{"VANTREL_TOKEN", "tok"}}) {
    RunOptions options;
    options.home = home.path().string();
    options.env = std::move(env);
    return runVantrel(args, options);
  }

  FakeService svc;
  TempDir home;
};

TEST_F(AccountE2E, ProfileShow) {
  svc.on("GET", "/rest/user/me").json(kUser);
  auto r = vantrel({"profile", "show", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json e = envelope(r);
  EXPECT_EQ(e["data"]["user"]["id"], "7");
  EXPECT_EQ(e["data"]["user"]["credential"]["expiresAt"], "2030-01-01T00:00:00Z");
  EXPECT_EQ(e["data"]["origin"], svc.url());
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer tok");

  // The service's detail names the user, but the expected message is fixed text, so the detail
  // must not become the message.
  svc.on("GET", "/rest/user/me").status(401).json(R"({"detail":"token expired for ada"})");
  auto denied = vantrel({"profile", "show", "--json"});
  EXPECT_EQ(denied.exit, 3);
  EXPECT_EQ(envelope(denied)["error"]["message"], "authentication failed");
}

// The steps depend on their order: the first command saves the selection that the later reads rely
// on, and the last one clears it.
TEST_F(AccountE2E, OrgUseThenScopedReads) {
  svc.on("GET", "/rest/organizations").json(kMemberships);
  // The lower-case "beta" has to match the membership "Beta", giving id 20.
  auto use = vantrel({"org", "use", "beta", "--json"});
  ASSERT_EQ(use.exit, 0) << use.out << use.err;
  EXPECT_EQ(envelope(use)["data"]["organization"]["id"], "20");

  svc.on("GET", "/rest/organizations").json(kMemberships);
  auto list = vantrel({"org", "list", "--json"});
  ASSERT_EQ(list.exit, 0) << list.out;
  json rows = envelope(list)["data"]["organizations"];
  // Acme is not selected although its default flag is true.
  EXPECT_EQ(rows[0]["selected"], false);
  EXPECT_EQ(rows[1]["selected"], true);

  svc.on("GET", "/rest/organizations").json(kMemberships);
  svc.on("GET", "/rest/subscription").json(R"({"flavor":"BRENNIK","status":"active","expiresAt":null,
    "cancelAtNextBillingDate":false,"pendingFlavor":null})");
  auto show = vantrel({"subscription", "show", "--json"});
  ASSERT_EQ(show.exit, 0) << show.out;
  // The scripted subscription has no scheduleEnabled member, so the binary has to derive it.
  EXPECT_EQ(envelope(show)["data"]["entitlement"]["scheduleEnabled"], true);
  // No option names an organization here; the id in the header comes from the earlier `org use`.
  EXPECT_EQ(svc.requests("GET", "/rest/subscription")[0].header("X-Organization-Id"), "20");

  svc.on("GET", "/rest/organizations").json(kMemberships);
  // The body holds only a code. The name "Beta" in the expected message must come from the
  // selection and the memberships.
  svc.on("GET", "/rest/billing/plans").status(404).json(R"({"code":"ORGANIZATION_NOT_FOUND"})");
  auto gone = vantrel({"subscription", "plans", "--json"});
  EXPECT_EQ(gone.exit, 5);
  EXPECT_EQ(envelope(gone)["error"]["message"],
            "organization \"Beta\" was not found among your memberships; run `vantrel org list`");

  // Clearing runs without a token and with no answer scripted for it.
  auto clear = vantrel({"org", "use", "--clear", "--json"}, {});
  ASSERT_EQ(clear.exit, 0) << clear.out;
  EXPECT_TRUE(envelope(clear)["data"]["organization"].is_null());
}

// Doctor reports its result in data.status. A warning still counts as ok with exit 0, while a
// failure gives exit 1 and keeps its data instead of an error member.
TEST_F(AccountE2E, DoctorWritesItsOwnEnvelope) {
  svc.on("GET", "/public/health").json(R"({"status":"ok"})");
  auto ok = vantrel({"doctor", "--credential-store", "file", "--json"}, {});
  EXPECT_EQ(ok.exit, 0) << ok.out;
  json e = envelope(ok);
  EXPECT_EQ(e["ok"], true);
  EXPECT_EQ(e["data"]["status"], "warn");
  EXPECT_FALSE(svc.requests()[0].hasHeader("Authorization"));

  // The profile "nope" was never configured; the constructor set up only "default".
  auto failed = vantrel({"doctor", "--profile", "nope", "--credential-store", "file", "--json"}, {});
  EXPECT_EQ(failed.exit, 1);
  json f = envelope(failed);
  EXPECT_EQ(f["ok"], false);
  EXPECT_EQ(f["command"], "doctor");
  EXPECT_EQ(f["data"]["status"], "fail");
  EXPECT_FALSE(f.contains("error"));
}

}  // namespace
}  // namespace vantrel::testing
