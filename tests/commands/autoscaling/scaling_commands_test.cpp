/*
 * Runs the autoscaling get, enable, disable, delete and events commands with a fake runner lister
 * and a fake policy adapter. A command checks its options, looks the runner up in the managed and
 * the external list, and hands the resulting anchor to the adapter, whose answer is wrapped in the
 * output envelope. Tests queue answers first and then read the recorded calls, so they can tell a
 * refusal before the lookup from one after it. The fixture starts with the managed runner build,
 * id 7, and the external runner edge, id 8.
 */
#include "commands/autoscaling/scaling_commands.h"

#include <gtest/gtest.h>

#include "scaling_fixture.h"

namespace vantrel::commands::autoscaling {
namespace {

using testing::expectError;
using testing::scalingError;
using testing::WantError;

class ScalingCommandTest : public testing::ScalingCommandFixture {};

TEST_F(ScalingCommandTest, SelectorRefusalsComeBeforeAnyRequest) {
  // One message covers a missing selector, two selectors, an id with a leading zero, a name with a
  // trailing blank and an empty name.
  const WantError selector{2, "usage", "USAGE", "exactly one valid --id or --name is required"};
  struct Case {
    std::vector<std::string> args;
    WantError want;
  };
  // Some rows fix the order of the checks. Events with --limit 0 has no selector either, yet the
  // limit is reported. Delete with the wrong --confirm lacks --yes too, yet the confirmation is
  // reported. A missing --yes has its own text for enable, which can start paid runners, and
  // another for disable.
  const Case cases[] = {
      {{"runner", "autoscaling", "get"}, selector},
      {{"runner", "autoscaling", "get", "--id", "7", "--name", "build"}, selector},
      {{"runner", "autoscaling", "get", "--id", "07"}, selector},
      {{"runner", "autoscaling", "enable", "--name", "build ", "--yes"}, selector},
      {{"runner", "autoscaling", "delete", "--name", "", "--yes"}, selector},
      {{"runner", "autoscaling", "events", "--limit", "0"}, {2, "usage", "USAGE", "--limit must be 1 to 200"}},
      {{"runner", "autoscaling", "events", "--id", "7", "--limit", "201"},
       {2, "usage", "USAGE", "--limit must be 1 to 200"}},
      {{"runner", "autoscaling", "enable", "--id", "7"},
       {2, "usage", "USAGE", "--yes is required to confirm this paid resource operation"}},
      {{"runner", "autoscaling", "disable", "--id", "7"},
       {2, "usage", "USAGE", "--yes is required in non-interactive mode or without a terminal"}},
      {{"runner", "autoscaling", "delete", "--id", "7", "--yes"},
       {2, "usage", "USAGE", "--confirm must exactly match --id"}},
      {{"runner", "autoscaling", "delete", "--id", "7", "--confirm", "8"},
       {2, "usage", "USAGE", "--confirm must exactly match --id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    expectError(run(c.args), c.want);
  }
  // Neither the lookup nor the adapter was reached in any of the cases.
  EXPECT_EQ(anchors->managedReads, 0);
  EXPECT_TRUE(scaling->calls.empty());
}

TEST_F(ScalingCommandTest, TheAnchorIsFoundAmongBothListsEveryTime) {
  // Adds a managed runner with a provider and an external one on GitHub, so that each list is
  // searched both by id and by name and the anchor's platform and provider are seen to come from
  // the matched entry.
  anchors->managed.push_back(testing::sampleRunner("9", "twin"));
  anchors->managed.back().Provider = "digitalocean";
  anchors->external.push_back(testing::externalRunner("10", "gh", "GITHUB"));
  struct Case {
    std::vector<std::string> selector;
    ScalingAnchorRef want;
  };
  const Case cases[] = {
      {{"--id", "7"}, {"7", false, "GITLAB", ""}},
      {{"--name", "twin"}, {"9", false, "GITLAB", "digitalocean"}},
      {{"--id", "8"}, {"8", true, "GITLAB", ""}},
      {{"--name", "gh"}, {"10", true, "GITHUB", ""}},
  };
  // This single queued policy answers all four runs; the runs differ in the anchor sent, not in
  // the reply.
  scaling->get.push(testing::samplePolicy("7"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector.back());
    // Cleared so that index 0 below is the call of this run.
    scaling->calls.clear();
    // The counter runs on over the whole test, so each run is measured against its own start.
    const int reads = anchors->externalReads;
    std::vector<std::string> args{"runner", "autoscaling", "get", "--org", "acme"};
    args.insert(args.end(), c.selector.begin(), c.selector.end());
    auto r = run(args);
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(anchors->externalReads, reads + 1);  // also after a managed match
    ASSERT_EQ(scaling->calls.size(), 1u);
    const ScalingAnchorRef& got = scaling->calls[0].anchor;
    EXPECT_EQ(got.RunnerID, c.want.RunnerID);
    EXPECT_EQ(got.External, c.want.External);
    EXPECT_EQ(got.Platform, c.want.Platform);
    EXPECT_EQ(got.Provider, c.want.Provider);
    // The organization "acme" is resolved to its id before the call. That this id equals the
    // runner id "10" in the last case is a coincidence of the test data.
    EXPECT_EQ(scaling->calls[0].organization, "10");
    EXPECT_EQ(scaling->calls[0].token, "tok");
  }
}

TEST_F(ScalingCommandTest, LookupFailures) {
  const WantError notFound{5, "not_found", "NOT_FOUND", "runner was not found among runners and external runners"};
  const WantError ambiguous{6, "conflict", "AMBIGUOUS", "runner name is ambiguous; use the id"};
  // Names are compared with their case, so "Build" does not find "build".
  expectError(run({"runner", "autoscaling", "get", "--name", "Build"}), notFound);
  // An id has to match as a whole; "70" is not taken for 7.
  expectError(run({"runner", "autoscaling", "get", "--id", "70"}), notFound);

  // One "build" in each list: a match among the managed runners does not win over the external
  // one.
  anchors->external.push_back(testing::externalRunner("11", "build"));
  expectError(run({"runner", "autoscaling", "get", "--name", "build"}), ambiguous);
  // Removed again so that the next case has both its matches in the managed list alone.
  anchors->external.pop_back();
  anchors->managed.push_back(testing::sampleRunner("12", "build"));
  expectError(run({"runner", "autoscaling", "get", "--name", "build"}), ambiguous);
  EXPECT_TRUE(scaling->calls.empty());

  // A listing that fails keeps its own exit and code and is not turned into "not found".
  anchors->managedFailure = testing::readError("network", "NETWORK", "network error", 9);
  expectError(run({"runner", "autoscaling", "get", "--id", "7"}), {9, "network", "NETWORK", "network error"});
}

TEST_F(ScalingCommandTest, AListerWithoutTheExternalListingSearchesOnlyRunners) {
  auto managedOnly = std::make_shared<testing::FakeRunnerLister>();
  managedOnly->script.push({testing::sampleRunner("7", "build")});
  // Replaces the fixture's lister. Runner 8 exists only in the external list, so without that
  // listing it is reported as not found, in the usual words.
  inv.RunnerLister = managedOnly;
  scaling->get.push(testing::samplePolicy("7"));
  EXPECT_EQ(run({"runner", "autoscaling", "get", "--id", "7"}).exit, 0);
  expectError(run({"runner", "autoscaling", "get", "--id", "8"}),
              {5, "not_found", "NOT_FOUND", "runner was not found among runners and external runners"});
}

TEST_F(ScalingCommandTest, AMissingAdapterIsAConfigurationError) {
  // The run step itself: a command line gets the HTTP adapter filled in.
  inv.ScalingPolicies = nullptr;
  core::Env e = env("runner.autoscaling.get");
  Status failed = runScalingGet({"7", ""}, e);
  // The step returns a general status, so the command error has to be searched for in its chain.
  auto* err = findInChain<core::CliError>(failed);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->exit, 12);
  EXPECT_EQ(err->text(), "scaling policy adapter is unavailable");
  // The adapter is checked before the lookup, so a run that cannot succeed sends no listing
  // request.
  EXPECT_EQ(anchors->managedReads, 0);
}

TEST_F(ScalingCommandTest, GetWritesThePolicyInEveryMode) {
  ScalingPolicy p = testing::samplePolicy("7");
  p.Preset.reset();
  // One rule of each metric with just its own values set. The 0 of the second rule is a real limit
  // and has to be told apart from a value that is not set.
  p.Rules = {{"CPU", std::nullopt, 80, 30, 5}, {"FREE_JOB_SLOTS", 0, std::nullopt, std::nullopt, 3}};
  // One slot in total, which makes the human text use the singular "job slot".
  p.Status.Capacity = JobCapacity{1, 1, 0};
  scaling->get.push(p);

  json::Value data = testing::envelope(run({"runner", "autoscaling", "get", "--id", "7"}))["data"];
  EXPECT_EQ(data["profile"], "default");
  EXPECT_EQ(data["origin"], testing::kDefaultOrigin);
  EXPECT_FALSE(data.contains("paid_resource_effect"));
  EXPECT_EQ(data["scalingPolicy"]["anchor"]["kind"], "MANAGED");
  EXPECT_TRUE(data["scalingPolicy"]["preset"].is_null());
  // Comparing the whole object shows that the slot count is absent from a CPU rule, not written as
  // null.
  EXPECT_EQ(
      data["scalingPolicy"]["rules"][0],
      (json::Value{{"metric", "CPU"}, {"scaleOutThreshold", 80}, {"scaleInThreshold", 30}, {"durationMinutes", 5}}));

  auto jsonl = runAsGiven({"runner", "autoscaling", "get", "--id", "7", "--output", "jsonl"});
  EXPECT_EQ(jsonl.exit, 0);
  // A single line feed means that the policy, nested lists included, is one record.
  EXPECT_EQ(std::count(jsonl.out.begin(), jsonl.out.end(), '\n'), 1) << jsonl.out;

  auto human = runAsGiven({"runner", "autoscaling", "get", "--id", "7"});
  EXPECT_EQ(human.exit, 0) << human.out;
  EXPECT_NE(human.out.find("CPU: add when at or above 80% for 5 min, remove when it would stay below 30%"),
            std::string::npos)
      << human.out;
  // The limit of 0 appears in both halves: add when at most 0 are free, remove when more than 0
  // would stay free.
  EXPECT_NE(human.out.find("free job slots: add when at most 0 free for 3 min, remove one when more than 0 would "
                           "stay free or no job ran"),
            std::string::npos);
  EXPECT_NE(human.out.find("1 of 1 job slot busy, 0 free"), std::string::npos);
}

TEST_F(ScalingCommandTest, EnableAndDisableSetTheStateWithTheirEffect) {
  scaling->toggled.push(testing::samplePolicy("8", "EXTERNAL"));
  json::Value enabled = testing::envelope(run({"runner", "autoscaling", "enable", "--id", "8", "--yes"}))["data"];
  EXPECT_EQ(enabled["paid_resource_effect"], "create");
  EXPECT_EQ(enabled["scalingPolicy"]["anchor"]["kind"], "EXTERNAL");
  // The queued external policy is returned here as well, so the target of this run is checked
  // through the recorded anchor below and not through the reply.
  json::Value disabled =
      testing::envelope(run({"runner", "autoscaling", "disable", "--name", "build", "--yes"}))["data"];
  EXPECT_EQ(disabled["paid_resource_effect"], "delete");
  ASSERT_EQ(scaling->calls.size(), 2u);
  EXPECT_TRUE(scaling->calls[0].enabled);
  EXPECT_TRUE(scaling->calls[0].anchor.External);
  EXPECT_FALSE(scaling->calls[1].enabled);
  EXPECT_EQ(scaling->calls[1].anchor.RunnerID, "7");
}

TEST_F(ScalingCommandTest, TheSubscriptionHintFollowsTheCommand) {
  // All operations fail the same way, with exit 4 and no service code, so a difference in the
  // reported code can come only from the command.
  scaling->get.fail(scalingError(4));
  scaling->toggled.fail(scalingError(4));
  scaling->events.fail(scalingError(4));
  scaling->deleteFailure = scalingError(4);
  struct Case {
    std::vector<std::string> args;
    const char* code;
  };
  // Get, enable and events point to the subscription. Disable and delete stay with FORBIDDEN: the
  // plan hint is not offered for the commands that take paid runners away.
  const Case cases[] = {
      {{"runner", "autoscaling", "get", "--id", "7"}, "SUBSCRIPTION_REQUIRED"},
      {{"runner", "autoscaling", "enable", "--id", "7", "--yes"}, "SUBSCRIPTION_REQUIRED"},
      {{"runner", "autoscaling", "events", "--id", "7"}, "SUBSCRIPTION_REQUIRED"},
      {{"runner", "autoscaling", "disable", "--id", "7", "--yes"}, "FORBIDDEN"},
      {{"runner", "autoscaling", "delete", "--id", "7", "--yes", "--confirm", "7"}, "FORBIDDEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    auto r = run(c.args);
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(testing::envelope(r)["error"]["code"], c.code);
  }
}

TEST_F(ScalingCommandTest, DeleteByNameConfirmsTheResolvedId) {
  // Without --confirm the name is resolved first, then the confirmation fails: nothing deleted.
  expectError(run({"runner", "autoscaling", "delete", "--name", "edge", "--yes"}),
              {2, "usage", "USAGE", "--confirm must exactly match --id"});
  // With --id a mismatch is refused before the lookup. A name has to be resolved first, which
  // costs one read, because the confirmation is compared with the id.
  EXPECT_EQ(anchors->managedReads, 1);
  EXPECT_TRUE(scaling->calls.empty());

  auto r = run({"runner", "autoscaling", "delete", "--name", "edge", "--yes", "--confirm", "8"});
  EXPECT_EQ(r.exit, 0) << r.out;
  // No policy is left to show after a delete, so the data names the anchor by kind and id. The
  // full comparison also rules out extra keys.
  EXPECT_EQ(testing::envelope(r)["data"], (json::Value{{"anchorKind", "EXTERNAL"},
                                                       {"deleted", true},
                                                       {"origin", testing::kDefaultOrigin},
                                                       {"paid_resource_effect", "delete"},
                                                       {"profile", "default"},
                                                       {"runnerId", "8"}}));
  EXPECT_EQ(scaling->ops(), std::vector<std::string>{"Delete"});
}

TEST_F(ScalingCommandTest, EventsAreListedWithTheirAnchor) {
  // The second event belongs to no runner and has to come out as null instead of an empty string.
  scaling->events.push({{"2026-01-02T03:04:05Z", "SCALE_OUT", std::string("31"), "added one"},
                        {"2026-01-02T03:00:00Z", "DECISION", std::nullopt, "waiting"}});
  auto r = run({"runner", "autoscaling", "events", "--id", "8", "--limit", "200"});
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["anchorKind"], "EXTERNAL");
  EXPECT_EQ(data["runnerId"], "8");
  ASSERT_EQ(data["events"].size(), 2u);
  EXPECT_TRUE(data["events"][1]["runnerId"].is_null());
  EXPECT_EQ(scaling->calls[0].limit, 200);

  auto jsonl = runAsGiven({"runner", "autoscaling", "events", "--id", "8", "--output", "jsonl"});
  // Two lines for two events: here each event is a record of its own, unlike the single line that
  // get writes for a policy.
  EXPECT_EQ(std::count(jsonl.out.begin(), jsonl.out.end(), '\n'), 2) << jsonl.out;
  // Without --limit the command asks for 50; the run before had sent the upper bound of 200.
  EXPECT_EQ(scaling->calls.back().limit, 50);
}

}  // namespace
}  // namespace vantrel::commands::autoscaling
