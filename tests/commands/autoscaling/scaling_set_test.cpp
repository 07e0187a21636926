/*
 * Checks which policy request `runner autoscaling set` sends, or which error stops it first. Two
 * tests call the rule parser and the merge of settings directly; the others run the whole command
 * against the fakes. A run first checks its flags without any request, then reads the stored
 * policy, looks up names where needed, and sends Put last. A Get that fails with
 * SCALING_POLICY_NOT_FOUND means a new policy; another failure ends the run. Scripted answers
 * serve several runs of a test, so `calls` is cleared between runs whose order is checked.
 */
#include "commands/autoscaling/scaling_set.h"

#include <gtest/gtest.h>

#include "commands/metrics/http_metrics.h"
#include "scaling_fixture.h"

namespace vantrel::commands::autoscaling {
namespace {

using testing::expectError;
using testing::scalingError;
using testing::WantError;

// Flag errors share exit status 2, kind and code, so the cases differ only in their message.
WantError usage(std::string message) { return {2, "usage", "USAGE", std::move(message)}; }

// Lists the scripted Metrics connections; nothing else is expected.
class ListedConnections final : public metrics::MetricsConnectionClient {
 public:
  // The methods that are not scripted return an error, so an unexpected call shows up as a failed
  // run and not as made-up data.
  Result<metrics::MetricsConnection> Create(const Context&, const std::string&, const std::string&,
                                            const metrics::MetricsConnectionRequest&) override {
    return makeError("not scripted");
  }
  Result<metrics::MetricsConnectionDeleteResult> Delete(const Context&, const std::string&, const std::string&,
                                                        const std::string&, bool) override {
    return makeError("not scripted");
  }
  Result<metrics::MetricsConnection> Get(const Context&, const std::string&, const std::string&,
                                         const std::string&) override {
    return makeError("not scripted");
  }
  Result<std::vector<metrics::MetricsConnection>> List(const Context&, const std::string&,
                                                       const std::string&) override {
    // Lets a test tell whether a value was looked up by name or taken as an id without a request.
    ++lists;
    return connections;
  }
  Result<metrics::MetricsConnectionUpdateResult> Update(const Context&, const std::string&, const std::string&,
                                                        const std::string&, const metrics::MetricsConnectionRequest&,
                                                        bool) override {
    return makeError("not scripted");
  }
  std::vector<metrics::MetricsConnection> connections;
  int lists = 0;
};

// The expected fields are in the order metric, free slots, OUT, IN, minutes, but the text puts the
// minutes before IN. So `cpu:80%:5:30%` gives OUT 80, IN 30 and 5 minutes.
TEST(ParseScalingRule, TheThreeFormsAndTheirBounds) {
  struct Case {
    const char* text;
    std::optional<ScalingRule> want;
  };
  // The accepted forms sit on the bounds: 0 and 20 free slots, 2 and 60 minutes, IN 0. They also
  // show that case, blanks around a part, a plus sign and the long metric name are allowed. The
  // last entry has a number too large for an integer, which must be refused and not wrap around.
  const Case cases[] = {
      {"free:0:3", ScalingRule{"FREE_JOB_SLOTS", 0, std::nullopt, std::nullopt, 3}},
      {"Free_Job_Slots: 20 : 60", ScalingRule{"FREE_JOB_SLOTS", 20, std::nullopt, std::nullopt, 60}},
      {"cpu:80%:5:30%", ScalingRule{"CPU", std::nullopt, 80, 30, 5}},
      {" memory :+50:2:0", ScalingRule{"MEMORY", std::nullopt, 50, 0, 2}},
      {"memory:50:5:50", std::nullopt},  // IN not lower than OUT
      {"cpu:80:1:30", std::nullopt},     // one minute
      {"cpu:101:5:30", std::nullopt},
      {"free:21:3", std::nullopt},
      {"free:-1:3", std::nullopt},
      {"free:0:3:1", std::nullopt},
      {"free:0%:3", std::nullopt},  // "%" only for CPU and MEMORY
      {"disk:1:2", std::nullopt},
      {"free:x:3", std::nullopt},
      {"free::3", std::nullopt},
      {"", std::nullopt},
      {"cpu:99999999999999999999:5:1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseScalingRule(c.text);
    // Both sides must agree on whether there is a rule. After that, an empty `got` means a refusal
    // that was expected, with no fields to compare.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->Metric, c.want->Metric);
    EXPECT_EQ(got->MaxFreeSlots, c.want->MaxFreeSlots);
    EXPECT_EQ(got->ScaleOutThreshold, c.want->ScaleOutThreshold);
    EXPECT_EQ(got->ScaleInThreshold, c.want->ScaleInThreshold);
    EXPECT_EQ(got->DurationMinutes, c.want->DurationMinutes);
  }
}

// Tests the merge alone, with no command around it. The third argument is the stored policy;
// without one, settings that are not given come from defaults.
TEST(MergeScalingSettings, NewAndStoredPolicies) {
  ScalingSettings maxOnly;
  maxOnly.max = 3;
  auto fresh = mergeScalingSettings("id", maxOnly, std::nullopt);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(fresh->Enabled);
  EXPECT_EQ(fresh->MaxBurstRunners, 3);
  EXPECT_EQ(fresh->StepSize, 1);
  EXPECT_EQ(fresh->Preset, "BALANCED");
  EXPECT_TRUE(fresh->Rules.empty());
  EXPECT_EQ(fresh->ScaleInWindowMinutes, 10);
  EXPECT_EQ(fresh->StabilizationMinutes, 3);

  // The maximum is the one setting here without a default, so a new policy can't be made without
  // it.
  ScalingSettings none;
  auto refused = mergeScalingSettings("id", none, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()->message(), "--max is required for a new policy");

  // These values differ from the defaults on purpose: disabled, step 2 and another preset. A
  // result with step 1 would show that a default had replaced the stored value.
  ScalingPolicy stored = testing::samplePolicy("7");
  stored.Enabled = false;
  stored.StepSize = 2;
  stored.Preset = "EAGER";
  stored.Rules = {{"CPU", std::nullopt, 80, 30, 5}};
  ScalingSettings five;
  five.max = 5;
  // Only the maximum changes, from 3 to 5. The stored rules go along while the preset stays unset,
  // so the request describes the scaling by its rules alone.
  auto changed = mergeScalingSettings("id", five, stored);
  EXPECT_FALSE(changed->Enabled);
  EXPECT_EQ(changed->MaxBurstRunners, 5);
  EXPECT_EQ(changed->StepSize, 2);
  EXPECT_FALSE(changed->Preset);  // the stored preset is never copied
  ASSERT_EQ(changed->Rules.size(), 1u);

  ScalingSettings preset;
  preset.preset = "CONSERVATIVE";
  // A preset given by flag replaces the stored rules, so the CPU rule must not be sent next to it.
  auto withPreset = mergeScalingSettings("id", preset, stored);
  EXPECT_EQ(withPreset->Preset, "CONSERVATIVE");
  EXPECT_TRUE(withPreset->Rules.empty());

  ScalingSettings rules;
  // New rules replace the stored list as a whole; they are not added to it. The enabled flag
  // likewise overrides the stored false.
  rules.rules = std::vector<ScalingRule>{{"FREE_JOB_SLOTS", 1, std::nullopt, std::nullopt, 2}};
  rules.enabled = true;
  auto withRules = mergeScalingSettings("id", rules, stored);
  EXPECT_FALSE(withRules->Preset);
  EXPECT_EQ(withRules->Rules[0].Metric, "FREE_JOB_SLOTS");
  EXPECT_TRUE(withRules->Enabled);
}

class ScalingSetTest : public testing::ScalingCommandFixture {
 protected:
  // Puts the command words in front, so the cases list only their flags.
  testing::CommandRun set(std::vector<std::string> more) {
    std::vector<std::string> args{"runner", "autoscaling", "set"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  // Checks the full order of calls, so it fits only runs without an SSH key lookup, after `calls`
  // was cleared. The returned reference points into `calls` and must not be used after the next
  // run or clear.
  const ScalingPolicyRequest& sent() {
    EXPECT_EQ(scaling->ops(), (std::vector<std::string>{"Get", "Put"}));
    return scaling->calls.back().request;
  }
};

// Only one case here passes `--yes`, yet the others report their flag error and not the missing
// confirmation. The flags are therefore checked first.
TEST_F(ScalingSetTest, FlagRefusalsComeBeforeTheQuestionAndAnyRequest) {
  const std::string ruleSyntax =
      "--rule must be free:K:MINUTES with K 0 to 20 free job slots, or cpu:OUT:MINUTES:IN or memory:OUT:MINUTES:IN "
      "with OUT 1 to 100 and IN lower than OUT; MINUTES is 2 to 60, for example free:0:3 or cpu:80:5:30";
  (*inv.Env)["EMPTY"] = "";
  (*inv.Env)["SHORT"] = "ghp_short";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The order of the checks shows in some cases. With `--max 30 --step 9` the maximum is reported.
  // Four rules that are all unreadable give the error about their number, not about the syntax.
  // `free` and `free_job_slots` count as the same metric. The last case has valid flags and so
  // gets as far as the question of confirmation.
  const Case cases[] = {
      {{"--id", "7"}, "at least one setting flag is required"},
      {{"--id", "7", "--yes"}, "at least one setting flag is required"},
      {{"--max", "3"}, "exactly one valid --id or --name is required"},
      {{"--id", "7", "--max", "0"}, "--max must be 1 to 20"},
      {{"--id", "7", "--max", "21"}, "--max must be 1 to 20"},
      {{"--id", "7", "--max", "30", "--step", "9"}, "--max must be 1 to 20"},
      {{"--id", "7", "--step", "6"}, "--step must be 1 to 5"},
      {{"--id", "7", "--scale-in-window", "0"}, "--scale-in-window must be 1 to 120"},
      {{"--id", "7", "--stabilization", "61"}, "--stabilization must be 0 to 60"},
      {{"--id", "7", "--preset", "eager", "--rule", "free:0:3"}, "--preset and --rule are mutually exclusive"},
      {{"--id", "7", "--preset", "fast"}, "--preset must be eager, balanced or conservative"},
      {{"--id", "7", "--rule", "a", "--rule", "b", "--rule", "c", "--rule", "d"}, "at most 3 --rule flags are allowed"},
      {{"--id", "7", "--rule", "cpu:80:1:30"}, ruleSyntax},
      {{"--id", "7", "--rule", "free:0:3", "--rule", "free_job_slots:1:5"}, "each --rule metric may appear only once"},
      {{"--id", "7", "--hetzner-token-env", "NOPE"}, "Hetzner token environment variable is missing"},
      {{"--id", "7", "--provider-token-env", "EMPTY"}, "provider token is invalid"},
      {{"--id", "7", "--runner-token-env", "1X"}, "runner token environment variable is invalid"},
      {{"--id", "7", "--provider", "aws"}, "--provider must be hetzner or digitalocean"},
      {{"--id", "7", "--executor", "podman"}, "--executor must be docker, dind or shell"},
      {{"--id", "7", "--concurrency", "0"}, "--concurrency must be 1 to 100"},
      {{"--id", "7", "--concurrency", "101"}, "--concurrency must be 1 to 100"},
      {{"--id", "7", "--location", " fsn1"}, "--location must be non-empty single-line text"},
      {{"--id", "7", "--label", "a\nb"}, "--label values must be single-line text"},
      {{"--id", "7", "--github-repository", "r"},
       "--github-repository and --github-runner-group need --github-owner, as the three replace the stored scope"},
      {{"--id", "7", "--github-owner", "-acme"}, "--github-owner must be a GitHub user or organization name"},
      {{"--id", "7", "--github-owner", "acme", "--github-repository", "app", "--github-runner-group", "gpu"},
       "--github-runner-group is only for organization runners, without --github-repository"},
      {{"--id", "7", "--github-token-env", "SHORT"}, "GitHub token is invalid; use a fine-grained personal access token"},
      {{"--id", "7", "--max", "3"}, "--yes is required to confirm this paid resource operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expectError(set(c.args), usage(c.message));
  }
  // Holds for all runs above together: no refusal has read the runner list or sent a policy
  // request.
  EXPECT_EQ(anchors->managedReads, 0);
  EXPECT_TRUE(scaling->calls.empty());
}

TEST_F(ScalingSetTest, ANewManagedPolicyIsSentWithTheDefaults) {
  // This exit status and code mark the policy as absent, so the command goes on to create one.
  scaling->get.fail(scalingError(5, "SCALING_POLICY_NOT_FOUND"));
  scaling->put.push(testing::samplePolicy("7"));
  auto r = set({"--id", "7", "--max", "3", "--yes"});
  EXPECT_EQ(r.exit, 0) << r.out;
  const ScalingPolicyRequest& q = sent();
  EXPECT_TRUE(q.Enabled);
  EXPECT_EQ(q.MaxBurstRunners, 3);
  EXPECT_EQ(q.Preset, "BALANCED");
  // A managed runner without burst flags sends neither part; its burst runners copy the runner.
  EXPECT_FALSE(q.Burst);
  EXPECT_FALSE(q.Template);
  EXPECT_EQ(testing::envelope(r)["data"]["paid_resource_effect"], "create");
}

// Whether `--max` is needed depends on the stored policy, so the flag check alone can't decide it.
// The run must reach Get and stop before Put.
TEST_F(ScalingSetTest, TheMaximumOfANewPolicyIsCheckedAfterTheRead) {
  scaling->get.fail(scalingError(5, "SCALING_POLICY_NOT_FOUND"));
  expectError(set({"--id", "7", "--step", "2", "--yes"}), usage("--max is required for a new policy"));
  EXPECT_EQ(scaling->ops(), std::vector<std::string>{"Get"});

  scaling->calls.clear();
  // Replacing the script drops the earlier failure, which would otherwise still answer. The new
  // one isn't the not-found error, so the command must report it and not create a policy.
  scaling->get = {};
  scaling->get.fail(scalingError(4));
  auto r = set({"--id", "7", "--max", "2", "--yes"});
  EXPECT_EQ(testing::envelope(r)["error"]["code"], "SUBSCRIPTION_REQUIRED");
}

// The stored policy has both a preset and a rule. The request carries the rule and the new maximum
// 5 but no preset, the same as in the merge test.
TEST_F(ScalingSetTest, AStoredPolicyKeepsWhatNoFlagChanges) {
  ScalingPolicy stored = testing::samplePolicy("7");
  stored.Rules = {{"CPU", std::nullopt, 80, 30, 5}};
  scaling->get.push(stored);
  scaling->put.push(stored);
  EXPECT_EQ(set({"--id", "7", "--max", "5", "--yes"}).exit, 0);
  const ScalingPolicyRequest& q = sent();
  EXPECT_EQ(q.MaxBurstRunners, 5);
  EXPECT_FALSE(q.Preset);
  EXPECT_EQ(q.Rules.size(), 1u);
}

TEST_F(ScalingSetTest, ManagedAnchorsTakeOnlyTheBurstFlags) {
  scaling->get.fail(scalingError(5, "SCALING_POLICY_NOT_FOUND"));
  (*inv.Env)["DO_TOKEN"] = "do-secret-value";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Runner 7 is at Hetzner, and that provider counts when no `--provider` is given. This is why a
  // lone `--ssh-key` is refused, and why DigitalOcean asks for its own product, location and
  // token.
  const Case cases[] = {
      {{"--executor", "docker", "--label", "x"},
       "--executor, --label are only for external runners; burst runners of runner 7 copy it, apart from their "
       "provider, product, location, token and SSH keys"},
      {{"--ssh-key", "4"},
       "--ssh-key are only for burst runners on another provider than the runner's Hetzner; on it they copy the "
       "runner"},
      {{"--provider", "digitalocean"},
       "burst runners on DigitalOcean need --product-id, --location, --provider-token-env"},
      {{"--provider", "hetzner", "--digitalocean-connection", "9"},
       "--digitalocean-connection is only for burst runners on DigitalOcean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"--id", "7", "--max", "2", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectError(set(args), usage(c.message));
  }
  // The refusals here depend on the runner and its policy, so a Get may have happened. Only a Put
  // would be wrong.
  const std::vector<std::string> ops = scaling->ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Put"), 0);

  scaling->calls.clear();
  scaling->put.push(testing::samplePolicy("7"));
  // Naming the runner's own provider is allowed without further flags. The burst part then holds
  // the provider and an empty product id.
  EXPECT_EQ(set({"--id", "7", "--max", "2", "--yes", "--provider", "hetzner"}).exit, 0);
  ASSERT_TRUE(sent().Burst);
  EXPECT_EQ(sent().Burst->Provider, "hetzner");
  EXPECT_TRUE(sent().Burst->ProductID.empty());

  scaling->calls.clear();
  // The key 12 is given twice and must arrive twice, since duplicates are kept. It is a number, so
  // it needs no lookup, which `sent()` confirms by expecting only Get and Put.
  auto r = set({"--id", "7", "--max", "2", "--yes", "--provider", "digitalocean", "--product-id", "s-2", "--location",
                "fra1", "--provider-token-env", "DO_TOKEN", "--ssh-key", "12", "--ssh-key", "12"});
  EXPECT_EQ(r.exit, 0) << r.out;
  const BurstProviderRequest& b = *sent().Burst;
  EXPECT_EQ(b.Provider, "digitalocean");
  EXPECT_EQ(b.ProductID, "s-2");
  EXPECT_EQ(b.Location, "fra1");
  EXPECT_EQ(b.ProviderAuthToken, "do-secret-value");
  EXPECT_EQ(b.SSHKeyIDs, (std::vector<std::string>{"12", "12"}));
  // The token has to be in the request but must not appear on either output stream.
  EXPECT_EQ(r.out.find("do-secret-value"), std::string::npos);
  EXPECT_EQ(r.err.find("do-secret-value"), std::string::npos);
}

// An external runner has nothing the burst runners could copy, so a new policy needs a full
// template.
TEST_F(ScalingSetTest, ANewExternalTemplateNeedsItsSettings) {
  scaling->get.fail(scalingError(5, "SCALING_POLICY_NOT_FOUND"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The message lists just the flags still missing. DigitalOcean swaps the Hetzner token flag for
  // the provider token flag, and a saved Hetzner token, given by id, removes the need for either.
  // Flags that don't fit the platform or provider are reported before the missing ones.
  const Case cases[] = {
      {{},
       "a new policy of an external runner needs its burst runner settings: --product-id, --location, "
       "--gitlab-host, --executor, --concurrency, --runner-token-env, --hetzner-token-env"},
      {{"--provider", "digitalocean"},
       "a new policy of an external runner needs its burst runner settings: --product-id, --location, "
       "--gitlab-host, --executor, --concurrency, --runner-token-env, --provider-token-env"},
      {{"--hetzner-token", "5"},
       "a new policy of an external runner needs its burst runner settings: --product-id, --location, "
       "--gitlab-host, --executor, --concurrency, --runner-token-env"},
      {{"--github-owner", "o"}, "--github-owner are only for GitHub runners"},
      {{"--provider", "digitalocean", "--hetzner-token", "5"}, "--hetzner-token is only for burst runners on Hetzner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"--id", "8", "--max", "2", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectError(set(args), usage(c.message));
  }
}

TEST_F(ScalingSetTest, TheTemplatePlatformDecidesWhichFlagsApply) {
  // Replaces the runner from the fixture: 8 is now a GitHub runner, and 9 has a platform the
  // command can't set up.
  anchors->external = {testing::externalRunner("8", "gh", "GITHUB"), testing::externalRunner("9", "odd", "BITBUCKET")};
  scaling->get.fail(scalingError(5, "SCALING_POLICY_NOT_FOUND"));
  expectError(set({"--id", "8", "--max", "2", "--yes", "--executor", "shell"}),
              usage("--executor cannot be used for GitHub runners"));
  expectError(set({"--id", "9", "--max", "2", "--yes"}),
              usage("this CLI cannot set the burst runners of BITBUCKET runners; update it"));
  (*inv.Env)["GH"] = "github_pat_" + std::string(30, 'Z');
  // Complete for a GitHub runner except for the concurrency, so the flags added by each call
  // decide which error comes.
  const std::vector<std::string> github{"--id",          "8",    "--max",      "2",     "--yes",
                                        "--product-id",  "cx22", "--location", "fsn1",  "--hetzner-token",
                                        "5",             "--github-owner",     "acme",  "--github-token-env",
                                        "GH"};
  auto withGitHub = [&](std::vector<std::string> more) {
    std::vector<std::string> args = github;
    args.insert(args.end(), more.begin(), more.end());
    return set(args);
  };
  // 33 passes the general limit of 100 in the flag check. The limit of 32 applies only once the
  // runner is known to be on GitHub.
  expectError(withGitHub({"--concurrency", "33"}), usage("GitHub runners need a --concurrency from 1 to 32"));
  // The valid concurrency is there so that the run gets as far as the label check.
  expectError(withGitHub({"--concurrency", "2", "--label", "a,b"}),
              usage("GitHub runner labels have at most 256 characters and no commas"));
}

TEST_F(ScalingSetTest, AStoredTemplateIsCopiedAndChangedByTheFlags) {
  (*inv.Env)["RUNNER_TOKEN"] = "glrt-secret";
  // The template names no provider, which stands for Hetzner, so `--provider digitalocean` is a
  // change of provider.
  ScalingPolicy stored = testing::samplePolicy("8", "EXTERNAL");
  BurstTemplate t;
  t.ProductID = "cx22";
  t.Location = "fsn1";
  t.GitlabHost = "https://gitlab.example";
  t.Executor = "DOCKER";
  t.Concurrency = 2;
  t.SSHKeyIDs = {"1"};
  t.Labels = {"a", "b"};
  t.CacheID = "44";
  stored.Template = t;
  scaling->get.push(stored);
  scaling->put.push(stored);

  // A Hetzner credential is of no use at another provider, so the change is refused without a new
  // one.
  expectError(set({"--id", "8", "--yes", "--provider", "digitalocean"}),
              usage("changing the provider of the burst runners needs the new provider's token: --provider-token-env"));

  // The refused run had to read the stored policy, and that Get would upset the order that
  // `sent()` expects.
  scaling->calls.clear();
  // The saved connection 9 takes the place of the provider token that was missing above. An empty
  // `--label` and `--no-cache` clear stored values, and `Dind` is sent in capitals.
  auto r = set({"--id", "8", "--yes", "--provider", "digitalocean", "--digitalocean-connection", "9", "--executor",
                "Dind", "--label", "", "--runner-token-env", "RUNNER_TOKEN", "--no-cache"});
  EXPECT_EQ(r.exit, 0) << r.out;
  const BurstTemplateRequest& q = *sent().Template;
  EXPECT_EQ(q.Provider, "digitalocean");
  EXPECT_EQ(q.DigitalOceanConnectionID, "9");
  // No flag touches the product, host, concurrency or SSH keys, so they come from the stored
  // template, even though the provider has changed.
  EXPECT_EQ(q.ProductID, "cx22");
  EXPECT_EQ(q.GitlabHost, "https://gitlab.example");
  EXPECT_EQ(q.Executor, "DIND");
  EXPECT_EQ(q.Concurrency, 2);
  EXPECT_EQ(q.SSHKeyIDs, (std::vector<std::string>{"1"}));
  // A cleared list is sent as empty. An unset one would be written as null, which is a different
  // message to the service.
  EXPECT_EQ(q.Labels, std::vector<std::string>{});
  EXPECT_EQ(q.CacheID, "");
  EXPECT_EQ(q.RunnerToken, "glrt-secret");
  EXPECT_EQ(r.out.find("glrt-secret"), std::string::npos);
}

TEST_F(ScalingSetTest, ASendToNameIsLookedUpAndAnIdIsTakenAsGiven) {
  auto connections = std::make_shared<ListedConnections>();
  metrics::MetricsConnection prod;
  prod.ID = "31";
  prod.Name = "prod";
  connections->connections = {prod};
  inv.MetricsConnections = connections;
  ScalingPolicy stored = testing::samplePolicy("8", "EXTERNAL");
  // An empty template is enough: since one is stored, the command doesn't ask for the settings
  // that a new policy needs.
  stored.Template = BurstTemplate{};
  scaling->get.push(stored);
  scaling->put.push(stored);
  struct Case {
    const char* value;
    const char* id;  // null: the name is not found
    // The number of times the connections may be listed in this run.
    int lists;
  };
  // `PROD` finds `prod`, as case is ignored, and gives id 31. `77` is a number and goes into the
  // request without a listing, although no listed connection has that id. `staging` is looked up
  // once and not found.
  const Case cases[] = {{"PROD", "31", 1}, {"77", "77", 0}, {"staging", nullptr, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    scaling->calls.clear();
    connections->lists = 0;
    auto r = set({"--id", "8", "--yes", "--send-to", c.value});
    EXPECT_EQ(connections->lists, c.lists);
    if (c.id == nullptr) {
      EXPECT_EQ(r.exit, 5) << r.out;
      // The lookup comes after the read of the policy and before Put, so an unknown name changes
      // nothing.
      EXPECT_EQ(scaling->ops(), std::vector<std::string>{"Get"});
      continue;
    }
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(sent().Template->MetricsConnectionID, c.id);
  }
}

TEST_F(ScalingSetTest, SSHKeyNamesAreLookedUpOnceThroughTheStoredCredential) {
  ScalingPolicy stored = testing::samplePolicy("8", "EXTERNAL");
  stored.Template = BurstTemplate{};
  scaling->get.push(stored);
  scaling->put.push(stored);
  // Two keys share the name `twin` to make it ambiguous. `Deploy2` differs from `deploy` by more
  // than case and must not count as a second match for it.
  scaling->keys.push({{12, "deploy"}, {13, "ops"}, {14, "twin"}, {15, "twin"}, {16, "Deploy2"}});

  // `ops` becomes 13, `12` stays, and `deploy` becomes 12. The order of the flags and the
  // duplicate are kept, and the two names share one SSHKeys request.
  EXPECT_EQ(set({"--id", "8", "--yes", "--ssh-key", "ops", "--ssh-key", "12", "--ssh-key", "deploy"}).exit, 0);
  EXPECT_EQ(scaling->ops(), (std::vector<std::string>{"Get", "SSHKeys", "Put"}));
  // Reads the last call directly, because `sent()` would reject the SSHKeys call in between.
  EXPECT_EQ(scaling->calls.back().request.Template->SSHKeyIDs, (std::vector<std::string>{"13", "12", "12"}));

  scaling->calls.clear();
  // Empty values clear the stored list. There is no name to resolve, so the keys are not
  // requested.
  EXPECT_EQ(set({"--id", "8", "--yes", "--ssh-key", "", "--ssh-key", ""}).exit, 0);
  EXPECT_EQ(scaling->ops(), (std::vector<std::string>{"Get", "Put"}));
  EXPECT_EQ(scaling->calls.back().request.Template->SSHKeyIDs, std::vector<std::string>{});

  // Keys 14 and 15 both match, so the command refuses and asks for an id instead of picking one.
  expectError(set({"--id", "8", "--yes", "--ssh-key", "twin"}),
              {6, "conflict", "AMBIGUOUS", "several SSH keys are named twin; use the id"});
  expectError(
      set({"--id", "8", "--yes", "--ssh-key", "012"}),
      {5, "not_found", "SSH_KEY_NOT_FOUND", "the Hetzner project has no SSH key named 012; use its id or name"});

  // Clears the script so that the key list above no longer answers. A failed listing must end the
  // run with its own error and not be reported as an unknown key.
  scaling->keys = {};
  scaling->keys.fail(scalingError(4));
  auto r = set({"--id", "8", "--yes", "--ssh-key", "ops"});
  EXPECT_EQ(testing::envelope(r)["error"]["code"], "SUBSCRIPTION_REQUIRED");
}

}  // namespace
}  // namespace vantrel::commands::autoscaling
