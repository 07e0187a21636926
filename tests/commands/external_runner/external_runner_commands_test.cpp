// The external-runner commands: their parse steps as tables, and the run steps through the HTTP
// client against the scripted service (what is sent, how often, and what is written).
#include "commands/external_runner/external_runner_commands.h"

#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/core/service_command_fixture.h"
#include "support/external_runner_sample.h"

namespace vantrel::commands::external_runner {
namespace {

using testing::errorOf;
using testing::expectError;
using testing::expectUsage;
using testing::parseLine;
using vantrel::testing::externalRunnerSample;

// The one message that SelectorRefusals expects whether the selector is missing, doubled or
// malformed, so a refusal doesn't say which of the three it was.
constexpr const char* kSelectorRefusal = "exactly one valid --id or --name is required";

// The parse error of an external-runner command line, null when it parses.
ErrorPtr parseError(const std::vector<std::string>& args) {
  // The first word is the command group and the second picks the parser. A line with fewer than
  // two words throws here instead of reaching a parser.
  const std::string& command = args.at(1);
  if (command == "create") return errorOf(parseLine(parseExternalRunnerCreate, args));
  if (command == "update") return errorOf(parseLine(parseExternalRunnerUpdate, args));
  if (command == "delete") return errorOf(parseLine(parseExternalRunnerDelete, args));
  // get and install-command share the plain selector parser. Any word not matched above also lands
  // here, so a new command with a parser of its own needs its own branch.
  return errorOf(parseLine(parseExternalRunnerSelector, args));
}

TEST(ExternalRunnerParse, SelectorRefusals) {
  // In order: both selectors at once, none at all, an id with a leading zero, an id that is no
  // number, a name with a leading blank, and a name with a line break. A bad value is refused, not
  // trimmed or normalized: "07" does not become 7.
  const std::vector<std::vector<std::string>> selectors = {
      {"--id", "7", "--name", "edge"}, {}, {"--id", "07"}, {"--id", "abc"}, {"--name", " edge"}, {"--name", "a\nb"},
  };
  // These four commands take a selector, and each is tried with all six bad ones, which makes 24
  // refusals. create is left out because its --name is the name to give, not one to look up.
  for (const char* command : {"get", "install-command", "delete", "update"}) {
    for (const auto& selector : selectors) {
      std::vector<std::string> args{"external-runner", command};
      args.insert(args.end(), selector.begin(), selector.end());
      // An update without a change flag is refused for that reason too. Adding a valid one leaves
      // the selector as the only thing wrong, so the expected message is the right one to check.
      if (std::string(command) == "update") args.insert(args.end(), {"--dashboard", "on"});
      SCOPED_TRACE(::testing::PrintToString(args));
      // The error names the command in dotted form, for example external-runner.get for the words
      // "external-runner get".
      expectUsage(parseError(args), std::string("external-runner.") + command, kSelectorRefusal);
    }
  }
}

TEST(ExternalRunnerParse, CreateAndUpdateRefusals) {
  struct Case {
    // Holds the words after the group name, so the first entry is the command. The loop below uses
    // it again to build the dotted command name.
    std::vector<std::string> args;
    std::string message;
  };
  // A missing --platform and an empty one get different messages: the first is "required", the
  // second is a value outside the two allowed. Blanks around a platform are not trimmed.
  // --dashboard is case-sensitive, so "On" is refused, although "GitHub" passes as a platform in
  // the next test.
  const Case cases[] = {
      {{"create", "--platform", "gitlab"}, "a non-empty --name is required"},
      {{"create", "--name", " build", "--platform", "gitlab"}, "a non-empty --name is required"},
      {{"create", "--name", "build-01"}, "--platform gitlab or github is required"},
      {{"create", "--name", "build-01", "--platform", ""}, "--platform must be gitlab or github"},
      {{"create", "--name", "build-01", "--platform", " gitlab"}, "--platform must be gitlab or github"},
      {{"create", "--name", "build-01", "--platform", "bitbucket"}, "--platform must be gitlab or github"},
      {{"create", "--name", "b", "--platform", "gitlab", "--label", "a\nb"}, "--label must be single-line text"},
      {{"create", "--name", "b", "--platform", "gitlab", "--dashboard", "On"}, "--dashboard must be on or off"},
      {{"update", "--id", "7"}, "at least one update flag is required"},
      {{"update", "--id", "7", "--new-name", ""}, "--new-name must be non-empty single-line text"},
      {{"update", "--id", "7", "--platform", "svn"}, "--platform must be gitlab or github"},
      {{"update", "--id", "7", "--send-to", "p", "--no-send-to"}, "--send-to and --no-send-to are mutually exclusive"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"external-runner"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    // The first entry of the row completes the command name, so a create row expects
    // external-runner.create and an update row external-runner.update.
    expectUsage(parseError(args), "external-runner." + c.args[0], c.message);
  }
}

TEST(ExternalRunnerParse, SettingsHoldOnlyWhatWasGiven) {
  // Two --label flags are given, but one label comes out: " a " is trimmed to "a" and the empty
  // one is dropped. The platform is accepted in mixed case and stored in upper case, the form the
  // service is sent.
  auto created = parseLine(parseExternalRunnerCreate, {"external-runner", "create", "--name", "build-01", "--platform",
                                                       "GitHub", "--label", " a ", "--label", ""});
  // Stops the test on a parse failure, since the lines below read the parsed settings.
  ASSERT_TRUE(created.ok()) << created.error()->message();
  const ExternalRunnerRequest& r = created->settings.request;
  EXPECT_EQ(r.Name, "build-01");
  EXPECT_EQ(r.Platform, "GITHUB");
  EXPECT_EQ(r.Labels, std::vector<std::string>{"a"});
  // A flag that was not given stays unset instead of taking a default. The request body depends on
  // this: an unset field is left out, while a false or empty one is sent and changes the runner.
  EXPECT_FALSE(r.MonitoringEnabled.has_value());
  EXPECT_FALSE(r.MetricsConnectionID.has_value());

  // The dotless i upper-cases to I, as Unicode has it.
  auto dotless =
      parseLine(parseExternalRunnerCreate, {"external-runner", "create", "--name", "b", "--platform", "g\xc4\xb1tlab"});
  ASSERT_TRUE(dotless.ok());
  // The input spells the second letter as the two UTF-8 bytes of the dotless i. Upper-casing byte
  // by byte would leave them as they are, and the name would not match GITLAB.
  EXPECT_EQ(dotless->settings.request.Platform, "GITLAB");

  auto cleared = parseLine(parseExternalRunnerUpdate, {"external-runner", "update", "--id", "7", "--label", ""});
  ASSERT_TRUE(cleared.ok());
  // A lone empty --label means "remove the labels". The field is then set and holds an empty list,
  // which is not the same as unset: update sends "labels":[] for it and would send nothing for an
  // unset one.
  EXPECT_EQ(cleared->settings.request.Labels, std::vector<std::string>{});
  EXPECT_FALSE(cleared->settings.request.Name.has_value());
  EXPECT_FALSE(cleared->settings.request.Platform.has_value());
}

// Adds nothing to the shared fixture. It gives these tests a suite name of their own, while the
// scripted service and the helpers that run a command and read its output come from the base.
class ExternalRunnerCommandTest : public testing::ServiceCommandFixture {};

TEST_F(ExternalRunnerCommandTest, CreateSendsOnlyTheGivenSettingsOnce) {
  svc.on("POST", "/rest/external-runner").json(externalRunnerSample("31", "build-01"));
  auto r = run({"external-runner", "create", "--name", "build-01", "--platform", "GitHub"});
  json::Value d = data(r);
  EXPECT_EQ(d["externalRunner"]["runnerId"], "31");
  // The id in the hint is taken from the service's answer. The command line held only a name, so
  // 31 can't come from anywhere else.
  EXPECT_EQ(d["nextStep"], "run vantrel external-runner install-command --id 31 and run its command on the server");
  ASSERT_EQ(svc.requests().size(), 1u);
  // The body is compared as a whole string, so an extra member such as an empty label list would
  // fail the test, and so would another order of the members.
  EXPECT_EQ(svc.requests()[0].body, R"({"name":"build-01","platform":"GITHUB"})");
}

TEST_F(ExternalRunnerCommandTest, UpdateBodies) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // Each row gives the flags and the exact body they must produce. The first three show values
  // that look like "nothing" but have to be sent: an empty list clears the labels, false turns the
  // dashboard off, and an empty connection id detaches the runner from where it sends.
  const Case cases[] = {
      {{"--label", ""}, R"({"labels":[]})"},
      {{"--dashboard", "off"}, R"({"monitoringEnabled":false})"},
      {{"--no-send-to"}, R"({"metricsConnectionId":""})"},
      {{"--send-to", "12"}, R"({"metricsConnectionId":"12"})"},
      {{"--new-name", "edge 2", "--platform", "gitlab", "--label", "x", "--label", "y"},
       R"({"name":"edge 2","platform":"GITLAB","labels":["x","y"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The path is the same for each row, so its answer is scripted anew before each run.
    svc.on("PUT", "/rest/external-runner/7").json(externalRunnerSample("7", "edge"));
    std::vector<std::string> args{"external-runner", "update", "--id", "7"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    freshReads();
    json::Value d = data(run(args));
    EXPECT_FALSE(d.contains("nextStep"));  // the sample needs no reinstall
    // The service keeps the requests of earlier rows, so the newest one is the one this row
    // caused.
    EXPECT_EQ(svc.requests().back().body, c.body);
  }
  // One request for each row: an update by id goes straight to the PUT and does not read the
  // runner first.
  EXPECT_EQ(svc.requests().size(), std::size(cases));
}

TEST_F(ExternalRunnerCommandTest, UpdateNeedingAReinstallSaysSo) {
  std::string answer = externalRunnerSample("7", "edge");
  // The sample says no reinstall is needed, so its text is edited. 23 is the length of the member
  // being replaced: 17 characters for the quoted key, one for the colon and five for false. If the
  // sample stops containing this text, find returns npos and replace throws, so the test fails
  // instead of passing on an unchanged answer.
  answer.replace(answer.find(R"("reinstallNeeded":false)"), 23, R"("reinstallNeeded":true)");
  svc.on("PUT", "/rest/external-runner/7").json(answer);
  json::Value d = data(run({"external-runner", "update", "--id", "7", "--dashboard", "on"}));
  EXPECT_EQ(d["nextStep"],
            "the server runs outdated settings; run vantrel external-runner install-command --id 7 and run its "
            "command on the server");
}

TEST_F(ExternalRunnerCommandTest, NamesAreMatchedExactly) {
  // Two runners with different ids but the same name, for the ambiguous case below.
  const std::string two = "[" + externalRunnerSample("7", "edge") + "," + externalRunnerSample("8", "edge") + "]";
  svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("7", "edge") + "]");
  // The name differs from the listed one only in its capital letter. The list holds a single
  // runner, yet it is not taken as a near match.
  expectError(run({"external-runner", "get", "--name", "Edge"}),
              {5, "not_found", "NOT_FOUND", "external runner was not found"});
  svc.on("GET", "/rest/external-runner").json(two);
  // With two equal names the command picks neither and points to the id. It stops before asking
  // for an install link, which the request count at the end confirms.
  expectError(run({"external-runner", "install-command", "--name", "edge"}),
              {6, "conflict", "AMBIGUOUS", "external runner name is ambiguous; use the id"});

  svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("7", "edge") + "]");
  json::Value d = data(run({"external-runner", "get", "--name", "edge"}));
  EXPECT_EQ(d["externalRunner"]["runnerId"], "7");
  // A member the service sent as null is printed as null, while metricsStatus, which the sample
  // lacks, stays absent. Scripts reading the output can tell the two apart.
  EXPECT_EQ(d["externalRunner"]["specs"], nullptr);
  EXPECT_FALSE(d["externalRunner"].contains("metricsStatus"));
  // Three runs made three list reads. So get by name answers from the list entry it found, without
  // a second read by id.
  EXPECT_EQ(svc.requests().size(), 3u);
}

TEST_F(ExternalRunnerCommandTest, InstallCommandLeavesTheScriptAddressOut) {
  svc.on("POST", "/rest/external-runner/7/install-link")
      .json(R"({"url":"https://get.example/s/abc","command":"curl -fsS https://get.example/s/abc | sudo sh",)"
            R"("expiresAt":"2026-01-02T03:19:05Z","uninstallCommand":"sudo sh uninstall.sh"})");
  auto r = run({"external-runner", "install-command", "--id", "7"});
  json::Value d = data(r);
  EXPECT_EQ(d["runnerId"], "7");
  EXPECT_EQ(d["command"], "curl -fsS https://get.example/s/abc | sudo sh");
  EXPECT_EQ(d["expiresAt"], "2026-01-02T03:19:05Z");
  EXPECT_EQ(d["uninstallCommand"], "sudo sh uninstall.sh");
  // The service's answer has the address both as its own member and inside the command. Only the
  // member is dropped; the command is printed whole because it can't run without the address.
  EXPECT_FALSE(d.contains("url"));
  // Searches the raw output as well, so the key can't turn up outside the data object that the
  // line above checks.
  EXPECT_EQ(r.out.find("\"url\""), std::string::npos);
}

TEST_F(ExternalRunnerCommandTest, DeleteIsConfirmedByTheIdItRemoves) {
  // By id, a mismatched --confirm is refused before anything is read.
  expectError(run({"external-runner", "delete", "--id", "42", "--yes", "--confirm", "43"}),
              {2, "usage", "USAGE", "--confirm must exactly match --id"});
  // When the selector is an id, --confirm can be compared with it straight away: 43 against 42
  // fails without a request.
  EXPECT_TRUE(svc.requests().empty());

  // By name, --confirm must equal the id the name resolved to.
  svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("42", "edge") + "]");
  // Here the confirmation repeats the name, which is not enough even though it is the selector
  // that was given. The list has to be read first to learn the id 42, so this refusal costs one
  // request, and no DELETE follows.
  expectError(run({"external-runner", "delete", "--name", "edge", "--yes", "--confirm", "edge"}),
              {2, "usage", "USAGE", "--confirm must exactly match --id"});
  svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("42", "edge") + "]");
  svc.on("DELETE", "/rest/external-runner/42").json(R"({"runnerId":"42","uninstallCommand":"sudo sh u.sh"})");
  freshReads();
  json::Value d = data(run({"external-runner", "delete", "--name", "edge", "--yes", "--confirm", "42"}));
  EXPECT_EQ(d["runnerId"], "42");
  EXPECT_EQ(d["deleted"], true);
  EXPECT_EQ(d["uninstallCommand"], "sudo sh u.sh");
  EXPECT_EQ(d["nextStep"],
            "the agent stops reporting; to remove it, run the uninstall command on the server in the folder of the "
            "install script");
  // One list read for the refused run, then a list read and a DELETE for the confirmed one.
  EXPECT_EQ(svc.requests().size(), 3u);
}

