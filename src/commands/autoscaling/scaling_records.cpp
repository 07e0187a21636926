/*
 * Checks and converts scaling-policy data between the service's JSON and the records. Decoding
 * runs in two stages: the field tables read the single values, then the functions here apply rules
 * that span several fields, such as a metric with its thresholds or a platform with its GitHub
 * part. A failed check gives nullopt for the whole policy, so callers get no half-filled one. The
 * request side gives log texts and the list of secrets.
 */
#include "commands/autoscaling/scaling_records.h"

#include "commands/runner/runner_records.h"

namespace vantrel::commands::autoscaling {

namespace {

void joinTo(std::string& out, const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
}

}  // namespace

bool validScalingID(std::string_view text) { return runner::validRunnerID(text); }
bool validCodeWord(std::string_view text) { return runner::validWireEnum(text); }
bool validTime(std::string_view text) { return runner::validMetricTime(text); }
bool validProvider(std::string_view text) { return runner::validProviderName(text); }

std::string_view anchorKind(const ScalingAnchorRef& anchor) { return anchor.External ? "EXTERNAL" : "MANAGED"; }

std::string policyPath(const ScalingAnchorRef& anchor) {
  return std::string(anchor.External ? "/rest/external-runner/" : "/rest/runner/") + anchor.RunnerID +
         "/scaling-policy";
}

// Two keys a and b end the text as "sshKeyIds:a,b}".
std::string describe(const BurstProviderRequest& r) {
  std::string out = "BurstProviderRequest{provider:" + r.Provider + ", productId:" + r.ProductID +
                    ", location:" + r.Location + ", providerAuthToken:***, sshKeyIds:";
  joinTo(out, r.SSHKeyIDs);
  return out + "}";
}

std::string describe(const BurstTemplateRequest& r) {
  std::string out = "BurstTemplateRequest{productId:" + r.ProductID + ", location:" + r.Location +
                    ", gitlabHost:" + r.GitlabHost + ", executor:" + r.Executor +
                    ", concurrency:" + std::to_string(r.Concurrency) + ", hetznerAuthToken:***, runnerToken:***";
  if (r.GitHub) {
    out += ", github:{owner:" + r.GitHub->Owner + ", repository:" + r.GitHub->Repository +
           ", runnerGroup:" + r.GitHub->RunnerGroup + ", token:***}";
  }
  return out + "}";
}

std::vector<std::string> requestSecrets(const ScalingPolicyRequest& r) {
  std::vector<std::string> out;
  auto add = [&](const std::string& s) {
    // An empty string occurs in every text, so it is useless as something to redact.
    if (!s.empty()) out.push_back(s);
  };
  if (r.Template) {
    add(r.Template->HetznerAuthToken);
    add(r.Template->RunnerToken);
    add(r.Template->ProviderAuthToken);
    if (r.Template->GitHub) add(r.Template->GitHub->Token);
  }
  if (r.Burst) add(r.Burst->ProviderAuthToken);
  return out;
}

bool readIdOrNothing(json::JsonRef v, std::string& out) {
  if (v.isString() && validScalingID(v.text())) out.assign(v.text());
  // Returning true even for a bad id lets the rest of the record decode; `out` then keeps what it
  // held.
  return true;
}

std::optional<ScalingRule> decodeScalingRule(json::JsonRef v) {
  auto rule = json::decoded(v, kScalingRuleFields);
  if (!rule) return std::nullopt;
  // CPU with 80 and 30 passes, and a stray maxFreeSlots is cleared; CPU with only 80 is refused.
  if (rule->Metric == "CPU" || rule->Metric == "MEMORY") {
    if (!rule->ScaleOutThreshold || !rule->ScaleInThreshold) return std::nullopt;
    rule->MaxFreeSlots.reset();
  } else if (rule->Metric == "FREE_JOB_SLOTS") {
    if (!rule->MaxFreeSlots) return std::nullopt;
    rule->ScaleOutThreshold.reset();
    rule->ScaleInThreshold.reset();
  }
  return rule;
}

bool readRules(json::JsonRef v, std::vector<ScalingRule>& out) {
  out.clear();
  if (!v.isArray()) return false;
  bool ok = true;
  v.forEachElement([&](json::JsonRef e) {
    // The loop runs over every element, so this skips those after the first bad one. With the
    // second of three rules bad, `out` holds one rule and the result is false.
    if (!ok) return;
    auto rule = decodeScalingRule(e);
    ok = rule.has_value();
    if (ok) out.push_back(std::move(*rule));
  });
  return ok;
}

std::optional<ScalingPolicy> decodeScalingPolicy(json::JsonRef answer, const ScalingAnchorRef& requested) {
  auto policy = json::decoded(answer, kScalingPolicyFields);
  if (!policy) return std::nullopt;
  // Refuses an answer about another runner, or one of the other kind under the same id.
  if (policy->Anchor.RunnerID != requested.RunnerID || policy->Anchor.Kind != anchorKind(requested))
    return std::nullopt;
  if (BurstTemplate* t = policy->Template ? &*policy->Template : nullptr) {
    t->Provider = runner::nonHetznerProvider(t->Provider.empty() ? std::nullopt : std::optional(t->Provider));
    // The GitHub part counts only on a GitHub template, and there it must be whole.
    t->GitHub.reset();
    if (t->Platform == "GITHUB") {
      // Read again from the raw answer, because the table's own reader for this key accepts it
      // without storing anything.
      const json::JsonRef github = answer.find("template").find("github");
      GitHubBurstTemplate scope;
      if (!json::decodeRecord(github, kGitHubBurstTemplateFields, scope)) return std::nullopt;
      t->GitHub = std::move(scope);
    }
  }
  return policy;
}

std::optional<ScalingEvent> decodeScalingEvent(json::JsonRef event) {
  return json::decoded(event, kScalingEventFields);
}

}  // namespace vantrel::commands::autoscaling
