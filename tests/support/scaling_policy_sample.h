#pragma once
// One scaling policy as the service writes it, for every test that scripts a policy answer.
#include <string>

namespace vantrel::testing {

// An enabled policy of the anchor `id` (kind "MANAGED" or "EXTERNAL") with one CPU rule, one
// booting burst runner and a capacity of 4 job slots; `extra` is added as further members (a
// template, a burst part).
inline std::string scalingPolicySample(const std::string& id, const std::string& kind, const std::string& extra = "") {
  return R"({"policyId":"11","anchor":{"runnerId":")" + id + R"(","kind":")" + kind +
         R"(","name":"build","jobLimit":null},"enabled":true,"maxBurstRunners":3,"stepSize":1,"preset":null,)"
         R"("rules":[{"metric":"CPU","scaleOutThreshold":80,"scaleInThreshold":30,"durationMinutes":5}],)"
         R"("scaleInWindowMinutes":10,"stabilizationMinutes":3,)" +
         extra +
         R"("status":{"burstRunners":1,"booting":1,"draining":0,"lastDecision":null,"lastReason":null,)"
         R"("lastDecisionAt":null,"consecutiveFailures":0,"backoffUntil":null,"disabledReason":null,)"
         R"("cleanupBlocked":0,"runners":[{"runnerId":"31","state":null,"phase":"BOOTING",)"
         R"("created":"2026-01-02T03:04:05Z","readyAt":null,"cleanupBlocked":null}],)"
         R"("capacity":{"slots":4,"busy":3,"free":1}}})";
}

// The stored template of an external GitLab anchor, as a member for scalingPolicySample.
inline std::string burstTemplateSample() {
  return R"("template":{"productId":"cx22","location":"fsn1","gitlabHost":"https://gitlab.example",)"
         R"("executor":"DOCKER","concurrency":2,"sshKeyIds":["5"],"labels":["gpu"],"cacheId":null,)"
         R"("metricsConnectionId":null,"hetznerAuthTokenSet":true,"runnerTokenSet":true},)";
}

}  // namespace vantrel::testing
