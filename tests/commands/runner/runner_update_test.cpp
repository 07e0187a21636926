// runner update: the checks before the session (argv in, options or usage error out), then read,
// merge and write against the scripted service: one GET, the platform checks on what it read, and
// one PUT that re-sends the stored values of every field no flag named.
#include "commands/runner/runner_update.h"

#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/core/session_fixture.h"
#include "commands/runner/http_runner.h"
#include "platform/pseudo_terminal.h"
#include "support/fake_service.h"
#include "support/runner_sample.h"

namespace vantrel::commands::runner {
namespace {

using testing::expectUsage;
using Words = std::vector<std::string>;

const std::string kRunnerToken = "glrt-runner-secret-0001";
// One test searches the command's output for this token, so the text must be distinctive.
// kRunnerToken serves as the wrong kind of token when it is passed to --github-token-env.
const std::string kGitHubToken = "github_pat_" + std::string(30, 'Z');

core::Invocation withVariables() {
  core::Invocation inv;
  // The token flags take the name of a variable, not the token itself. NOPE, used in the cases
  // below, is missing from this map on purpose.
  inv.Env = std::map<std::string, std::string>{
      {"RT", kRunnerToken}, {"HZ", "hz-secret"}, {"DO", "do-secret"}, {"GH", kGitHubToken}};
  return inv;
}

// Puts a valid command and id in front of the flags, so a case fails on its flags and not on the
// id. With no flags added it is the input for the error about a missing update flag.
Words update(Words more) {
  Words args = {"runner", "update", "--id", "12"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(RunnerUpdateParseTest, RefusesInTheOrderTheChecksRun) {
  struct Case {
    Words args;
    std::string message;
  };
  // Cases with two faults pin which check runs first. NOPE is not set, yet combining
  // --github-token-env with --executor is reported before the missing variable. Likewise the
  // malformed name 1HZ is reported before the clash with --provider-token-env, which only shows
  // once the name is valid.
  const Case cases[] = {
      {{"runner", "update", "--id", "012", "--name", "x"}, "a positive canonical --id is required"},
      {update({}), "at least one update flag is required"},
      {update({"--name", "x", "--concurrency", "0"}), "--concurrency must be positive"},
      {update({"--product-id", ""}), "update values must be non-empty single-line text"},
      {update({"--executor", " docker"}), "update values must be non-empty single-line text"},
      {update({"--ssh-key-id", ""}), "collection values must be non-empty single-line text"},
      {update({"--label", "a\r"}), "collection values must be non-empty single-line text"},
      {update({"--github-token-env", "NOPE", "--runner-token-env", "NOPE", "--executor", "shell"}),
       "--github-token-env cannot be combined with --executor, --runner-token-env"},
      {update({"--runner-token-env", "NOPE"}), "runner token environment variable is missing"},
      {update({"--hetzner-token-env", "1HZ", "--provider-token-env", "DO"}),
       "Hetzner token environment variable is invalid"},
      {update({"--hetzner-token-env", "HZ", "--provider-token-env", "DO"}),
       "--hetzner-token-env and --provider-token-env are mutually exclusive"},
      {update({"--provider-token-env", "NOPE"}), "provider token environment variable is missing"},
      {update({"--digitalocean-connection", "07"}),
       "--digitalocean-connection must be a connection id; see provider digitalocean connections"},
      {update({"--digitalocean-connection", "7", "--provider-token-env", "DO"}),
       "--digitalocean-connection replaces the token; it cannot be combined with --provider-token-env or "
       "--hetzner-token-env"},
      {update({"--hetzner-token", "x"}),
       "--hetzner-token must be the id of a saved token; see provider hetzner tokens"},
      {update({"--hetzner-token", "5", "--hetzner-token-env", "HZ"}),
       "--hetzner-token replaces the token; it cannot be combined with --hetzner-token-env, --provider-token-env or "
       "--digitalocean-connection"},
      {update({"--github-token-env", "RT"}), "GitHub token is invalid; use a fine-grained personal access token"},
      {update({"--dashboard", "yes"}), "--dashboard must be on or off"},
      {update({"--watchdog-timeout", "61"}), "--watchdog-timeout must be from 5 to 60 minutes"},
      {update({"--no-cache", "--cache", "c"}), "--cache and --no-cache are mutually exclusive"},
      {update({"--send-to", ""}), "--send-to must be a Metrics connection id or name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    expectUsage(testing::parseLine(parseRunnerUpdate, c.args, withVariables()).error(), "runner.update", c.message);
  }
}

TEST(RunnerUpdateParseTest, KnowsWhichFlagsRecreateTheVM) {
  struct Case {
    Words flags;
    bool recreates;
  };
  // The flag decides, not its value: --dashboard off recreates the VM just as a changed
  // concurrency does. These flags make the command ask for confirmation before it reads anything.
  const Case cases[] = {
      {{"--name", "x"}, false},       {{"--label", "gpu"}, false},  // only on a GitHub runner, decided after the read
      {{"--watchdog", "off"}, false}, {{"--hetzner-token", "5"}, false}, {{"--concurrency", "4"}, true},
      {{"--no-cache"}, true},         {{"--dashboard", "off"}, true},    {{"--runner-token-env", "RT"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // The variables are needed here because --runner-token-env RT is looked up during parsing and
    // would fail without them.
    auto got = testing::parseLine(parseRunnerUpdate, update(c.flags), withVariables());
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->recreatesVM, c.recreates);
  }
}

// Runs the whole command against a scripted service, so a test can check the requests sent as well
// as the output and the exit code.
class RunnerUpdateRunTest : public testing::SessionFixture {
 protected:
  RunnerUpdateRunTest() {
    // The default profile points at the scripted service. svc is a member and so is already built
    // when the constructor body asks for its URL.
    writeConfig("default", {{"default", svc.url()}});
    *inv.Env = *withVariables().Env;
    (*inv.Env)["VANTREL_TOKEN"] = "pat-token";
    // Both the read and the write go through the real HTTP services, so the request bodies checked
    // below are the ones the command really sends.
    inv.RunnerUpdater = *NewHTTPRunnerService();
    inv.RunnerGetter = *NewHTTPRunnerService();
  }

  // The sample runner as the service holds it, with members replaced.
  static std::string stored(const json::Value& changes = json::Value::object()) {
    // The labels and SSH keys get fixed values here, because the expected PUT bodies repeat them
    // when no flag changes them.
    json::Value r = *json::parse(vantrel::testing::runnerSample("12", "build"));
    r["labels"] = json::Value::array({"docker"});
    r["sshKeyIds"] = json::Value::array({"3"});
    // Applied last, so a caller's member wins over the sample. Each member is replaced whole and
    // not merged, so a github object must carry all its keys.
    for (const auto& [key, value] : changes.items()) r[key] = value;
    return json::encode(r);
  }

  vantrel::testing::FakeService svc;
};

// The PUT carries the full set of fields, not just the change. The concurrency, executor, keys and
// labels come from the GET, while the tokens are null because no flag supplied one.
TEST_F(RunnerUpdateRunTest, ANameAloneReSendsEveryStoredValueWithoutAQuestion) {
  svc.on("GET", "/rest/runner/12").json(stored());
  svc.on("PUT", "/rest/runner/12").json(R"({"runnerId":"12","name":"build-2"})");
  // --agent is given without --yes, so the run can only succeed if a change of name needs no
  // confirmation.
  auto r = run(update({"--name", "build-2", "--agent"}));
  ASSERT_EQ(r.exit, 0) << r.out;
  auto put = svc.requests("PUT", "/rest/runner/12");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(*json::parse(put[0].body),
            *json::parse(R"({"name":"build-2","productId":"7","gitlabHost":"https://gitlab.com","runnerToken":null,)"
                         R"("hetznerAuthToken":null,"concurrency":3,"executor":"docker","sshKeyIds":["3"],)"
                         R"("labels":["docker"]})"));
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["runnerId"], "12");
  // A change that recreates nothing must not report a paid effect. The GitHub test below expects
  // "recreate" in the same member.
  EXPECT_FALSE(data.contains("paid_resource_effect"));
  EXPECT_FALSE(data.contains("idempotencyKey"));
}

TEST_F(RunnerUpdateRunTest, AGitHubRunnerGetsItsOwnBodyAndTheLabelQuestionAfterTheRead) {
  const std::string github = stored(*json::parse(
      R"({"platform":"GITHUB","executor":null,"gitlabHost":null,"github":{"owner":"acme","repository":null,"runnerGroup":null}})"));
  svc.on("GET", "/rest/runner/12").json(github);
  // New labels recreate the VM only on a GitHub runner, and the command learns the platform from
  // the GET. The refusal therefore comes after one request, unlike that for --concurrency, which
  // needs no read.
  testing::expectError(run(update({"--label", "gpu", "--agent"})),
                       {2, "usage", "USAGE", "--yes is required to confirm this paid resource operation"});
  EXPECT_EQ(svc.requests().size(), 1u);  // read, then refused
  svc.verify();
  freshReads();

  svc.on("GET", "/rest/runner/12").json(github);
  // An answer holding just the runner id is enough for success, whereas the empty object in a
  // later test is not.
  svc.on("PUT", "/rest/runner/12").json(R"({"runnerId":"12"})");
  auto r = run(update({"--label", "gpu", "--github-token-env", "GH", "--yes"}));
  ASSERT_EQ(r.exit, 0) << r.out;
  auto put = svc.requests("PUT", "/rest/runner/12");
  ASSERT_EQ(put.size(), 1u);
  // The body has no executor, gitlabHost or runnerToken, and the new token travels inside github.
  // The label flag replaces the stored list: ["docker"] becomes ["gpu"], not both.
  EXPECT_EQ(*json::parse(put[0].body),
            *json::parse(R"({"name":"build","productId":"7","hetznerAuthToken":null,"concurrency":3,)"
                         R"("sshKeyIds":["3"],"labels":["gpu"],"github":{"token":")" +
                         kGitHubToken + R"("}})"));
  EXPECT_EQ(testing::envelope(r)["data"]["paid_resource_effect"], "recreate");
  // The token belongs in the request body only, so both output streams are searched for it.
  EXPECT_EQ((r.out + r.err).find(kGitHubToken), std::string::npos);
}

TEST_F(RunnerUpdateRunTest, ChecksOnTheStoredRunnerComeBeforeAnyWrite) {
  struct Case {
    Words flags;
    json::Value runner;  // members replaced in the stored runner
    testing::WantError want;
  };
  // The --concurrency case passes --yes because that flag recreates the VM and would otherwise
  // stop at the confirmation before the GET. Its value 40 gets through parsing, which only asks
  // for a positive number, and is refused once the runner proves to be a GitHub one with a limit
  // of 32.
  const Case cases[] = {
      {{"--executor", "docker", "--yes"},
       *json::parse(R"({"platform":"GITHUB","github":{"owner":"acme","repository":null,"runnerGroup":null}})"),
       {2, "usage", "USAGE", "--executor cannot be used for GitHub runners; runner 12 is a GitHub runner"}},
      {{"--concurrency", "40", "--yes"},
       *json::parse(R"({"platform":"GITHUB","github":{"owner":"acme","repository":null,"runnerGroup":null}})"),
       {2, "usage", "USAGE", "GitHub runners need a --concurrency from 1 to 32"}},
      {{"--github-token-env", "GH"},
       json::Value::object(),
       {2, "usage", "USAGE", "--github-token-env is only for GitHub runners; runner 12 is a GitLab runner"}},
      {{"--digitalocean-connection", "5"},
       json::Value::object(),
       {2, "usage", "USAGE", "--digitalocean-connection is only for DigitalOcean runners; runner 12 runs on Hetzner"}},
      {{"--hetzner-token", "5"},
       *json::parse(R"({"provider":"digitalocean"})"),
       {2, "usage", "USAGE", "--hetzner-token is only for Hetzner runners; runner 12 runs on DigitalOcean"}},
      {{"--hetzner-token-env", "HZ"},
       *json::parse(R"({"provider":"digitalocean"})"),
       {2, "usage", "USAGE",
        "--hetzner-token-env is only for Hetzner runners; runner 12 runs on DigitalOcean, so use "
        "--provider-token-env"}},
      {{"--name", "x"},
       *json::parse(R"({"platform":"BITBUCKET"})"),
       {13, "compatibility", "UNSUPPORTED_PLATFORM",
        "this CLI version cannot update runners of platform BITBUCKET; update the CLI"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    svc.on("GET", "/rest/runner/12").json(stored(c.runner));
    testing::expectError(run(update(c.flags)), c.want);
    // The GET is scripted and answered, so an empty list of PUTs shows that the refusal fell
    // between the read and the write.
    EXPECT_TRUE(svc.requests("PUT", "/rest/runner/12").empty());
    svc.verify();
    freshReads();
  }
}

TEST_F(RunnerUpdateRunTest, AnAcceptedWriteWhoseAnswerCannotBeReadNamesTheRunner) {
  svc.on("GET", "/rest/runner/12").json(stored());
  // The service accepts the write but its answer lacks the runner id. The change may already be in
  // effect, so the error details must name the runner for the user to look up.
  svc.on("PUT", "/rest/runner/12").json("{}");
  auto r = run(update({"--name", "build-2"}));
  testing::expectError(r, {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible"});
  json::Value details = testing::envelope(r)["error"]["details"];
  EXPECT_EQ(details["runnerId"], "12");
  EXPECT_FALSE(details.contains("idempotencyKey"));
}

TEST_F(RunnerUpdateRunTest, ARecreatingChangeIsConfirmedBeforeTheSession) {
  // The profile does not exist in the config. Getting the confirmation error instead of one about
  // the profile shows that the question comes before the session is opened.
  testing::expectError(run(update({"--concurrency", "4", "--agent", "--profile", "nosuch"})),
                       {2, "usage", "USAGE", "--yes is required to confirm this paid resource operation"});
  EXPECT_TRUE(svc.requests().empty());
}

// At a real console: a recreating flag and --label on a GitHub runner ask one question, before
// the session, and the answer typed there lets the PUT go out.
TEST_F(RunnerUpdateRunTest, AtAConsoleOneQuestionCoversEveryRecreatingChange) {
  const std::string github =
      stored(*json::parse(R"({"platform":"GITHUB","github":{"owner":"acme","repository":null,"runnerGroup":null}})"));
  struct Case {
    const char* typed;
    bool yes;
  };
  // The accepting case scripts a GET and a PUT. The refusing one scripts nothing, because a "no"
  // must end the command before any request.
  for (const Case& c : {Case{"y\n", true}, Case{"nope\n", false}}) {
    SCOPED_TRACE(c.typed);
    // Each round gets its own terminal, so typed text left over from one answer cannot reach the
    // next question.
    vantrel::testing::PseudoTerminal pty;
    inv.Stdin = std::make_shared<io::FdReader>(pty.slave());
    inv.IsTerminal = nullptr;  // the real console probe
    if (c.yes) {
      svc.on("GET", "/rest/runner/12").json(github);
      svc.on("PUT", "/rest/runner/12").json(R"({"runnerId":"12"})");
    }
    pty.type(c.typed);  // waits in the terminal until the question reads it
    auto r = run(update({"--label", "gpu", "--concurrency", "4"}));
    // Compares all of stderr, so a second question would fail here. --concurrency already asks
    // before the read, and its answer also covers the label change that is only recognised as
    // recreating after the GET.
    EXPECT_EQ(r.err, "update runner 12? If it is active, its VM is deleted and recreated. [y/N] ");
    if (c.yes) {
      ASSERT_EQ(r.exit, 0) << r.out;
      EXPECT_EQ(testing::envelope(r)["data"]["paid_resource_effect"], "recreate");
      EXPECT_EQ(svc.requests("PUT", "/rest/runner/12").size(), 1u);
    } else {
      testing::expectError(r, {2, "usage", "USAGE", "operation was not confirmed"});
    }
    svc.verify();
    freshReads();
  }
}

}  // namespace
}  // namespace vantrel::commands::runner
