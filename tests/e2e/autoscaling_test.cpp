// The autoscaling commands as a user meets them: the built binary against a scripted service on
// a loopback port, a token in the environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/external_runner_sample.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/runner_sample.h"
#include "support/scaling_policy_sample.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// A distinctive value, so that finding it anywhere in the output proves a leak.
constexpr const char* kSecret = "hz-Secret-0123456789";

class AutoscalingE2E : public ::testing::Test {
 protected:
  AutoscalingE2E() {
    auto r = vantrel({"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  // Every run has both the service token and the provider token in its environment; a command uses
  // the second only when --hetzner-token-env names HZ_TOKEN.
  RunResult vantrel(std::vector<std::string> args) {
    RunOptions options;
    options.home = home.path().string();
    options.env = {{"VANTREL_TOKEN", "pat-0123456789abcdef"}, {"HZ_TOKEN", kSecret}};
    return runVantrel(args, options);
  }
  // A managed runner 7 "build" and an external runner 8 "edge".
  void anchors() {
    // Both lists are scripted because an id or name alone does not tell which kind of runner is
    // meant. The list that contains it decides between the /rest/runner and /rest/external-runner
    // paths.
    svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
    svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("8", "edge") + "]");
  }

  FakeService svc;
  TempDir home;
};

// Runs the same read three times, scripting the answers afresh in each pass, and checks that only
// the presentation differs.
TEST_F(AutoscalingE2E, GetInEveryMode) {
  for (const char* mode : {"json", "jsonl", "human"}) {
    SCOPED_TRACE(mode);
    anchors();
    svc.on("GET", "/rest/runner/7/scaling-policy").json(scalingPolicySample("7", "MANAGED"));
    auto r = vantrel({"runner", "autoscaling", "get", "--name", "build", "--output", mode});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Copied into a string so that == compares the text; on the raw pointer it would compare
    // addresses.
    const std::string m = mode;
    if (m == "human") {
      EXPECT_NE(r.out.find("CPU: add when at or above 80% for 5 min, remove when it would stay below 30%"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("3 of 4 job slots busy, 1 free"), std::string::npos) << r.out;
      continue;
    }
    // Both JSON modes must print exactly one line, which also lets the whole output be parsed as
    // one value.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    json line = json::parse(r.out);
    // In json mode the result sits under "data" in the envelope; in jsonl mode the line is the
    // result itself.
    json data = m == "json" ? line["data"] : line;
    EXPECT_EQ(data["scalingPolicy"]["anchor"]["kind"], "MANAGED");
    EXPECT_EQ(data["scalingPolicy"]["rules"][0]["scaleOutThreshold"], 80);
    EXPECT_EQ(data["origin"], svc.url());
  }
}

// Id 8 is only in the external list, so every request has to go to the external-runner path.
TEST_F(AutoscalingE2E, EnableAndEventsOfAnExternalAnchor) {
  anchors();
  svc.on("POST", "/rest/external-runner/8/scaling-policy/enable").json(scalingPolicySample("8", "EXTERNAL"));
  auto enabled = vantrel({"runner", "autoscaling", "enable", "--id", "8", "--yes", "--json"});
  ASSERT_EQ(enabled.exit, 0) << enabled.out;
  // Enabling can add paid runners, and the result has to say so.
  EXPECT_EQ(envelope(enabled)["data"]["paid_resource_effect"], "create");
  EXPECT_EQ(svc.requests("POST", "/rest/external-runner/8/scaling-policy/enable").size(), 1u);

  anchors();
  svc.on("GET", "/rest/external-runner/8/scaling-policy/events")
      .json(R"({"events":[{"at":"2026-01-02T03:04:05Z","type":"SCALE_OUT","runnerId":"31","message":"added"}]})");
  auto events = vantrel({"runner", "autoscaling", "events", "--id", "8", "--limit", "5", "--output", "jsonl"});
  ASSERT_EQ(events.exit, 0) << events.out;
  // Parsing the whole output works because there is a single event. In jsonl mode the line is the
  // event, with no envelope around it.
  EXPECT_EQ(json::parse(events.out)["type"], "SCALE_OUT");
  // The limit is passed on to the service as a query, not only applied to its answer.
  EXPECT_EQ(svc.requests("GET", "/rest/external-runner/8/scaling-policy/events").back().query, "limit=5");
}

TEST_F(AutoscalingE2E, ErrorRowsThatMatter) {
  // `status` and `body` are what the service answers; `exit` and `code` are what the binary must
  // make of it.
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    int status;
    std::string body;
    int exit;
    const char* code;
  };
  // The same 403 means SUBSCRIPTION_REQUIRED for get but FORBIDDEN for disable. A delete answered
  // 200 instead of 204 is incompatible, and so is an enable for runner 7 answered with the policy
  // of runner 8. A 503 to enable leaves open whether the change took place, hence UNKNOWN_OUTCOME.
  const Case cases[] = {
      {{"get", "--id", "7"}, "GET", "/rest/runner/7/scaling-policy", 403, "{}", 4, "SUBSCRIPTION_REQUIRED"},
      {{"disable", "--id", "7", "--yes"}, "POST", "/rest/runner/7/scaling-policy/disable", 403, "{}", 4, "FORBIDDEN"},
      {{"get", "--id", "7"},
       "GET",
       "/rest/runner/7/scaling-policy",
       404,
       R"({"code":"SCALING_POLICY_NOT_FOUND"})",
       5,
       "SCALING_POLICY_NOT_FOUND"},
      {{"delete", "--id", "7", "--yes", "--confirm", "7"},
       "DELETE",
       "/rest/runner/7/scaling-policy",
       200,
       "{}",
       13,
       "INCOMPATIBLE_RESPONSE"},
      {{"enable", "--id", "7", "--yes"},
       "POST",
       "/rest/runner/7/scaling-policy/enable",
       503,
       "{}",
       10,
       "UNKNOWN_OUTCOME"},
      {{"enable", "--id", "7", "--yes"},
       "POST",
       "/rest/runner/7/scaling-policy/enable",
       200,
       scalingPolicySample("8", "MANAGED"),
       13,
       "INCOMPATIBLE_RESPONSE"},
  };
  // All rows share one service, so its request log grows. Two rows post to enable, one answered
  // 503 and one 200, so the count after the loop is 2; a retry after the 503 would make it 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    anchors();
    svc.on(c.method, c.path).status(c.status).json(c.body);
    std::vector<std::string> args{"runner", "autoscaling"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = vantrel(args);
    EXPECT_EQ(r.exit, c.exit) << r.out;
    EXPECT_EQ(envelope(r)["error"]["code"], c.code) << r.out;
  }
  // A mutation is sent exactly once, also when its outcome is unknown.
  EXPECT_EQ(svc.requests("POST", "/rest/runner/7/scaling-policy/enable").size(), 2u);

  // The counterpart to the failing delete row: 204 is the accepted answer. The runner is picked by
  // name, but --confirm still takes its id, 7.
  anchors();
  svc.on("DELETE", "/rest/runner/7/scaling-policy").status(204);
  auto deleted = vantrel({"runner", "autoscaling", "delete", "--name", "build", "--yes", "--confirm", "7", "--json"});
  ASSERT_EQ(deleted.exit, 0) << deleted.out;
  EXPECT_EQ(envelope(deleted)["data"]["deleted"], true);
}

// The provider token must reach the service in the request body and appear nowhere in what the
// user sees, whether the call fails or succeeds and in each output mode.
TEST_F(AutoscalingE2E, SetSendsTheTokenOnlyToTheService) {
  anchors();
  // The policy is read first because the PUT also sends values the command line does not give.
  svc.on("GET", "/rest/external-runner/8/scaling-policy")
      .json(scalingPolicySample("8", "EXTERNAL", burstTemplateSample()));
  // The scripted error repeats the token in its detail, the case in which passing the service's
  // text through would leak it.
  svc.on("PUT", "/rest/external-runner/8/scaling-policy")
      .status(400)
      .json(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":"token )" + std::string(kSecret) +
            R"( lacks a scope"})");
  // The option takes the name of a variable, so the token itself is not on the command line.
  auto failed = vantrel({"runner", "autoscaling", "set", "--id", "8", "--yes", "--max", "4", "--hetzner-token-env",
                         "HZ_TOKEN", "--json"});
  EXPECT_EQ(failed.exit, 7) << failed.out;
  json e = envelope(failed);
  EXPECT_EQ(e["error"]["code"], "PROVIDER_API_ERROR");
  // Only the token is replaced; the rest of the detail stays readable.
  EXPECT_EQ(e["error"]["details"]["detail"], "token [redacted] lacks a scope");
  EXPECT_EQ(failed.out.find(kSecret), std::string::npos);
  EXPECT_EQ(failed.err.find(kSecret), std::string::npos);

