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

// The lists in every mode: their keys are no JSON Lines list keys, so the data is one line; the
// human text holds no raw escape.
TEST_F(IntegrationsE2E, CacheAndMetricsListsInEveryMode) {
  const std::string cache =
      R"({"id":"5","name":"ci\u001b]0;x","type":"S3","serverAddress":"s3.example","insecure":false,)"
      R"("bucketName":"b","bucketLocation":"eu","pathPrefix":null,"shared":true,"pathStyle":null,)"
      R"("accessKeyId":"AK","created":"2026-01-01T00:00:00Z","usedBy":[]})";
  const std::string connection =
      R"({"id":"6","name":"prod","endpoint":"https://otlp.example","headers":[{"name":"X-Team"}],)"
      R"("created":"2026-01-01T00:00:00Z","updated":"2026-01-01T00:00:00Z","usedBy":[],"externalRunners":[]})";
  struct Case {
    const char* command;
    std::string path, list, key;
  };
  const Case cases[] = {{"cache", "/rest/caches", "[" + cache + "," + cache + "]", "caches"},
                        {"metrics", "/rest/metrics-connections", "[" + connection + "]", "connections"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    svc.on("GET", c.path).json(c.list).times(3);
    auto j = vantrel({c.command, "list", "--json"});
    ASSERT_EQ(j.exit, 0) << j.out << j.err;
    const json list = envelope(j)["data"][c.key];
    auto l = vantrel({c.command, "list", "--output", "jsonl"});
    ASSERT_EQ(l.exit, 0) << l.out;
    EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 1) << l.out;
    EXPECT_EQ(json::parse(l.out)[c.key], list);
    auto h = vantrel({c.command, "list"});
    ASSERT_EQ(h.exit, 0) << h.out;
    EXPECT_EQ(h.out.rfind(std::string(c.command) + ".list\n", 0), 0u) << h.out;
    EXPECT_EQ(h.out.find('\x1b'), std::string::npos) << h.out;
  }
}

TEST_F(IntegrationsE2E, MetricsHeaderValuesNeverShow) {
  const std::string connection =
      R"({"id":"5","name":"prod","endpoint":"https://otlp.example","headers":[{"name":"Authorization"}],)"
      R"("created":"2026-01-01T00:00:00Z","updated":"2026-01-01T00:00:00Z","usedBy":[],"externalRunners":[]})";
  svc.on("POST", "/rest/metrics-connections").json(connection);
  auto r = vantrel({"metrics", "create", "--name", "prod", "--endpoint", "https://otlp.example", "--header-env",
                    "Authorization=OTLP_AUTH", "--json"},
                   {{"OTLP_AUTH", "Basic c2VjcmV0LXZhbHVl"}});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(envelope(r)["data"]["connection"]["headers"][0]["name"], "Authorization");
  EXPECT_NE(svc.requests()[0].body.find("Basic c2VjcmV0LXZhbHVl"), std::string::npos);
  EXPECT_EQ(r.out.find("c2VjcmV0LXZhbHVl"), std::string::npos);
  EXPECT_EQ(r.err.find("c2VjcmV0LXZhbHVl"), std::string::npos);

  // A refusal of the service that echoes the value shows none of it.
  svc.on("POST", "/rest/metrics-connections")
      .status(400)
      .json(R"({"code":"INVALID_METRICS_CONNECTION","message":"bad header Basic c2VjcmV0LXZhbHVl"})")
      .times(2);
  for (const char* mode : {"json", "human"}) {
    auto bad = vantrel({"metrics", "create", "--name", "prod", "--endpoint", "https://otlp.example", "--header-env",
                        "Authorization=OTLP_AUTH", "--output", mode},
                       {{"OTLP_AUTH", "Basic c2VjcmV0LXZhbHVl"}});
    EXPECT_EQ(bad.exit, 7) << bad.out;
    EXPECT_EQ(bad.out.find("c2VjcmV0LXZhbHVl"), std::string::npos) << bad.out;
    EXPECT_EQ(bad.err.find("c2VjcmV0LXZhbHVl"), std::string::npos) << bad.err;
  }
}

TEST_F(IntegrationsE2E, CacheTestFailureIsAnErrorWithTheRedactedMessage) {
  svc.on("POST", "/rest/caches/test")
      .json(R"({"success":false,"code":"ACCESS_DENIED","step":"write",)"
            R"("message":"access denied for key S3CRETKEY-123 with token tok"})");
  auto r = vantrel({"cache", "test", "--server-address", "s3.example", "--bucket", "b", "--region", "r",
                    "--access-key-id", "AK", "--secret-key-env", "S3_KEY", "--json"},
                   {{"S3_KEY", "S3CRETKEY-123"}});
  EXPECT_EQ(r.exit, 7) << r.out;
  json e = envelope(r);
  EXPECT_EQ(e["error"]["code"], "CACHE_TEST_FAILED");
  EXPECT_EQ(e["error"]["details"]["result"]["step"], "write");
  EXPECT_EQ(r.out.find("S3CRETKEY-123"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("S3CRETKEY-123"), std::string::npos);
  EXPECT_NE(r.out.find("[redacted]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vantrel::testing
