/*
 * Checks how policy JSON becomes a record, how that record is printed, and how a request is
 * written. The decoding tests start from one valid document, change it and send it through the
 * `decode` helper, which returns nothing when the record is refused. The decoder also gets the
 * anchor that was asked for and compares the record with it. Requests have two text forms that
 * must stay apart: the JSON body carries the tokens, while `describe` masks them.
 */
#include "commands/autoscaling/scaling_records.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/json.h"

namespace vantrel::commands::autoscaling {
namespace {

// Matches the anchor in `policy()`, id 7 and kind EXTERNAL. A record that names another runner or
// kind must be refused, even if it is well formed otherwise.
const ScalingAnchorRef kExternal{.RunnerID = "7", .External = true, .Platform = "", .Provider = ""};

// Returns a new value on each call, so a test can edit it freely. Keys without a value are present
// as null on purpose: for `jobLimit`, `preset` and `capacity` null is accepted, but a missing key
// is refused.
json::Value policy() {
  return json::Value::parse(R"({"policyId":"11",
    "anchor":{"runnerId":"7","kind":"EXTERNAL","name":"edge","jobLimit":null},
    "enabled":true,"maxBurstRunners":3,"stepSize":1,"preset":null,
    "rules":[{"metric":"FREE_JOB_SLOTS","maxFreeSlots":1,"durationMinutes":5}],
    "scaleInWindowMinutes":10,"stabilizationMinutes":5,
    "template":{"productId":"p","location":"fsn1","gitlabHost":"","executor":"docker","concurrency":2,
                "sshKeyIds":[],"labels":["gpu"],"cacheId":null,"metricsConnectionId":null,
                "hetznerAuthTokenSet":true,"runnerTokenSet":false},
    "status":{"burstRunners":0,"booting":0,"draining":0,"lastDecision":null,"lastReason":null,
              "lastDecisionAt":null,"consecutiveFailures":0,"backoffUntil":null,"disabledReason":null,
              "cleanupBlocked":0,"runners":[],"capacity":null}})");
}

// The edited value goes through text because the decoder reads the root of a parsed document. The
// result is empty both when the parse fails and when the decoder refuses the record.
std::optional<ScalingPolicy> decode(const json::Value& v, const ScalingAnchorRef& anchor = kExternal) {
  auto doc = json::Document::parse(json::encode(v));
  if (!doc) return std::nullopt;
  return decodeScalingPolicy(doc->root(), anchor);
}

// The comparison is on the exact text, so a changed key order fails too. The output equals the
// input but for one addition: the template names no platform, and GITLAB is printed for it.
TEST(DecodeScalingPolicyTest, PrintsTheRecordInItsOrder) {
  auto p = decode(policy());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(json::encode(toJson(*p)),
            R"({"policyId":"11","anchor":{"runnerId":"7","kind":"EXTERNAL","name":"edge","jobLimit":null},)"
            R"("enabled":true,"maxBurstRunners":3,"stepSize":1,"preset":null,)"
            R"("rules":[{"metric":"FREE_JOB_SLOTS","maxFreeSlots":1,"durationMinutes":5}],)"
            R"("scaleInWindowMinutes":10,"stabilizationMinutes":5,)"
            R"("template":{"productId":"p","location":"fsn1","gitlabHost":"","executor":"docker","concurrency":2,)"
            R"("sshKeyIds":[],"labels":["gpu"],"cacheId":null,"metricsConnectionId":null,)"
            R"("hetznerAuthTokenSet":true,"runnerTokenSet":false,"platform":"GITLAB"},)"
            R"("status":{"burstRunners":0,"booting":0,"draining":0,"lastDecision":null,"lastReason":null,)"
            R"("lastDecisionAt":null,"consecutiveFailures":0,"backoffUntil":null,"disabledReason":null,)"
            R"("cleanupBlocked":0,"runners":[],"capacity":null}})");
}

// Each case applies one change to a new valid policy, and `ok` tells whether the result must still
// decode. The table thus marks the line between faults that refuse the whole record and oddities
// that are tolerated.
TEST(DecodeScalingPolicyTest, OrderedChecks) {
  using Change = std::function<void(json::Value&)>;
  struct Case {
    const char* name;
    Change change;
    bool ok;
  };
  // The inner lambda captures by copy because it is called long after `key` and `v` have gone out
  // of scope.
  auto tmpl = [](const char* key, json::Value v) { return [=](json::Value& p) { p["template"][key] = v; }; };
  // A valid GitHub part: `repository` may be null, but the key is there.
  const json::Value github = {{"owner", "acme"}, {"repository", nullptr}, {"runnerGroup", "ci"}, {"tokenSet", true}};
  const Case cases[] = {
      {"another runner", [](json::Value& p) { p["anchor"]["runnerId"] = "8"; }, false},
      {"another kind", [](json::Value& p) { p["anchor"]["kind"] = "MANAGED"; }, false},
      {"id with a blank", [](json::Value& p) { p["anchor"]["runnerId"] = "7 "; }, false},
      {"jobLimit missing", [](json::Value& p) { p["anchor"].erase("jobLimit"); }, false},
      {"jobLimit set", [](json::Value& p) { p["anchor"]["jobLimit"] = 4; }, true},
      {"preset word", [](json::Value& p) { p["preset"] = "BALANCED"; }, true},
      {"preset lower case", [](json::Value& p) { p["preset"] = "balanced"; }, false},
      {"preset missing", [](json::Value& p) { p.erase("preset"); }, false},
      {"policy id 0", [](json::Value& p) { p["policyId"] = "0"; }, false},
      {"status without capacity", [](json::Value& p) { p["status"].erase("capacity"); }, false},
      {"capacity without free",
       [](json::Value& p) {
         // Capacity may be null, as in the base document, but once it is an object a missing
         // `free` refuses the record.
         p["status"]["capacity"] = {{"slots", 1}, {"busy", 1}};
       },
       false},
      {"template absent", [](json::Value& p) { p.erase("template"); }, true},
      {"template null", [](json::Value& p) { p["template"] = nullptr; }, true},
      {"template without executor", [](json::Value& p) { p["template"].erase("executor"); }, false},
      {"template platform null", tmpl("platform", nullptr), false},
      {"template provider hetzner", tmpl("provider", "hetzner"), true},
      {"template provider digitalocean", tmpl("provider", "digitalocean"), true},
      {"template provider in capitals", tmpl("provider", "Hetzner"), false},
      {"template provider null", tmpl("provider", nullptr), false},
      {"template bad saved connection", tmpl("digitalOceanConnectionId", "x1"), true},
      {"template cache id 01", tmpl("cacheId", "01"), false},
      {"GitHub template without github", tmpl("platform", "GITHUB"), false},
      {"GitHub template",
       [&](json::Value& p) {
         // The `github` part is read only for the GITHUB platform. There it is required, while the
         // GitLab case further down puts the number 5 in its place and still decodes.
         p["template"]["platform"] = "GITHUB";
         p["template"]["github"] = github;
       },
       true},
      {"GitHub template without tokenSet",
       [&](json::Value& p) {
         p["template"]["platform"] = "GITHUB";
         p["template"]["github"] = {{"owner", "acme"}, {"repository", nullptr}, {"runnerGroup", nullptr}};
       },
       false},
      {"GitLab template with github", tmpl("github", 5), true},
      {"CPU rule without scaleIn",
       [](json::Value& p) {
         // A CPU rule needs both thresholds; this one has only the one for scaling out.
         p["rules"] = json::Value::array({{{"metric", "CPU"}, {"scaleOutThreshold", 80}, {"durationMinutes", 5}}});
       },
       false},
      {"unknown metric word",
       [](json::Value& p) {
         // A metric the decoder doesn't know passes without any threshold, so a new metric word
         // doesn't make the policy unreadable. The form of the word still counts, as the lower
         // case `cpu` in the next case shows.
         p["rules"] = json::Value::array({{{"metric", "GPU"}, {"durationMinutes", 5}}});
       },
       true},
      {"rule metric lower case",
       [](json::Value& p) {
         p["rules"] = json::Value::array({{{"metric", "cpu"}, {"durationMinutes", 5}}});
       },
       false},
      {"burst runner phase null",
       [](json::Value& p) {
         // A single bad entry in the runner list refuses the whole policy; it is not dropped from
         // the list.
         p["status"]["runners"] = json::Value::array({{{"runnerId", "90"},
                                                       {"state", nullptr},
                                                       {"phase", nullptr},
                                                       {"created", "2026-01-02T03:04:05Z"},
                                                       {"readyAt", nullptr},
                                                       {"cleanupBlocked", nullptr}}});
       },
       false},
      {"burst provider",
       [](json::Value& p) {
         // The base document has no `burst` key, so this case shows that the part is optional and
         // accepted when complete.
         p["burst"] = {
             {"provider", "hetzner"}, {"productId", "p"}, {"location", "l"}, {"sshKeyIds", json::Value::array()}};
       },
       true},
  };
  // Every round starts from a new `policy()`, so changes don't add up, and the trace names the
  // failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value v = policy();
    c.change(v);
    EXPECT_EQ(decode(v).has_value(), c.ok);
  }
  // The empty body may already fail to parse, hence the test of `doc` before its root is used.
  // Either way no policy may come out.
  for (const char* body : {"", "null", "[]"}) {
    auto doc = json::Document::parse(body);
    EXPECT_FALSE(doc && decodeScalingPolicy(doc->root(), kExternal));
  }
}

