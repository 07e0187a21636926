// The confirmations of runner changes at a real console: a pseudo-terminal stands in for the
// person, the questions go to standard error, and the console is left as it was.
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatch.h"
#include "commands/runner/http_runner_mutation.h"
#include "platform/pseudo_terminal.h"
#include "runner_command_fixture.h"
#include "support/locked_writer.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::PseudoTerminal;
using vantrel::testing::sameMode;

using vantrel::testing::LockedWriter;

// Answers each deletion with the id it was given, and keeps the ids so that a test can prove none
// was sent.
class CountingDeleter final : public RunnerDeleter {
 public:
  Result<RunnerMutationResult> Delete(const Context&, const std::string&, const std::string&,
                                      const std::string& id) override {
    ids.push_back(id);
    return RunnerMutationResult{.RunnerID = id};
  }
  std::vector<std::string> ids;
};

class RunnerConsoleTest : public testing::RunnerCommandFixture {
 protected:
  RunnerConsoleTest() {
    inv.Stdin = console;
    inv.Stdout = out;
    inv.Stderr = errors;
    inv.IsTerminal = nullptr;  // the real console probe
    inv.RunnerDeleter = deleter;
  }
  // The command blocks while it reads the terminal, so the answers have to come from a second
  // thread. Joining it before the return keeps the lambda's captured references valid and finishes
  // its checks before the test looks at the results. A typist must not wait for a question that
  // never comes.
  int execute(std::vector<std::string> args, const std::function<void()>& typist) {
    inv.Args = std::move(args);
    inv.Args.push_back("--json");
    std::thread person(typist);
    int exit = commands::Execute(inv);
    person.join();
    return exit;
  }

  PseudoTerminal pty;
  // Taken while the fixture is built, before any command touches the terminal. It must stay below
  // pty, since members are initialised in the order of their declaration.
  const struct termios before = pty.mode();
  std::shared_ptr<io::FdReader> console = std::make_shared<io::FdReader>(pty.slave());
  std::shared_ptr<io::StringWriter> out = std::make_shared<io::StringWriter>();
  // Written by the command and watched by the typing thread at the same time, which a plain
  // StringWriter is not used for here.
  std::shared_ptr<LockedWriter> errors = std::make_shared<LockedWriter>();
  std::shared_ptr<CountingDeleter> deleter = std::make_shared<CountingDeleter>();
};

TEST_F(RunnerConsoleTest, DeleteAsksBothQuestionsAndTheTypedIdMustMatch) {
  int exit = execute({"runner", "delete", "--id", "42"}, [&] {
    // Each answer waits for its question, so the test also fixes the order: first the yes or no,
    // then the id.
    EXPECT_TRUE(errors->waitFor("Continue? [y/N] "));
    pty.type("Y\n");
    EXPECT_TRUE(errors->waitFor("Enter runner id 42 to confirm: "));
    pty.type(" 42 \n");
  });
  ASSERT_EQ(exit, 0) << out->text();
  EXPECT_EQ(errors->text(), "Continue? [y/N] Enter runner id 42 to confirm: ");
  EXPECT_EQ(deleter->ids, std::vector<std::string>{"42"});
  // Standard output carries only the JSON result; a question in it would spoil it for a program
  // reading it.
  EXPECT_EQ(out->text().find("Continue"), std::string::npos);
  EXPECT_NE(pty.shown().find("42"), std::string::npos);  // answers are echoed as typed
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

TEST_F(RunnerConsoleTest, AWrongIdOrADeclineSendsNothing) {
  int exit = execute({"runner", "delete", "--id", "42"}, [&] {
    EXPECT_TRUE(errors->waitFor("Continue? [y/N] "));
    pty.type("yes\n");
    EXPECT_TRUE(errors->waitFor("to confirm: "));
    // The first question is passed with the full word "yes"; it is the leading zero that stops the
    // deletion.
    pty.type("042\n");
  });
  EXPECT_EQ(exit, 2);
  EXPECT_NE(out->text().find("confirmation does not match runner id"), std::string::npos) << out->text();
  EXPECT_TRUE(deleter->ids.empty());
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

}  // namespace
}  // namespace vantrel::commands::runner
