#pragma once
// One external runner as the service writes it, for every test that scripts an external-runner
// answer.
#include <string>

namespace vantrel::testing {

// An agent that reports to the dashboard, without a Metrics connection, never seen; a test that
// needs a broken runner changes members of its parsed object.
inline std::string externalRunnerSample(const std::string& id, const std::string& name,
                                        const std::string& status = "ONLINE") {
  return R"({"runnerId":")" + id + R"(","name":")" + name +
         R"(","platform":"GITLAB","labels":["gpu"],"created":"2026-01-02T03:04:05Z","monitoringEnabled":true,)"
         R"("status":")" +
         status +
         R"(","lastSeenAt":null,"installedAt":null,"agentVersion":null,"currentAgentVersion":"1.4.0",)"
         R"("reinstallNeeded":false,"reinstallReasons":[],"specs":null})";
}

}  // namespace vantrel::testing
