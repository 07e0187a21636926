// The cache, Metrics connection and external-runner commands as a user meets them: the built
// binary against a scripted service on a loopback port, a token in the environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/external_runner_sample.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

class IntegrationsE2E : public ::testing::Test {
 protected:
  IntegrationsE2E() {
    auto r = vantrel({"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  RunResult vantrel(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.home = home.path().string();
    options.env = {{"VANTREL_TOKEN", "tok"}};
    options.env.insert(env.begin(), env.end());
    return runVantrel(args, options);
  }

  FakeService svc;
  TempDir home;
};

TEST_F(IntegrationsE2E, ExternalRunnerListInEveryMode) {
  // A hostile name: the escape sequence never reaches the terminal raw.
  const std::string list =
      "[" + externalRunnerSample("31", "edge\\u001b[2J") + "," + externalRunnerSample("32", "b") + "]";
  svc.on("GET", "/rest/external-runner").json(list).times(3);

  auto j = vantrel({"external-runner", "list", "--json"});
  ASSERT_EQ(j.exit, 0) << j.out << j.err;
  json e = envelope(j);
  EXPECT_EQ(e["command"], "external-runner.list");
  ASSERT_EQ(e["data"]["externalRunners"].size(), 2u);
  EXPECT_EQ(e["data"]["externalRunners"][0]["lastSeenAt"], nullptr);
  EXPECT_FALSE(e["data"]["externalRunners"][0].contains("metricsConnectionId"));

  auto l = vantrel({"external-runner", "list", "--output", "jsonl"});
  ASSERT_EQ(l.exit, 0) << l.out;
  EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 2) << l.out;
  EXPECT_EQ(json::parse(l.out.substr(l.out.find('\n') + 1))["runnerId"], "32");

  auto h = vantrel({"external-runner", "list"});
  ASSERT_EQ(h.exit, 0) << h.out;
  EXPECT_EQ(h.out.rfind("external-runner.list\n", 0), 0u) << h.out;
  EXPECT_EQ(h.out.find('\x1b'), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("Runner ID: 32"), std::string::npos) << h.out;
}

TEST_F(IntegrationsE2E, ExternalRunnerErrorsInJsonAndHuman) {
  svc.on("POST", "/rest/external-runner/7/install-link").status(403).json(R"({"code":"SUBSCRIPTION_REQUIRED"})");
  auto r = vantrel({"external-runner", "install-command", "--id", "7", "--json"});
  EXPECT_EQ(r.exit, 4);
  EXPECT_EQ(envelope(r)["error"]["code"], "SUBSCRIPTION_REQUIRED");
  EXPECT_EQ(svc.requests().size(), 1u);

  auto refused = vantrel({"external-runner", "get", "--id", "07", "--output", "human"});
  EXPECT_EQ(refused.exit, 2);
  EXPECT_NE(refused.out.find("exactly one valid --id or --name is required"), std::string::npos) << refused.out;
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
}  // namespace vantrel::testing
