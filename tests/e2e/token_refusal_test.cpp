// A token holding a control character is never sent: every command that would send it ends with
// the client's usage error about the token (exit 2), not with a complaint about the service.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compared for equality, so a message that quotes the token or adds a hint to this text fails the
// tests.
constexpr const char* kRefusal = "token contains a control character";

// Runs the binary against a service that should see no request carrying the bad token. The tests
// differ in where that token comes from: the environment, standard input or the credential file.
class TokenRefusalE2E : public ::testing::Test {
 protected:
  TokenRefusalE2E() {
    options.home = home.path().string();
    // Keeps credentials in a file below the temporary home, where a test can look for one or plant
    // one. It has to be set before the first run, which copies these options.
    options.env["VANTREL_CREDENTIAL_STORE"] = "file";
    RunResult set = run({"config", "set-api", "--profile", "default", "--url", svc.url()});
    EXPECT_EQ(set.exit, 0) << set.out;
  }

  RunResult run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {},
                const std::string& stdinText = "") {
    args.push_back("--json");
    // A copy, so the variables and the standard input of one call do not reach the next one.
    RunOptions o = options;
    for (const auto& [k, v] : env) o.env[k] = v;
    o.stdinText = stdinText;
    return runVantrel(args, o);
  }
  static void expectRefusal(const RunResult& r, const std::string& command) {
    EXPECT_EQ(r.exit, 2) << r.out;
    // Parsing empty output would throw and hide the cause, so this stops the helper first and
    // shows standard error. It returns from the helper alone, and the calling test goes on.
    ASSERT_FALSE(r.out.empty()) << r.err;
    json e = json::parse(r.out);
    EXPECT_EQ(e["command"], command);
    EXPECT_EQ(e["error"]["type"], "usage");
    EXPECT_EQ(e["error"]["code"], "USAGE");
    EXPECT_EQ(e["error"]["message"], kRefusal);
    // The refusal is written once, as JSON on standard output, with nothing beside it.
    EXPECT_EQ(r.err, "");
  }

  fs::path credentialFile() const { return home.path() / ".config" / "vantrel" / "credentials.json"; }

  FakeService svc;
  TempDir home;
  RunOptions options;
};

