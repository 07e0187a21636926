// runner create and runner update as a user meets them: the built binary against a scripted
// service on a loopback port, the personal access token and the runner's secrets in the
// environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/runner_sample.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// Three secrets and one key that is no secret. The secrets reach the binary through its
// environment, and expectNoSecret searches the output for their exact text. kKey is left out of
// that search because the tests require it to appear in the output.
constexpr const char* kPAT = "pat-secret-4711";
constexpr const char* kRunnerToken = "Rq7runnerSecret0001";
constexpr const char* kCloudToken = "Zp3cloudSecret0002";
constexpr const char* kKey = "create-key-0123456789";

// Fixture for runs of the real binary against svc. The constructor stores the service's address in
// the default profile, and vantrel() uses the same home for each run, so later commands in a test
// find that address without a --url.
class RunnerCreateUpdateE2E : public ::testing::Test {
 protected:
  RunnerCreateUpdateE2E() {
    // A failure is reported with EXPECT, since gtest's ASSERT macros return from the function and
    // cannot be used in a constructor.
    auto r = vantrel({"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  RunResult vantrel(std::vector<std::string> args) {
    RunOptions options;
    options.home = home.path().string();
    // The arguments carry just the names RT and HZ; the secret values travel in the environment,
    // so they never stand on the command line.
    options.env = {{"VANTREL_TOKEN", kPAT}, {"RT", kRunnerToken}, {"HZ", kCloudToken}};
    return runVantrel(args, options);
  }
  // A complete GitLab create apart from the confirmation and the output mode. Callers append
  // those, or an option that conflicts with the base, such as --platform github.
  static std::vector<std::string> create(std::vector<std::string> more) {
    std::vector<std::string> args = {"runner",
                                     "create",
                                     "--product-id",
                                     "7",
                                     "--location",
                                     "fsn1",
                                     "--concurrency",
                                     "1",
                                     "--gitlab-host",
                                     "gitlab.example.com",
                                     "--executor",
                                     "docker",
                                     "--runner-token-env",
                                     "RT",
                                     "--hetzner-token-env",
                                     "HZ"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Looks through both streams for each secret. EXPECT lets the loop go on after a hit, so one
  // failure does not hide another.
  static void expectNoSecret(const RunResult& r) {
    for (const char* secret : {kPAT, kRunnerToken, kCloudToken}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }

  FakeService svc;
  TempDir home;
};

TEST_F(RunnerCreateUpdateE2E, CreateInEveryMode) {
  // One answer for three runs, one per output mode.
  svc.on("POST", "/rest/runner")
      .status(201)
      .json(R"({"runnerId":"55","name":"swift-falcon","state":"CREATING"})")
      .times(3);
  auto r = vantrel(create({"--yes", "--idempotency-key", kKey, "--json"}));
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json e = envelope(r);
  EXPECT_EQ(e["command"], "runner.create");
  EXPECT_EQ(e["data"]["runnerId"], "55");
  EXPECT_EQ(e["data"]["idempotencyKey"], kKey);
  EXPECT_EQ(e["data"]["paid_resource_effect"], "create");
  // Stops the test before requests()[0] is read from an empty list, and shows that one create
  // sends one request.
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].header("Idempotency-Key"), kKey);
  json body = json::parse(svc.requests()[0].body);
  // The secrets have to arrive in the request body, which proves that RT and HZ were resolved to
  // their values, while the output must stay free of them.
  EXPECT_EQ(body["runnerToken"], kRunnerToken);
  EXPECT_EQ(body["hetznerAuthToken"], kCloudToken);
  expectNoSecret(r);

  auto lines = vantrel(create({"--yes", "--idempotency-key", kKey, "--output", "jsonl"}));
  ASSERT_EQ(lines.exit, 0) << lines.out << lines.err;
  // In jsonl mode the first line is the runner. Without a newline, find gives npos and substr
  // takes the whole text.
  EXPECT_EQ(json::parse(lines.out.substr(0, lines.out.find('\n')))["runnerId"], "55") << lines.out;
  expectNoSecret(lines);

  auto human = vantrel(create({"--yes", "--idempotency-key", kKey}));
  ASSERT_EQ(human.exit, 0) << human.err;
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(human.out.rfind("runner.create\n", 0), 0u) << human.out;
  EXPECT_NE(human.out.find(kKey), std::string::npos) << human.out;
  expectNoSecret(human);
}

TEST_F(RunnerCreateUpdateE2E, RefusedBeforeAnythingIsSent) {
  // There is no --json here, yet the output is read as an envelope: --agent has to produce one by
  // itself.
  auto agent = vantrel(create({"--agent"}));
  EXPECT_EQ(agent.exit, 2) << agent.out;
  EXPECT_EQ(envelope(agent)["error"]["message"], "--yes is required to confirm this paid resource operation");
  // The base arguments are for GitLab, so switching the platform to github makes three of them
  // invalid, and the message names those three.
  auto platform = vantrel(create({"--platform", "github", "--yes", "--json"}));
  EXPECT_EQ(platform.exit, 2) << platform.out;
  EXPECT_EQ(envelope(platform)["error"]["message"],
            "--gitlab-host, --executor, --runner-token-env cannot be used for GitHub runners");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(RunnerCreateUpdateE2E, AnEchoOfTheCloudTokenIsRedacted) {
  // The service puts the cloud token into its error detail, as in "token Zp3cloudSecret0002 is not
  // valid".
  svc.on("POST", "/rest/runner")
      .status(500)
      .json(std::string(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":"token )") + kCloudToken +
            R"( is not valid"})");
  auto r = vantrel(create({"--yes", "--idempotency-key", kKey, "--json"}));
  EXPECT_NE(r.exit, 0);
  // The marker shows that the detail was printed with the token masked. expectNoSecret alone would
  // also pass if the detail had been dropped.
  EXPECT_NE(r.out.find("[redacted]"), std::string::npos) << r.out;
  EXPECT_EQ(envelope(r)["error"]["details"]["idempotencyKey"], kKey);
  expectNoSecret(r);
}

// Update reads the runner, lays the given options over it and writes the whole back with PUT.
TEST_F(RunnerCreateUpdateE2E, UpdateReadsMergesAndWrites) {
  svc.on("GET", "/rest/runner/12").json(runnerSample("12", "build"));
  svc.on("PUT", "/rest/runner/12").json(R"({"runnerId":"12","name":"build-2"})");
  auto r = vantrel({"runner", "update", "--id", "12", "--name", "build-2", "--runner-token-env", "RT", "--yes",
                    "--output", "jsonl"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out.substr(0, r.out.find('\n')))["runnerId"], "12") << r.out;
  auto put = svc.requests("PUT", "/rest/runner/12");
  ASSERT_EQ(put.size(), 1u);
  json body = json::parse(put[0].body);
  EXPECT_EQ(body["name"], "build-2");
  // No --concurrency was given, so the 3 has to come from the runner that GET returned; a PUT with
  // just the changed fields would lose it.
  EXPECT_EQ(body["concurrency"], 3);
  EXPECT_EQ(body["runnerToken"], kRunnerToken);
  // No --hetzner-token-env was given, so no cloud token may be sent. Reading a missing key of a
  // non-const json also gives null, so an absent field passes too.
  EXPECT_EQ(body["hetznerAuthToken"], nullptr);
  expectNoSecret(r);

  // --non-interactive rules out a question, so without --yes the update ends with exit 2. The
  // output is not JSON here, hence the text search instead of envelope().
  auto unknown = vantrel({"runner", "update", "--id", "12", "--concurrency", "4", "--non-interactive"});
  EXPECT_EQ(unknown.exit, 2);
  EXPECT_NE(unknown.out.find("--yes is required to confirm this paid resource operation"), std::string::npos)
      << unknown.out;
}

}  // namespace
}  // namespace vantrel::testing