TEST_F(ExternalRunnerCommandTest, ServiceRefusals) {
  // One row is a full round trip: the words after the group name, the request the service expects
  // with the answer it gives, and the error the user must see.
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    int status;
    std::string body;
    testing::WantError want;
  };
  // The text expected when the service refuses a create for want of a plan. It says that deleting
  // still works, so a user without a plan knows how to clean up.
  const std::string created =
      "the organization has no active plan, which adding and changing external runners and "
      "their install commands need; deleting still works";
  // The HTTP status settles the exit: 404 gives 5, 403 gives 4, 400 gives 7 and 409 gives 6. A
  // known service code adds a specific message, as the two 409 rows show: with
  // PLATFORM_CHANGE_BLOCKED the user is told what to do, with an empty object only that there was
  // a conflict. A 500 on create gives 10, because the runner may exist by then. The last row is a
  // 200 whose record lacks required members, which gives 13.
  const Case cases[] = {
      {{"list"},
       "GET",
       "/rest/external-runner",
       404,
       "{}",
       {5, "not_found", "NOT_FOUND", "external runner was not found"}},
      {{"create", "--name", "b", "--platform", "gitlab"},
       "POST",
       "/rest/external-runner",
       403,
       R"({"code":"SUBSCRIPTION_REQUIRED"})",
       {4, "authorization", "SUBSCRIPTION_REQUIRED", created}},
      {{"install-command", "--id", "7"},
       "POST",
       "/rest/external-runner/7/install-link",
       400,
       R"({"code":"NOTHING_TO_INSTALL"})",
       {7, "validation", "NOTHING_TO_INSTALL",
        "the agent would have nothing to do; enable --dashboard on or --send-to first"}},
      {{"update", "--id", "7", "--platform", "github"},
       "PUT",
       "/rest/external-runner/7",
       409,
       R"({"code":"PLATFORM_CHANGE_BLOCKED"})",
       {6, "conflict", "PLATFORM_CHANGE_BLOCKED",
        "the external runner has an autoscaling policy, whose burst runners register on its current platform; "
        "delete the policy with runner autoscaling delete first, then change --platform"}},
      {{"delete", "--id", "7", "--yes", "--confirm", "7"},
       "DELETE",
       "/rest/external-runner/7",
       409,
       "{}",
       {6, "conflict", "CONFLICT", "runner mutation conflicted"}},
      {{"create", "--name", "b", "--platform", "gitlab"},
       "POST",
       "/rest/external-runner",
       500,
       "{}",
       {10, "unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly"}},
      {{"get", "--id", "7"},
       "GET",
       "/rest/external-runner/7",
       200,
       R"({"runnerId":"7"})",
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "external runner response is incompatible"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"external-runner"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    svc.on(c.method, c.path).status(c.status).json(c.body);
    // The service is shared by the rows and its requests add up, so the count is taken before each
    // run and compared with the count after it.
    const std::size_t before = svc.requests().size();
    expectError(run(args), c.want);
    EXPECT_EQ(svc.requests().size(), before + 1);  // nothing is sent twice
  }
}

TEST_F(ExternalRunnerCommandTest, TheGlobalOrganizationAndTokenVariableAreRefused) {
  // Both flags end with exit 2, the same as the usage errors above, and the check after the loop
  // shows that they are refused before any request goes out.
  for (const char* flag : {"--org", "--token-env"}) {
    SCOPED_TRACE(flag);
    auto r = run({"external-runner", "list", flag, "X"});
    EXPECT_EQ(r.exit, 2) << r.out;
  }
  EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace vantrel::commands::external_runner