TEST_F(TokenRefusalE2E, EveryCommandReportsATokenFromTheEnvironmentThatCannotBeSent) {
  struct Case {
    std::vector<std::string> args;
    // The dotted name that the envelope reports, which shows that the command itself was reached
    // and not just the parser.
    const char* command;
  };
  const Case cases[] = {
      {{"runner", "list"}, "runner.list"},
      {{"runner", "list", "--org", "acme"}, "runner.list"},  // the organization lookup is refused first
      {{"runner", "get", "--id", "5"}, "runner.get"},
      {{"runner", "get", "--name", "build"}, "runner.get"},
      {{"runner", "ssh-keys", "--id", "5"}, "runner.ssh-keys"},
      {{"runner", "watch", "--id", "5", "--timeout", "5s", "--interval", "1s"}, "runner.watch"},
      {{"runner", "metrics"}, "runner.metrics"},
      {{"profile", "show"}, "profile.show"},
      {{"subscription", "show"}, "subscription.show"},
      {{"subscription", "plans"}, "subscription.plans"},
      {{"org", "list"}, "org.list"},
      {{"org", "use", "acme"}, "org.use"},
      {{"auth", "status"}, "auth.status"},
  };
  // A trailing line feed, as secrets injected by CI often have, and a tab through --token-env.
  const std::map<std::string, std::string> sources[] = {{{"VANTREL_TOKEN", "vtrl-token\n"}},
                                                        {{"MY_TOKEN", "vtrl\ttoken"}}};
  // With 13 commands and two sources this makes 26 runs. The source map has one entry, whose name
  // goes into the trace.
  for (const auto& env : sources) {
    for (const Case& c : cases) {
      std::vector<std::string> args = c.args;
      // VANTREL_TOKEN is read without a flag, while MY_TOKEN has to be named on the command line.
      if (env.count("MY_TOKEN") != 0) args.insert(args.end(), {"--token-env", "MY_TOKEN"});
      SCOPED_TRACE(env.begin()->first + ": " + c.command);
      expectRefusal(run(args, env), c.command);
    }
  }
  // Checked after all the runs, so a single request from one of them fails the test.
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(TokenRefusalE2E, ProviderKeysByCloudTokenReportTheTokenNotTheService) {
  // These two post with a client of their own; the cloud token itself is fine.
  const char* tokens[] = {"vtrl-token\n", "vtrl\ttoken", "vtrl\x1btoken", "vtrltoken\x7f"};
  for (const char* cloud : {"hetzner", "digitalocean"}) {
    const std::string command = std::string("provider.") + cloud + ".ssh-keys";
    for (const char* token : tokens) {
      SCOPED_TRACE(command + ": " + json(token).dump());
      // In these commands --token-env names the cloud token. The access token still comes from
      // VANTREL_TOKEN, and it is the one refused.
      expectRefusal(run({"provider", cloud, "ssh-keys", "--token-env", "HC"},
                        {{"VANTREL_TOKEN", token}, {"HC", "hzCloudToken123"}}),
                    command);
      expectRefusal(
          run({"provider", cloud, "ssh-keys", "--token-stdin"}, {{"VANTREL_TOKEN", token}}, "hzCloudToken123\n"),
          command);
    }
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(TokenRefusalE2E, LoginRefusesATokenThatCannotBeSentAndStoresNothing) {
  // A control character stands ahead of the closing line feed in these tokens, so the refusal does
  // not depend on how the line end is treated. The length 11 keeps the text after the NUL, where a
  // plain C string would end as "vtrl".
  const std::string tokens[] = {"vtrl\ttoken\n", "vtrl\x1btoken\n", std::string("vtrl\0token\n", 11),
                                "vtrltoken\x7f\n"};
  for (const auto& token : tokens) {
    // The replace handler lets the trace print bytes that are not valid UTF-8 instead of throwing.
    SCOPED_TRACE(json(token).dump(-1, ' ', false, json::error_handler_t::replace));
    expectRefusal(run({"auth", "login", "--profile", "default", "--token-stdin"}, {}, token), "auth.login");
  }
  expectRefusal(
      run({"auth", "login", "--profile", "default", "--token-env", "MY_TOKEN"}, {{"MY_TOKEN", "vtrl\x1b[2J"}}),
      "auth.login");
  EXPECT_FALSE(fs::exists(credentialFile()));
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(TokenRefusalE2E, DoctorFailsTheIdentityCheckOfAStoredTokenThatCannotBeSent) {
  // Login refuses such a token, so the test writes the credential file by hand.
  fs::create_directories(credentialFile().parent_path());
  // The entry's key is the service address, a bar and the profile name. In the raw string \t is
  // two characters, which the JSON parser turns into the tab.
  writeFile(credentialFile(),
            R"({"schema_version":1,"credentials":{")" + svc.url() + R"(|default":"vtrl\ttoken"}})" + "\n");
  ::chmod(credentialFile().c_str(), 0600);
  svc.on("GET", "/public/health").json("{}");

  RunResult r = run({"doctor"});
  // Doctor reports the bad token as a failed check in its result and exits with 1, not with the
  // usage error's 2.
  EXPECT_EQ(r.exit, 1) << r.out;
  json e = json::parse(r.out);
  // A check missing from the answer reads as an empty string here and so fails its comparison.
  std::map<std::string, std::string> checks;
  for (const auto& c : e["data"]["checks"]) checks[c["name"]] = c["status"];
  EXPECT_EQ(checks["keyring"], "pass");
  EXPECT_EQ(checks["credential"], "pass");
  EXPECT_EQ(checks["authenticated_user"], "fail");
  // Expiry and scopes are warnings, while the failed identity check alone makes the overall status
  // fail.
  EXPECT_EQ(checks["credential_expiry"], "warn");
  EXPECT_EQ(checks["credential_scopes"], "warn");
  EXPECT_EQ(e["data"]["status"], "fail");
  EXPECT_TRUE(svc.requests("GET", "/rest/user/me").empty());

  // The same token is the usage error for the commands that use the stored token.
  expectRefusal(run({"auth", "status"}), "auth.status");
  expectRefusal(run({"runner", "list"}), "runner.list");
}

}  // namespace
}  // namespace vantrel::testing
