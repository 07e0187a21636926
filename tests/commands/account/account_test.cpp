/*
 * Runs the profile and subscription commands and checks their exit codes and JSON output. The
 * first group of tests puts in-memory fakes behind the commands, so a test sets an answer or an
 * error, runs a command line and reads the envelope. The second group uses the HTTP adapters
 * against a fake service, to see which organization header goes out and how failures tied to an
 * organization are reworded. Both fixtures put a token in the environment, because the commands
 * refuse to run without one.
 */
#include "commands/account/account.h"

#include <gtest/gtest.h>

#include "commands/account/http_account.h"
#include "commands/core/session_fixture.h"
#include "commands/org/http_organizations.h"
#include "support/fake_service.h"

namespace vantrel::commands::account {
namespace {

using testing::WantError;
using vantrel::testing::FakeService;

// The expiry is given with the fraction .250 and is expected in the output as .25, so the profile
// test also covers how times are written.
auth::SafeIdentity ada() {
  auth::SafeIdentity id;
  id.ID = "42";
  id.Username = "ada";
  id.GivenName = "Ada";
  id.FamilyName = "Lovelace";
  id.Credential.Type = "personal_access_token";
  id.Credential.Selector = "abcdefghijABCDEFGHIJ-_";
  id.Credential.Scopes = {"profile:read"};
  id.Credential.ExpiresAt = *platform::parseRFC3339("2026-05-01T12:00:00.250Z");
  return id;
}

class FakeProfileGetter final : public ProfileGetter {
 public:
  Result<auth::SafeIdentity> Get(const Context&, const std::string& origin, const std::string& token) override {
    // Recorded before the failure check, so a failed call is listed as well.
    calls.push_back(origin + " " + token);
    if (failWith) return failWith;
    return ada();
  }
  ErrorPtr failWith;
  std::vector<std::string> calls;
};

class FakeSubscriptionGetter final : public SubscriptionGetter {
 public:
  // With nothing set this succeeds with an empty optional, which means there is no subscription.
  // Only failWith makes it an error.
  Result<std::optional<SubscriptionResponse>> Get(const Context&, const std::string&, const std::string&) override {
    if (failWith) return failWith;
    return subscription;
  }
  std::optional<SubscriptionResponse> subscription;
  ErrorPtr failWith;
};

// An empty plan list is a valid answer, and failWith takes precedence over the plans.
class FakePlanLister final : public SubscriptionPlanLister {
 public:
  Result<std::vector<SubscriptionPlan>> List(const Context&, const std::string&, const std::string&) override {
    if (failWith) return failWith;
    return plans;
  }
  std::vector<SubscriptionPlan> plans;
  ErrorPtr failWith;
};

class AccountCommandTest : public testing::SessionFixture {
 protected:
  // The invocation points at the same fake objects as the members below, so a test can change an
  // answer after construction and the next run sees it. The members are initialised before this
  // body runs, although they are declared after it.
  AccountCommandTest() {
    inv.ProfileGetter = profiles;
    inv.SubscriptionGetter = subscriptions;
    inv.SubscriptionPlanLister = plans;
    (*inv.Env)["VANTREL_TOKEN"] = "tok";
  }
  std::shared_ptr<FakeProfileGetter> profiles = std::make_shared<FakeProfileGetter>();
  std::shared_ptr<FakeSubscriptionGetter> subscriptions = std::make_shared<FakeSubscriptionGetter>();
  std::shared_ptr<FakePlanLister> plans = std::make_shared<FakePlanLister>();
};

TEST_F(AccountCommandTest, ProfileShowPrintsTheUserWithTheSelector) {
  auto r = run({"profile", "show"});
  ASSERT_EQ(r.exit, 0) << r.out;
  // Both sides are parsed JSON, so the line breaks inside the expected text do not matter.
  EXPECT_EQ(testing::envelope(r)["data"], json::Value::parse(R"({"origin":"https://api.vantrel.dev",
    "profile":"default","user":{"credential":{"expiresAt":"2026-05-01T12:00:00.25Z","scopes":["profile:read"],
    "selector":"abcdefghijABCDEFGHIJ-_","type":"personal_access_token"},"familyName":"Lovelace","givenName":"Ada",
    "id":"42","username":"ada"}})"));
  // Comparing the whole list also proves that the profile was read exactly once, with the token
  // taken from the environment.
  EXPECT_EQ(profiles->calls, std::vector<std::string>{"https://api.vantrel.dev tok"});
}

// Only the current flavor counts, in its exact letter case: "quorven" gives no schedule, nor does
// FREE with DALMIRE pending.
TEST_F(AccountCommandTest, ScheduleEntitlementFollowsTheFlavorByteForByte) {
  struct Case {
    const char* name;
    std::optional<SubscriptionResponse> subscription;
    bool enabled;
  };
  // Each subscription built here is CANCELLED and has its cancel flag set, so the enabled cases
  // show that neither of these switches schedules off.
  auto sub = [](const char* flavor, std::optional<std::string> pending = std::nullopt) {
    return SubscriptionResponse{flavor, "CANCELLED", std::nullopt, true, pending};
  };
  const Case cases[] = {
      {"none", std::nullopt, false},         {"QUORVEN", sub("QUORVEN"), true},
      {"BRENNIK", sub("BRENNIK"), true},     {"DALMIRE", sub("DALMIRE"), true},
      {"lower case", sub("quorven"), false}, {"pending only", sub("FREE", "DALMIRE"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    subscriptions->subscription = c.subscription;
    auto r = run({"subscription", "show"});
    ASSERT_EQ(r.exit, 0) << r.out;
    json::Value data = testing::envelope(r)["data"];
    EXPECT_EQ(data["entitlement"],
              json::Value::parse(c.enabled ? R"({"scheduleEnabled":true})" : R"({"scheduleEnabled":false})"));
    // A missing subscription is shown as null and the command still succeeds.
    EXPECT_EQ(data["subscription"], c.subscription ? toJson(*c.subscription) : json::Value(nullptr));
    EXPECT_EQ(data["profile"], "default");
  }
}

TEST_F(AccountCommandTest, PlansAreListedInOrder) {
  auto r = run({"subscription", "plans"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(testing::envelope(r)["data"]["plans"], json::Value::array());
  // The first plan leaves out its description and features, which must come out as null and an
  // empty list rather than disappear.
  plans->plans = {{"A", "a", std::nullopt, "1", "month", {}}, {"B", "b", "d", "2", "year", {"x"}}};
  auto lines = vantrel::testing::runCommand(inv, {"subscription", "plans", "--output", "jsonl"});
  ASSERT_EQ(lines.exit, 0);
  // In jsonl form each plan is a line of its own, without the envelope. Cutting at the first
  // newline leaves plan A, which shows that it is written before B.
  EXPECT_EQ(lines.out.substr(0, lines.out.find('\n')),
            R"({"description":null,"features":[],"flavor":"A","name":"a","period":"month","price":"1"})");
}

// The exit code alone does not settle the output. Code 9 is reported as a time-out here because
// markTimedOut wrapped it, code 5 without a more specific cause gets the general "command failed",
// and an error with no exit code is treated like an absent reader, with exit 12.
TEST_F(AccountCommandTest, ReadFailures) {
  struct Case {
    const char* name;
    ErrorPtr err;
    WantError want;
  };
  const Case cases[] = {
      {"incompatible",
       accountReadError(13),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "account response is incompatible"}},
      {"forbidden", accountReadError(4), {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {"not found", accountReadError(5), {5, "error", "ERROR", "command failed"}},
      {"timed out", api::markTimedOut(accountReadError(9)), {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {"no exit code", makeError("odd"), {12, "config", "CONFIG", "account reader is unavailable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three fakes share one error, so each command must report it in the same words.
    profiles->failWith = subscriptions->failWith = plans->failWith = c.err;
    testing::expectError(run({"profile", "show"}), c.want);
    testing::expectError(run({"subscription", "show"}), c.want);
    testing::expectError(run({"subscription", "plans"}), c.want);
  }
}

// A null reader must end in a configuration error, not a crash.
TEST_F(AccountCommandTest, MissingReadersAndSessions) {
  inv.ProfileGetter = nullptr;
  inv.SubscriptionGetter = nullptr;
  inv.SubscriptionPlanLister = nullptr;
  const WantError unavailable{12, "config", "CONFIG", "account reader is unavailable"};
  testing::expectError(run({"profile", "show"}), unavailable);
  testing::expectError(run({"subscription", "show"}), unavailable);
  testing::expectError(run({"subscription", "plans"}), unavailable);
  // The readers are still null at this point, so getting exit 3 instead of 12 proves that the
  // session is checked before the reader.
  inv.Env->clear();
  const WantError unauthenticated{3, "authentication", "UNAUTHENTICATED", "authentication failed"};
  testing::expectError(run({"profile", "show"}), unauthenticated);
  // The blank organization does not change the result, as the missing token is reported first.
  testing::expectError(run({"subscription", "show", "--org", " "}), unauthenticated);
  // profile show works in the plain session: the global --org is refused before it runs.
  (*inv.Env)["VANTREL_TOKEN"] = "tok";
  EXPECT_EQ(run({"profile", "show", "--org", "1"}).exit, 2);
}

// The scoped commands over the real adapters: the organization header, and the rewrite of a
// failure the service blamed on the organization.
class ScopedAccountTest : public testing::SessionFixture {
 protected:
  ScopedAccountTest() {
    // The default profile is pointed at the fake service, so the commands reach it without being
    // given an origin.
    writeConfig("default", {{"default", svc.url()}});
    inv.OrganizationLister = *org::NewHTTPOrganizationLister();
    // One service object fills both the subscription and the plan role.
    auto account = *NewHTTPAccountService();
    inv.SubscriptionGetter = account;
    inv.SubscriptionPlanLister = account;
    (*inv.Env)["VANTREL_TOKEN"] = "tok";
  }
  // This listing is what turns the value of --org into an id, and it also supplies the name and
  // role quoted in the messages. Acme is the default and Beta has the lesser role.
  void memberships() {
    svc.on("GET", "/rest/organizations").json(R"([{"id":"10","name":"Acme","role":"owner","default":true},
                  {"id":"20","name":"Beta","role":"viewer","default":false}])");
  }
  FakeService svc;
};

// "beta" finds Beta despite the letter case, and its id 20 is what goes into the header. The 404
// with NO_SUBSCRIPTION is an answer, not a failure, so the exit code is 0.
TEST_F(ScopedAccountTest, ScopedCallsNameTheOrganization) {
  memberships();
  svc.on("GET", "/rest/subscription").status(404).json(R"({"code":"NO_SUBSCRIPTION"})");
  auto r = run({"subscription", "show", "--org", "beta"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(testing::envelope(r)["data"]["subscription"], nullptr);
  auto listing = svc.requests("GET", "/rest/organizations");
  ASSERT_EQ(listing.size(), 1u);
  // The listing goes out unscoped, because the id is known only once it has been read.
  EXPECT_FALSE(listing[0].hasHeader("X-Organization-Id"));
  auto read = svc.requests("GET", "/rest/subscription");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].header("X-Organization-Id"), "20");
  EXPECT_EQ(read[0].header("Authorization"), "Bearer tok");
}

// No membership listing is prepared here, since a run without --org has no organization to look
// up, not even the default one.
TEST_F(ScopedAccountTest, WithoutOrganizationNoHeaderIsSent) {
  svc.on("GET", "/rest/billing/plans").json("[]");
  auto r = run({"subscription", "plans"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_FALSE(svc.requests()[0].hasHeader("X-Organization-Id"));
}

// A refusal is reworded only when its code blames the organization. The denied case takes the name
// and role from the listing, and the not-found case shows "Beta" although the user typed 20. A
// plain FORBIDDEN keeps the general message even with --org given.
TEST_F(ScopedAccountTest, OrganizationFailuresAreRewritten) {
  struct Case {
    const char* name;
    const char* path;
    std::vector<std::string> args;
    int status;
    const char* code;
    WantError want;
  };
  const Case cases[] = {
      {"denied",
       "/rest/billing/plans",
       {"subscription", "plans", "--org", "Beta"},
       403,
       "ORGANIZATION_PERMISSION_DENIED",
       {4, "authorization", "ORGANIZATION_PERMISSION_DENIED",
        "your role in organization \"Beta\" is viewer, which does not allow this; ask an owner for more access"}},
      {"not found",
       "/rest/subscription",
       {"subscription", "show", "--org", "20"},
       404,
       "ORGANIZATION_NOT_FOUND",
       {5, "not_found", "ORGANIZATION_NOT_FOUND",
        "organization \"Beta\" was not found among your memberships; run `vantrel org list`"}},
      {"plain 403",
       "/rest/subscription",
       {"subscription", "show", "--org", "Acme"},
       403,
       "FORBIDDEN",
       {4, "authorization", "FORBIDDEN", "authorization failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memberships();
    // The detail "svc" stands for the service's own wording, which the expected messages do not
    // contain.
    svc.on("GET", c.path).status(c.status).json(std::string(R"({"code":")") + c.code + R"(","detail":"svc"})");
    auto r = run(c.args);
    testing::expectError(r, c.want);
    EXPECT_TRUE(testing::envelope(r)["error"]["details"].empty());
    // Done inside the loop, because the one service lives through all cases and each case sets up
    // its own answers.
    svc.verify();
  }
}

// When the listing is refused, a numeric value is still sent as the organization id. No name or
// role is known then, so the message shows 77 and leaves the role out.
TEST_F(ScopedAccountTest, BareIdScopeWhenMembershipsCannotBeRead) {
  svc.on("GET", "/rest/organizations").status(403).json("{}");
  svc.on("GET", "/rest/billing/plans").status(403).json(R"({"code":"ORGANIZATION_PERMISSION_DENIED"})");
  auto r = run({"subscription", "plans", "--org", "77"});
  testing::expectError(r, {4, "authorization", "ORGANIZATION_PERMISSION_DENIED",
                           "your role in organization \"77\" does not allow this"});
  EXPECT_EQ(svc.requests("GET", "/rest/billing/plans")[0].header("X-Organization-Id"), "77");
}

}  // namespace
}  // namespace vantrel::commands::account
