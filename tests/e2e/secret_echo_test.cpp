// Secrets the service or the user echoes back never reach a byte the program writes: the built
// binary against a scripted service whose success answers quote the access token and the secrets
// the command read, in every output mode, and the parser's refusals of words holding a token.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "api/token.h"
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

// Without a known token form: only the literal value gives it away.
constexpr const char* kAccessToken = "plainAccess4711";
// The tests pass the names of the variables holding these three secrets (RT, HZ, S3_KEY) on the
// command line, so the program learns the values by reading them and has to remember them for
// redaction.
constexpr const char* kRunnerToken = "glrt-Rq7runnerSecret0001";
constexpr const char* kCloudToken = "Zp3cloudSecret0002";
constexpr const char* kS3Key = "S3cretKey0003";

// Human text takes another route to the output than the two JSON modes, so a secret hidden in one
// of them can still show in another.
const char* const kModes[] = {"human", "json", "jsonl"};

// Gives a test its own scripted service and home directory. The helpers build the command line,
// run it with the secrets in the environment and search what came out.
class SecretEchoE2E : public ::testing::Test {
 protected:
  SecretEchoE2E() {
    // The binary itself stores the service address in the temporary home, and later runs find it
    // there because they use the same home. A constructor cannot hold ASSERT macros, hence the
    // EXPECT.
    auto r = vantrel({"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  RunResult vantrel(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.home = home.path().string();
    options.env = {{"VANTREL_TOKEN", kAccessToken}, {"RT", kRunnerToken}, {"HZ", kCloudToken}, {"S3_KEY", kS3Key}};
    // Applied after the defaults, so a test's variable adds to them or replaces one of the same
    // name.
    for (auto& [k, v] : env) options.env[k] = v;
    return runVantrel(std::move(args), options);
  }
  // Searches both streams, since diagnostics can leak as well as results. The secrets must not be
  // empty: an empty string is found at position 0 and would fail the check.
  static void expectNone(const RunResult& r, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " in " << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in " << r.err;
    }
  }
  // The mode first: the parser's refusals are written in the mode parsed so far.
  static std::vector<std::string> withMode(std::vector<std::string> args, const char* mode) {
    // For example, {"runner", "list"} becomes {"--output", "json", "runner", "list"}. With the
    // mode at the end, a refusal of an earlier word would be written before the mode is known.
    args.insert(args.begin(), {"--output", mode});
    return args;
  }

  FakeService svc;
  TempDir home;
};

TEST_F(SecretEchoE2E, RunnerWarningsAreRedacted) {
  // Mixes two kinds of secret: the access token, known by its value, and "abc.def", which no
  // variable holds and which only the word Bearer before it gives away.
  const std::string deleted =
      R"({"runnerId":"9","warning":"token )" + std::string(kAccessToken) + R"( was used; Bearer abc.def"})";
  // Quotes the two secrets that the create command reads through --hetzner-token-env and
  // --runner-token-env.
  const std::string created = R"({"runnerId":"55","name":"swift-falcon","state":"CREATING","warning":"sent )" +
                              std::string(kCloudToken) + " and " + kRunnerToken + R"("})";
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    svc.on("DELETE", "/rest/runner/9").json(deleted);
    auto r = vantrel(withMode({"runner", "delete", "--id", "9", "--yes", "--confirm", "9"}, mode));
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    // Shows that the warning was printed. Without this, a program that dropped the warning
    // altogether would pass the search for secrets below.
    EXPECT_NE(r.out.find("RUNNER_WARNING"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bearer [redacted]"), std::string::npos) << r.out;
    expectNone(r, {kAccessToken, "abc.def"});

    svc.on("POST", "/rest/runner").status(201).json(created);
    auto c = vantrel(withMode({"runner", "create", "--product-id", "7", "--location", "fsn1", "--concurrency", "1",
                               "--gitlab-host", "gitlab.example.com", "--executor", "docker", "--runner-token-env",
                               "RT", "--hetzner-token-env", "HZ", "--yes"},
                              mode));
    EXPECT_EQ(c.exit, 0) << c.out << c.err;
    // The two secrets are replaced one by one and the words around them stay, so the user can
    // still read the warning.
    EXPECT_NE(c.out.find("sent [redacted] and [redacted]"), std::string::npos) << c.out;
    expectNone(c, {kAccessToken, kCloudToken, kRunnerToken});
  }
}

