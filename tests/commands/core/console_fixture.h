#pragma once
// Commands at a real console: a pseudo-terminal stands in for the person, the command's questions
// go to standard error, and a typist on another thread answers them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/core/session_fixture.h"
#include "commands/dispatch.h"
#include "platform/pseudo_terminal.h"
#include "support/locked_writer.h"

namespace vantrel::commands::testing {

class ConsoleFixture : public SessionFixture {
 protected:
  ConsoleFixture() {
    inv.Stdin = console;
    inv.Stdout = stdoutText;
    inv.Stderr = stderrText;
    inv.IsTerminal = nullptr;  // the real console probe
  }

  // Runs the command line (with --json) while `typist` answers at the console; the streams start
  // empty for each run.
  int execute(std::vector<std::string> args, const std::function<void()>& typist) {
    stdoutText->clear();
    stderrText = std::make_shared<vantrel::testing::LockedWriter>();
    inv.Stderr = stderrText;
    freshReads();
    inv.Args = std::move(args);
    inv.Args.push_back("--json");
    std::thread person(typist);
    const int exit = commands::Execute(inv);
    person.join();
    return exit;
  }

  // Types `line` once `question` is shown.
  void answer(const std::string& question, const std::string& line) {
    EXPECT_TRUE(stderrText->waitFor(question)) << stderrText->text();
    pty.type(line);
  }

  vantrel::testing::PseudoTerminal pty;
  std::shared_ptr<io::FdReader> console = std::make_shared<io::FdReader>(pty.slave());
  std::shared_ptr<io::StringWriter> stdoutText = std::make_shared<io::StringWriter>();
  std::shared_ptr<vantrel::testing::LockedWriter> stderrText = std::make_shared<vantrel::testing::LockedWriter>();
};

}  // namespace vantrel::commands::testing
