// The Metrics connection questions at a real console: a pseudo-terminal stands in for the person,
// the questions go to standard error, and each answer decides what is sent.
#include <gtest/gtest.h>

#include "commands/core/console_fixture.h"
#include "support/fake_service.h"

namespace vantrel::commands::metrics {
namespace {

constexpr const char* kConnection =
    R"({"id":"5","name":"prod\u001b[31m","endpoint":"https://otlp.example","headers":[],)"
    R"("created":"2026-01-01T00:00:00Z","updated":"2026-01-01T00:00:00Z","usedBy":[],)"
    R"("externalRunners":[{"runnerId":"31","name":"edge","monitoringEnabled":true}]})";
// Runner 7 has no recreate member and runner 8 has recreate false, which is why the question below
// lists "build" plainly and "old" as unknown and not recreated.
constexpr const char* kRecreateRequired =
    R"({"code":"METRICS_CONNECTION_RECREATE_REQUIRED","runners":[{"runnerId":"7","name":"build","state":"READY"},)"
    R"({"runnerId":"8","name":"old","state":"READY","recreate":false}]})";
constexpr const char* kRecreateQuestion =
    "recreates the VMs of active runners and leaves unknown runners on the previous settings until they are edited or "
    "recreated: build, old (unknown, not recreated). Continue? [y/N] ";

class MetricsConsoleTest : public testing::ConsoleFixture {
 protected:
  MetricsConsoleTest() {
    writeConfig("default", {{"default", svc.url()}});
    inv.Env = std::map<std::string, std::string>{{"VANTREL_TOKEN", "tok"}};
  }
  vantrel::testing::FakeService svc;
};

TEST_F(MetricsConsoleTest, AConfirmedRecreateSendsTheUpdateOnceMore) {
  svc.on("GET", "/rest/metrics-connections/5").json(kConnection);
  // The replies to one path are used in the order they were added: the first PUT gets this 409,
  // the second the success.
  svc.on("PUT", "/rest/metrics-connections/5").status(409).json(kRecreateRequired);
  svc.on("PUT", "/rest/metrics-connections/5")
      .json(std::string(R"({"connection":)") + kConnection + R"(,"recreatedRunners":[]})");
  // " YES " with blanks and capitals counts as yes, so the answer is trimmed and compared without
  // regard to case.
  const int exit = execute({"metrics", "update", "--id", "5", "--new-name", "prod2"},
                           [&] { answer("Continue? [y/N] ", " YES \n"); });
  ASSERT_EQ(exit, 0) << stdoutText->text();
  // The service's name reaches the console only through the human sanitiser.
  EXPECT_EQ(stderrText->text().find('\x1b'), std::string::npos) << stderrText->text();
  EXPECT_NE(stderrText->text().find(kRecreateQuestion), std::string::npos) << stderrText->text();
  const auto requests = svc.requests();
  // One GET, the refused PUT and the confirmed PUT. The two PUTs must carry the same body; the
  // consent shows in the query alone.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].query, "");
  EXPECT_EQ(requests[2].query, "recreateRunners=true");
  EXPECT_EQ(requests[1].body, requests[2].body);
}

TEST_F(MetricsConsoleTest, DeleteQuestionsDecideWhatIsSent) {
  // No at the first question: nothing is changed.
  svc.on("GET", "/rest/metrics-connections/5").json(kConnection);
  int exit = execute({"metrics", "delete", "--id", "5"}, [&] { answer("[y/N] ", "n\n"); });
  EXPECT_EQ(exit, 2);
  EXPECT_NE(stdoutText->text().find("operation was not confirmed"), std::string::npos) << stdoutText->text();
  EXPECT_NE(stderrText->text().find(" and its stored headers, so its runners send to no connection? The agents of the "
                                    "external runners edge stop sending until reinstalled. [y/N] "),
            std::string::npos)
      << stderrText->text();
  // The one request is the GET that supplied the names for the question.
  EXPECT_EQ(svc.requests().size(), 1u);

  // Yes, then no at the recreate question: the refusal after one delete.
  svc.on("GET", "/rest/metrics-connections/5").json(kConnection);
  svc.on("DELETE", "/rest/metrics-connections/5").status(409).json(kRecreateRequired);
  exit = execute({"metrics", "delete", "--id", "5"}, [&] {
    answer("[y/N] ", "y\n");
    // An empty line takes the default of the [y/N] prompt, which is no. The exit is 2 again, but
    // the output has to carry the service's code.
    answer(kRecreateQuestion, "\n");
  });
  EXPECT_EQ(exit, 2);
  EXPECT_NE(stdoutText->text().find("METRICS_CONNECTION_RECREATE_REQUIRED"), std::string::npos);
  // Requests add up over both runs: a GET from the first, then a GET and a DELETE. The DELETE has
  // no query, so no recreate was asked of the service.
  EXPECT_EQ(svc.requests().size(), 3u);
  EXPECT_EQ(svc.requests().back().method, "DELETE");
  EXPECT_EQ(svc.requests().back().query, "");
}

TEST_F(MetricsConsoleTest, AHeaderValueIsAskedWithoutEcho) {
  svc.on("POST", "/rest/metrics-connections").json(kConnection);
  const int exit =
      execute({"metrics", "create", "--name", "prod", "--endpoint", "https://otlp.example", "--header", "X-Team"}, [&] {
        EXPECT_TRUE(stderrText->waitFor("Value of header X-Team: "));
        // Typing has to wait until echo is off. The terminal would echo an earlier keystroke, and
        // the secret would turn up in pty.shown().
        EXPECT_TRUE(pty.waitForEchoOff());
        pty.type("typed-secret-1\n");
      });
  ASSERT_EQ(exit, 0) << stdoutText->text();
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_NE(svc.requests()[0].body.find(R"({"name":"X-Team","value":"typed-secret-1"})"), std::string::npos);
  // The person's Enter is not echoed, so the line break after the question is written by the
  // command itself.
  EXPECT_EQ(stderrText->text(), "Value of header X-Team: \n");
  EXPECT_EQ(stdoutText->text().find("typed-secret-1"), std::string::npos);
  EXPECT_EQ(pty.shown().find("typed-secret-1"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::commands::metrics