// Here the secret sits deep in a successful answer, in a field of one runner, rather than in a
// top-level warning.
TEST_F(SecretEchoE2E, MetricsHistoryErrorIsRedacted) {
  const std::string monitoring =
      R"({"range":"24h","from":"2026-01-01T00:00:00Z","to":"2026-01-02T00:00:00Z","bucketSeconds":300,)"
      R"("availableRanges":["24h"],"runners":[{"runnerId":"7","historyError":"auth )" +
      std::string(kAccessToken) + R"( failed"}]})";
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    // The listed runner has the id 7 that the monitoring answer names, so the history error
    // belongs to a runner the command knows.
    svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
    svc.on("GET", "/rest/external-runner").json("[]");
    svc.on("GET", "/rest/runner/monitoring").json(monitoring);
    auto r = vantrel(withMode({"runner", "metrics"}, mode));
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("auth [redacted] failed"), std::string::npos) << r.out;
    expectNone(r, {kAccessToken});
  }
}

TEST_F(SecretEchoE2E, CacheTestMessageIsRedactedOnSuccess) {
  // The answer reports success, so redaction that covers just error messages would let both
  // secrets through.
  const std::string answer = R"({"success":true,"code":"OK","step":"done","message":"ok )" + std::string(kS3Key) + " " +
                             kAccessToken + R"("})";
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    svc.on("POST", "/rest/caches/test").json(answer);
    auto r = vantrel(withMode({"cache", "test", "--server-address", "s3.example", "--bucket", "b", "--region", "r",
                               "--access-key-id", "AK", "--secret-key-env", "S3_KEY"},
                              mode));
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    // "ok S3cretKey0003 plainAccess4711" must come out with two separate markers, one for the key
    // read through --secret-key-env and one for the access token.
    EXPECT_NE(r.out.find("ok [redacted] [redacted]"), std::string::npos) << r.out;
    expectNone(r, {kS3Key, kAccessToken});
  }
}

// The read of the stored policy carries no burst token, but its refusal may still quote one the
// command has read.
TEST_F(SecretEchoE2E, AutoscalingSetPolicyReadDetailIsRedacted) {
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
    // Runner 8 is in the external list and not in the other one, so the command goes on to read
    // the policy of an external runner.
    svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("8", "edge") + "]");
    svc.on("GET", "/rest/external-runner/8/scaling-policy")
        .status(400)
        .json(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":"tokens )" + std::string(kCloudToken) +
              " " + kRunnerToken + " " + kAccessToken + R"( refused"})");
    auto r = vantrel(withMode({"runner", "autoscaling", "set", "--id", "8", "--yes", "--max", "4",
                               "--hetzner-token-env", "HZ", "--runner-token-env", "RT"},
                              mode));
    // Leaves the exact exit code open, because this test is about the text of the refusal.
    EXPECT_NE(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find("PROVIDER_API_ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tokens [redacted] [redacted] [redacted] refused"), std::string::npos) << r.out;
    expectNone(r, {kCloudToken, kRunnerToken, kAccessToken});
  }
}

TEST_F(SecretEchoE2E, ParserRefusalsHideTokensGluedToWords) {
  // No variable holds this token, so the program can tell it by its form alone: the prefix, 22
  // characters, an underscore and 43 more.
  const std::string pat = std::string(api::kTokenPrefix) + std::string(22, 'S') + "_" + std::string(43, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Merged over the fixture's variables. The --token-env case needs it to supply MY_TOKEN.
    std::map<std::string, std::string> env;
    std::string secret;
    std::string shown;  // a part of the message that stays
  };
  // The expected texts keep the word or flag in front of the token, as in "extra[redacted]", so
  // blanking the whole argument would fail too.
  const Case cases[] = {
      {"token after a word", {"runner", "list", "extra" + pat}, {}, pat, "unknown command \"extra[redacted]\""},
      {"token after a short flag", {"commands", "-x" + pat}, {}, pat, "in -x[redacted]"},
      {"access token without a known form",
       {"runner", "list", std::string("extra") + kAccessToken},
       {},
       kAccessToken,
       "unknown command \"extra[redacted]\""},
      {"token of --token-env",
       {"--token-env", "MY_TOKEN", "runner", "list", "zz-OwnToken99"},
       {{"MY_TOKEN", "OwnToken99"}},
       "OwnToken99",
       "unknown command \"zz-[redacted]\""},
      {"bearer keeps its quote", {"Bearer abc.def"}, {}, "abc.def", "unknown command \"Bearer [redacted]\" for"},
  };
  for (const Case& c : cases) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      auto r = vantrel(withMode(c.args, mode), c.env);
      // Exit 2 is the usage error. No answer is scripted in this test, since the refusal comes
      // from parsing.
      EXPECT_EQ(r.exit, 2) << r.out << r.err;
      // Only human text is not an envelope, whose message has its quotes escaped.
      const std::string text =
          std::string(mode) == "human" ? r.out : envelope(r)["error"]["message"].get<std::string>();
      EXPECT_NE(text.find(c.shown), std::string::npos) << r.out;
      // Searches the raw output and not just the message, so a token in another field of the
      // envelope is caught as well.
      expectNone(r, {c.secret});
    }
  }
}

}  // namespace
}  // namespace vantrel::testing
