#pragma once
// One managed runner as the service writes it, for every test that scripts a runner answer.
#include <string>

namespace vantrel::testing {

// A GitLab runner with the members every answer carries and monitoring on; a test that needs
// a broken runner removes or changes members of this text or of its parsed object.
inline std::string runnerSample(const std::string& id, const std::string& name, const std::string& state = "READY") {
  return R"({"runnerId":")" + id + R"(","productId":"7","name":")" + name +
         R"(","cpus":2,"memory":4096,"disk":40,"concurrency":3,"executor":"docker","ipv4":"","ipv6":"","state":")" +
         state +
         R"(","stateDescription":"","duplicatable":true,"locationCountry":null,"locationCity":null,)"
         R"("gitlabHost":"https://gitlab.com","cpuArchitecture":"x86","sshKeyIds":[],"labels":[],"monthlyPrice":null,)"
         R"("monitoringEnabled":true})";
}

}  // namespace vantrel::testing