  const auto puts = svc.requests("PUT", "/rest/external-runner/8/scaling-policy");
  ASSERT_EQ(puts.size(), 1u);
  json body = json::parse(puts[0].body);
  // The maximum comes from --max and the token from the variable. The product and SSH key ids were
  // not given as options, so they must be carried over from the policy that was read.
  EXPECT_EQ(body["maxBurstRunners"], 4);
  EXPECT_EQ(body["template"]["hetznerAuthToken"], kSecret);
  EXPECT_EQ(body["template"]["productId"], "cx22");
  EXPECT_EQ(body["template"]["sshKeyIds"], json::array({"5"}));
  EXPECT_FALSE(body.contains("preset"));

  // These answers serve the first pass of the loop, json; the later passes script their own.
  anchors();
  svc.on("GET", "/rest/external-runner/8/scaling-policy")
      .json(scalingPolicySample("8", "EXTERNAL", burstTemplateSample()));
  svc.on("PUT", "/rest/external-runner/8/scaling-policy")
      .json(scalingPolicySample("8", "EXTERNAL", burstTemplateSample()));
  for (const char* mode : {"json", "jsonl", "human"}) {
    SCOPED_TRACE(mode);
    if (std::string(mode) != "json") {
      anchors();
      svc.on("GET", "/rest/external-runner/8/scaling-policy")
          .json(scalingPolicySample("8", "EXTERNAL", burstTemplateSample()));
      svc.on("PUT", "/rest/external-runner/8/scaling-policy")
          .json(scalingPolicySample("8", "EXTERNAL", burstTemplateSample()));
    }
    auto r = vantrel({"runner", "autoscaling", "set", "--id", "8", "--yes", "--preset", "eager", "--hetzner-token-env",
                      "HZ_TOKEN", "--output", mode});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(kSecret), std::string::npos);
    EXPECT_EQ(r.err.find(kSecret), std::string::npos);
  }
  // back() is the latest PUT, from the human pass. The option's "eager" has to be sent in upper
  // case.
  EXPECT_EQ(json::parse(svc.requests("PUT", "/rest/external-runner/8/scaling-policy").back().body)["preset"], "EAGER");
}

}  // namespace
}  // namespace vantrel::testing