// Here the record decodes, but some values are dropped on the way. Provider `hetzner` reads back
// as empty, the token id `012` is lost, a GitLab template loses its `github` part and a free-slots
// rule its scale-in threshold. Compare the cache id `01` in the table above, which refuses the
// whole record.
TEST(DecodeScalingPolicyTest, WhatTheTemplateKeeps) {
  json::Value v = policy();
  v["template"]["provider"] = "hetzner";
  v["template"]["hetznerTokenId"] = "012";
  v["template"]["platform"] = "GITLAB";
  v["template"]["github"] = {{"owner", "acme"}};
  v["rules"] = json::Value::array(
      {{{"metric", "FREE_JOB_SLOTS"}, {"maxFreeSlots", 2}, {"scaleInThreshold", 1}, {"durationMinutes", 3}}});
  auto p = decode(v);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Template->Provider, "");
  EXPECT_EQ(p->Template->HetznerTokenID, "");
  EXPECT_FALSE(p->Template->GitHub.has_value());
  EXPECT_FALSE(p->Rules[0].ScaleInThreshold.has_value());
  // What was dropped must not come back as an empty key in the printed record either.
  const std::string text = json::encode(toJson(*p));
  EXPECT_EQ(text.find("\"provider\""), std::string::npos);
  EXPECT_EQ(text.find("\"github\""), std::string::npos);

  // The same document is changed further, so the earlier edits are still in it. DigitalOcean is
  // kept by name, unlike Hetzner, and its connection id 9 survives.
  v["template"]["provider"] = "digitalocean";
  v["template"]["digitalOceanConnectionId"] = "9";
  p = decode(v);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Template->Provider, "digitalocean");
  EXPECT_EQ(p->Template->DigitalOceanConnectionID, "9");
}

