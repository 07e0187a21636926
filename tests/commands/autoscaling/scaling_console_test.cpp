// The autoscaling confirmations at a real console: the questions on standard error, the answers
// typed on a pseudo-terminal, and nothing sent before a yes.
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatch.h"
#include "platform/pseudo_terminal.h"
#include "support/locked_writer.h"
#include "scaling_fixture.h"

namespace vantrel::commands::autoscaling {
namespace {

using vantrel::testing::LockedWriter;
using vantrel::testing::PseudoTerminal;

class ScalingConsoleTest : public testing::ScalingCommandFixture {
 protected:
  ScalingConsoleTest() {
    inv.Stdin = console;
    inv.Stdout = output;
    inv.Stderr = questions;
    inv.IsTerminal = nullptr;  // the real console probe
  }
  // Execute blocks while it waits for an answer, so the typing runs on a second thread. The join
  // has to come before the return: the person callback refers to the caller's variables, and
  // destroying a joinable thread ends the program.
  int execute(std::vector<std::string> args, const std::function<void()>& person) {
    inv.Args = std::move(args);
    inv.Args.push_back("--json");
    std::thread typist(person);
    const int exit = commands::Execute(inv);
    typist.join();
    return exit;
  }
  // Typing waits for the question, which proves that it was shown first. A missing question is
  // recorded without stopping, so the line is still typed and the command is not left waiting for
  // input.
  void answer(const std::string& question, const std::string& line) {
    EXPECT_TRUE(questions->waitFor(question)) << questions->text();
    pty.type(line);
  }

  // Declared before console, which is built from its slave end and is destroyed first.
  PseudoTerminal pty;
  std::shared_ptr<io::FdReader> console = std::make_shared<io::FdReader>(pty.slave());
  std::shared_ptr<io::StringWriter> output = std::make_shared<io::StringWriter>();
  std::shared_ptr<LockedWriter> questions = std::make_shared<LockedWriter>();
};

TEST_F(ScalingConsoleTest, EnableAsksThePaidQuestionNamingTheTarget) {
  scaling->toggled.push(testing::samplePolicy("7"));
  const std::string q =
      "enable the scaling policy of runner build? It may create paid burst runners while the runner is busy. [y/N] ";
  EXPECT_EQ(execute({"runner", "autoscaling", "enable", "--name", "build"}, [&] { answer(q, "Y\n"); }), 0)
      << output->text();
  // Equality, not a search: a second question or a stray message would fail here.
  EXPECT_EQ(questions->text(), q);
  EXPECT_EQ(scaling->ops(), std::vector<std::string>{"SetEnabled"});
}

TEST_F(ScalingConsoleTest, ADeclinedDisableSendsNothing) {
  EXPECT_EQ(execute({"runner", "autoscaling", "disable", "--id", "7"}, [&] { answer("Continue? [y/N] ", "no\n"); }), 2);
  EXPECT_NE(output->text().find("operation was not confirmed"), std::string::npos) << output->text();
  // The refusal comes even before the runner is looked up.
  EXPECT_EQ(anchors->managedReads, 0);
  EXPECT_TRUE(scaling->calls.empty());
}

TEST_F(ScalingConsoleTest, DeleteByNameAsksForTheResolvedId) {
  const int exit = execute({"runner", "autoscaling", "delete", "--name", "edge"}, [&] {
    answer("Continue? [y/N] ", "y\n");
    // The id in the question is the one found for "edge". Blanks around the typed id are ignored.
    answer("Enter runner id 8 to confirm: ", " 8 \n");
  });
  EXPECT_EQ(exit, 0) << output->text();
  EXPECT_EQ(scaling->ops(), std::vector<std::string>{"Delete"});
  EXPECT_TRUE(scaling->calls[0].anchor.External);
}

}  // namespace
}  // namespace vantrel::commands::autoscaling
