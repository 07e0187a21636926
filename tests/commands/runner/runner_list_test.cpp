/*
 * Runs the runner list command and checks what it prints and which exit code it ends with. The
 * fixture's scripted lister supplies runners or an error, and the output is compared with fixed
 * text or read back as an envelope. runAsGiven leaves the output mode to the arguments, while the
 * result of run is read as a JSON envelope though no mode is passed. The last test puts the HTTP
 * lister in place of the scripted one and answers it from a fake service.
 */
#include "commands/runner/runner_list.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "runner_adapter_fixture.h"
#include "runner_command_fixture.h"

namespace vantrel::commands::runner {
namespace {

using testing::sampleRunner;
using testing::WantError;

class RunnerListCommandTest : public testing::RunnerCommandFixture {};

// The words "service text" are there to be lost: after mapRunnerListerError the Failures table
// expects "authorization failed" with exit code 4.
ErrorPtr forbidden() {
  auto e = api::makeClientError("authorization", "FORBIDDEN", "service text", nullptr);
  e->httpStatus = 403;
  return e;
}

// sampleRunner("7", "build") as written in every mode.
constexpr const char* kRunnerJson =
    R"({"runnerId":"7","productId":"7","name":"build","cpus":2,"memory":4096,"disk":40,"concurrency":2,)"
    R"("executor":"docker","ipv4":"","ipv6":"","state":"READY","stateDescription":"","duplicatable":false,)"
    R"("locationCountry":null,"locationCity":null,"gitlabHost":null,"cpuArchitecture":"x86","sshKeyIds":[],)"
    R"("labels":[],"monitoringEnabled":true,"monthlyPrice":null,"platform":"GITLAB"})";
// The same runner as a jsonl line, where the keys stand in alphabetical order instead of the order
// in kRunnerJson.
constexpr const char* kRunnerLine =
    R"({"concurrency":2,"cpuArchitecture":"x86","cpus":2,"disk":40,"duplicatable":false,"executor":"docker",)"
    R"("gitlabHost":null,"ipv4":"","ipv6":"","labels":[],"locationCity":null,"locationCountry":null,"memory":4096,)"
    R"("monitoringEnabled":true,"monthlyPrice":null,"name":"build","platform":"GITLAB","productId":"7",)"
    R"("runnerId":"7","sshKeyIds":[],"state":"READY","stateDescription":""})";

TEST_F(RunnerListCommandTest, EveryOutputMode) {
  // This one scripted answer serves the three runs below.
  lister->script.push({sampleRunner("7", "build"), sampleRunner("8", "deploy")});
  // Runner 8 is made from the text of runner 7. Both searched texts, "runnerId":"7" and
  // "name":"build", are 14 characters long, the length passed to replace, so a changed search text
  // needs a new number. productId stays "7" for both runners.
  std::string second = kRunnerJson;
  second.replace(second.find(R"("runnerId":"7")"), 14, R"("runnerId":"8")");
  second.replace(second.find(R"("name":"build")"), 14, R"("name":"deploy")");

  auto json = runAsGiven({"runner", "list", "--json"});
  ASSERT_EQ(json.exit, 0) << json.out;
  EXPECT_EQ(json.out, testing::successLine("runner.list", R"({"origin":"https://api.vantrel.dev","profile":"default",)"
                                                          R"("runners":[)" +
                                                              std::string(kRunnerJson) + "," + second + "]}"));

  // jsonl has no envelope on success: one line per runner, without origin or profile.
  auto lines = runAsGiven({"runner", "list", "--output", "jsonl"});
  ASSERT_EQ(lines.exit, 0);
  std::string secondLine = kRunnerLine;
  secondLine.replace(secondLine.find(R"("name":"build")"), 14, R"("name":"deploy")");
  secondLine.replace(secondLine.find(R"("runnerId":"7")"), 14, R"("runnerId":"8")");
  EXPECT_EQ(lines.out, std::string(kRunnerLine) + "\n" + secondLine + "\n");

  auto human = runAsGiven({"runner", "list"});
  ASSERT_EQ(human.exit, 0);
  const std::string head =
      "runner.list\nOrigin: https://api.vantrel.dev\nProfile: default\nRunners:\n  -\n    Concurrency: 2\n"
      "    Cpu Architecture: x86\n    Cpus: 2\n";
  EXPECT_EQ(human.out.substr(0, head.size()), head);
  EXPECT_NE(human.out.find("    Show in dashboard: true\n"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("    Runner ID: 8\n"), std::string::npos) << human.out;
  EXPECT_EQ(human.out.find("Locations"), std::string::npos) << "null values are left out";
  EXPECT_EQ(human.err, "");
}

TEST_F(RunnerListCommandTest, AnEmptyScope) {
  lister->script.push({});
  EXPECT_EQ(
      runAsGiven({"runner", "list", "--json"}).out,
      testing::successLine("runner.list", R"({"origin":"https://api.vantrel.dev","profile":"default","runners":[]})"));
  // With no runners jsonl writes nothing, not even an empty line, whereas the human view says
  // (none).
  EXPECT_EQ(runAsGiven({"runner", "list", "--output", "jsonl"}).out, "");
  EXPECT_EQ(runAsGiven({"runner", "list"}).out,
            "runner.list\nOrigin: https://api.vantrel.dev\nProfile: default\nRunners:\n  (none)\n");
}

TEST_F(RunnerListCommandTest, ListsInTheSelectedOrganizationWithoutExternalRunners) {
  lister->script.push({sampleRunner("7", "build")});
  auto r = run({"runner", "list", "--org", "Acme"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value data = testing::envelope(r)["data"];
  EXPECT_FALSE(data.contains("externalRunners")) << "the lister cannot list external runners";
  ASSERT_EQ(lister->calls.size(), 1u);
  // The name Acme given with --org reaches the lister as the id "10".
  EXPECT_EQ(lister->calls[0].organization, "10");
  EXPECT_EQ(lister->calls[0].origin, testing::kDefaultOrigin);
  EXPECT_EQ(lister->calls[0].token, "tok");
}

TEST_F(RunnerListCommandTest, Failures) {
  struct Case {
    const char* name;
    ErrorPtr err;
    WantError want;
  };
  // The network and timed out cases both end with 9 and differ in category, code and message. An
  // error without an exit code falls back to usage with exit 2, and its own text "adapter said no"
  // is replaced.
  const Case cases[] = {
      {"incompatible",
       incompatibleRunnerList(),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"}},
      {"forbidden", mapRunnerListerError(forbidden()), {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {"retryable", testing::exitError(8), {8, "retryable", "RETRYABLE", "request may be retried"}},
      {"network", testing::exitError(9), {9, "network", "NETWORK", "network error"}},
      {"timed out", api::markTimedOut(testing::exitError(9)), {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {"no exit code", makeError("adapter said no"), {2, "usage", "USAGE", "runner list failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *lister = {};
    // The lister is reset just before, so that neither the script nor the recorded calls of the
    // previous case carry over.
    lister->script.fail(c.err);
    auto r = run({"runner", "list"});
    testing::expectError(r, c.want);
    EXPECT_EQ(testing::envelope(r)["command"], "runner.list");
  }

  inv.RunnerLister = nullptr;
  testing::expectError(run({"runner", "list"}), {12, "config", "CONFIG", "runner lister is unavailable"});
  // The lister is still null here, so exit 3 in place of 12 shows that the missing token is
  // reported before the missing lister.
  inv.Env->erase("VANTREL_TOKEN");
  testing::expectError(run({"runner", "list"}), {3, "authentication", "UNAUTHENTICATED", "authentication failed"});
}

// The HTTP lister against a scripted service: one bad runner fails the whole answer.
TEST_F(RunnerListCommandTest, StrictDecodingThroughTheHTTPLister) {
  testing::FakeService svc;
  writeConfig("default", {{"default", svc.url()}});
  inv.RunnerLister = *NewHTTPRunnerService();
  // The bad runner comes after two good ones, so output written while decoding would already hold
  // two lines. jsonl is the mode where this would show.
  json::Value bad = testing::runnerObject("9");
  bad.erase("ipv6");
  svc.on("GET", "/rest/runner")
      .json(json::encode(json::Value::array({testing::runnerObject("7"), testing::runnerObject("8"), bad})));
  auto r = runAsGiven({"runner", "list", "--output", "jsonl"});
  EXPECT_EQ(r.exit, 13);
  EXPECT_EQ(r.out.find("\"runnerId\""), std::string::npos) << "no partial output: " << r.out;
  json::Value e = testing::envelope(r);
  EXPECT_EQ(e["error"]["code"], "INCOMPATIBLE_RESPONSE");
  EXPECT_EQ(e["error"]["message"], "runner response is incompatible");

  // Registering the route again changes its answer for the next run.
  svc.on("GET", "/rest/runner").json(json::encode(json::Value::array({testing::runnerObject("7")})));
  svc.on("GET", "/rest/external-runner").status(404).json("{}");
  auto ok = run({"runner", "list"});
  ASSERT_EQ(ok.exit, 0) << ok.out;
  EXPECT_EQ(testing::envelope(ok)["data"]["runners"][0]["runnerId"], "7");
  EXPECT_EQ(testing::envelope(ok)["data"]["externalRunners"], json::Value::array()) << "not found reads as none";
  EXPECT_EQ(svc.requests().back().header("Authorization"), "Bearer tok");
}

}  // namespace
}  // namespace vantrel::commands::runner