// Follows one request from nearly empty to full, and checks the JSON body against the masked text.
TEST(ScalingPolicyRequestTest, WritesOnlyWhatIsSetAndNeverShowsATokenInText) {
  ScalingPolicyRequest r;
  r.Enabled = true;
  r.MaxBurstRunners = 2;
  // Numbers are written even when they are 0, while an unset preset, rule list and template leave
  // no key at all.
  EXPECT_EQ(json::encodeRecord(r, kScalingPolicyRequestFields),
            R"({"enabled":true,"maxBurstRunners":2,"stepSize":0,"scaleInWindowMinutes":0,"stabilizationMinutes":0})");
  // A preset set to the empty string differs from an unset one: the body below now has
  // `"preset":""`.
  r.Preset = "";
  r.Rules = {
      {.Metric = "CPU", .MaxFreeSlots = {}, .ScaleOutThreshold = 80, .ScaleInThreshold = 20, .DurationMinutes = 5}};
  BurstTemplateRequest t;
  t.ProductID = "p";
  t.Location = "fsn1";
  t.RunnerToken = "glrt-secret";
  t.Concurrency = 1;
  t.GitHub = GitHubTemplateRequest{.Owner = "acme", .Repository = "", .RunnerGroup = "ci", .Token = "ghp-secret"};
  r.Template = t;
  // The body must hold the real tokens. Unset lists of the template are written as null, whereas
  // its empty strings, such as the executor, are left out. The CPU rule has no `maxFreeSlots` key,
  // since that field is unset.
  EXPECT_EQ(json::encodeRecord(r, kScalingPolicyRequestFields),
            R"({"enabled":true,"maxBurstRunners":2,"stepSize":0,"preset":"",)"
            R"("rules":[{"metric":"CPU","scaleOutThreshold":80,"scaleInThreshold":20,"durationMinutes":5}],)"
            R"("scaleInWindowMinutes":0,"stabilizationMinutes":0,"template":{"productId":"p","location":"fsn1",)"
            R"("runnerToken":"glrt-secret","concurrency":1,"sshKeyIds":null,"labels":null,)"
            R"("github":{"owner":"acme","runnerGroup":"ci","token":"ghp-secret"}}})");
  // The Hetzner token was not set, yet it shows as masked too, so the text doesn't tell whether a
  // token is present.
  EXPECT_EQ(describe(t),
            "BurstTemplateRequest{productId:p, location:fsn1, gitlabHost:, executor:, concurrency:1, "
            "hetznerAuthToken:***, runnerToken:***, github:{owner:acme, repository:, runnerGroup:ci, token:***}}");
  t.GitHub.reset();
  EXPECT_EQ(describe(t).find(", github:"), std::string::npos);
  const BurstProviderRequest b{.Provider = "digitalocean",
                               .ProductID = "s-2",
                               .Location = "ams3",
                               .ProviderAuthToken = "dop-secret",
                               .SSHKeyIDs = {"1", "2"},
                               .DigitalOceanConnectionID = "4",
                               .HetznerTokenID = ""};
  // The connection id 4 is missing from this text but present in the body below. The empty Hetzner
  // token id appears in neither.
  EXPECT_EQ(describe(b),
            "BurstProviderRequest{provider:digitalocean, productId:s-2, location:ams3, providerAuthToken:***, "
            "sshKeyIds:1,2}");
  EXPECT_EQ(json::encodeRecord(b, kBurstProviderRequestFields),
            R"({"provider":"digitalocean","productId":"s-2","location":"ams3","providerAuthToken":"dop-secret",)"
            R"("sshKeyIds":["1","2"],"digitalOceanConnectionId":"4"})");
  // `r.Template` is a copy made before `t.GitHub` was reset, so the GitHub token is still found.
  // The unset Hetzner token adds no empty entry to the list.
  EXPECT_EQ(requestSecrets(r), (std::vector<std::string>{"glrt-secret", "ghp-secret"}));
}

}  // namespace
}  // namespace vantrel::commands::autoscaling
