// The delete of an external runner at a real console: the question, then the id typed back.
#include <gtest/gtest.h>

#include "commands/core/console_fixture.h"
#include "support/external_runner_sample.h"
#include "support/fake_service.h"

namespace vantrel::commands::external_runner {
namespace {

// Runs the command against the fake service: the config written here points to its URL, and the
// token comes from the environment.
class ExternalRunnerConsoleTest : public testing::ConsoleFixture {
 protected:
  ExternalRunnerConsoleTest() {
    // The service is a member, so it is already constructed and has its URL when this body runs.
    writeConfig("default", {{"default", svc.url()}});
    inv.Env = std::map<std::string, std::string>{{"VANTREL_TOKEN", "tok"}};
  }
  vantrel::testing::FakeService svc;
};

TEST_F(ExternalRunnerConsoleTest, DeleteByNameAsksForTheResolvedId) {
  svc.on("GET", "/rest/external-runner").json("[" + vantrel::testing::externalRunnerSample("42", "edge") + "]");
  svc.on("DELETE", "/rest/external-runner/42").json(R"({"runnerId":"42","uninstallCommand":"sudo sh u.sh"})");
  const int exit = execute({"external-runner", "delete", "--name", "edge"}, [&] {
    // The callback answers the prompts in the order they must appear. The second one shows 42,
    // although the command line held only the name.
    answer("Continue? [y/N] ", "y\n");
    answer("Enter external runner id 42 to confirm: ", "42\n");
  });
  EXPECT_EQ(exit, 0) << stdoutText->text();
  // The list read that resolved the name, then the DELETE.
  EXPECT_EQ(svc.requests().size(), 2u);

  // A wrong id typed back removes nothing.
  svc.on("GET", "/rest/external-runner").json("[" + vantrel::testing::externalRunnerSample("42", "edge") + "]");
  const int refused = execute({"external-runner", "delete", "--name", "edge"}, [&] {
    // "yes" counts as consent just like "y", so the run gets as far as the second question. There
    // the name is typed instead of the id, and the command ends with exit 2.
    answer("Continue? [y/N] ", "yes\n");
    answer("Enter external runner id 42 to confirm: ", "edge\n");
  });
  EXPECT_EQ(refused, 2);
  EXPECT_NE(stdoutText->text().find("confirmation does not match external runner id"), std::string::npos)
      << stdoutText->text();
  // Only the list read was added to the two earlier requests.
  EXPECT_EQ(svc.requests().size(), 3u);
}

}  // namespace
}  // namespace vantrel::commands::external_runner
