// The interactive commands at a real console: a pseudo-terminal stands in for the person, the
// real console prompter reads it, and the prompts go to standard error.
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatch.h"
#include "login_fixture.h"
#include "platform/pseudo_terminal.h"
#include "platform/terminal_prompter.h"
#include "support/locked_writer.h"

namespace vantrel::commands::auth {
namespace {

using namespace login_testing;

using namespace std::chrono_literals;
using vantrel::testing::PseudoTerminal;
using vantrel::testing::sameMode;

using vantrel::testing::LockedWriter;

// Runs login and setup on a pseudo-terminal with the real console probe and prompter, while the
// stores, verifier and back end stay fakes. A second thread plays the person: it waits until a
// prompt is shown and echo is off, then types, while the command blocks on the same terminal.
// Afterwards the tests compare standard error, standard output and what the terminal displayed,
// and check that the terminal mode was put back.
class LoginConsoleTest : public LoginFixture {
 public:
  LoginConsoleTest() {
    inv.Stdin = console;
    inv.Stdout = out;
    inv.Stderr = err;
    inv.IsTerminal = nullptr;  // the real console probe
    auto made = platform::NewTerminalPrompter(console.get(), err.get());
    EXPECT_TRUE(made.ok());
    inv.Prompter = *made;
  }

  // Runs the command while `typist` answers at the console.
  int execute(std::vector<std::string> args, const std::function<void()>& typist) {
    inv.Args = std::move(args);
    inv.Args.push_back("--json");
    // Execute blocks on the console, so the typing needs its own thread. It is joined before
    // returning because the typist refers to the caller's locals.
    std::thread person(typist);
    int exit = commands::Execute(inv);
    person.join();
    return exit;
  }

  // Types `line` once the prompt is shown and echo is off.
  void typeHidden(const std::string& prompt, const std::string& line) {
    // Both waits are needed. The prompt alone does not prove that echo is off, and a secret typed
    // too early would be displayed and fail the test for the wrong reason.
    EXPECT_TRUE(err->waitFor(prompt));
    EXPECT_TRUE(pty.waitForEchoOff());
    pty.type(line);
  }

  PseudoTerminal pty;
  // Taken before any command runs, for comparison afterwards. It must stay below `pty`, since
  // members are initialised in the order they are declared.
  const struct termios before = pty.mode();
  std::shared_ptr<io::FdReader> console = std::make_shared<io::FdReader>(pty.slave());
  std::shared_ptr<io::StringWriter> out = std::make_shared<io::StringWriter>();
  std::shared_ptr<LockedWriter> err = std::make_shared<LockedWriter>();
};

TEST_F(LoginConsoleTest, AuthLoginAsksOnStandardErrorWithoutEchoingSecrets) {
  backend->mfa = true;
  int exit = execute({"auth", "login", "--profile", "prod"}, [&] {
    pty.type(" alice \n");
    typeHidden("Password: ", " s3cret \n");
    typeHidden("MFA code: ", " 654321 \n");
  });
  ASSERT_EQ(exit, 0) << out->text();
  // With echo off the Enter key is not displayed, so a line end is written after each hidden
  // answer. The user name is echoed along with its own Enter and needs none.
  EXPECT_EQ(err->text(), "Username: Password: \nMFA code: \n");
  EXPECT_EQ(out->text().find("Username"), std::string::npos);
  // The password keeps its spaces, whereas the MFA code is trimmed: " 654321 " is verified as
  // "654321".
  EXPECT_EQ(backend->passwords, Calls{" s3cret "});
  EXPECT_NE(std::find(log->begin(), log->end(), "verify-mfa 654321"), log->end());
  EXPECT_EQ(envelope(vantrel::testing::CommandRun{exit, out->text(), ""})["command"], "auth.login");
  const std::string shown = pty.shown();
  // Shows that the terminal does record echoed input, which gives the two searches for secrets
  // below their meaning.
  EXPECT_NE(shown.find("alice"), std::string::npos);
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
  EXPECT_EQ(shown.find("654321"), std::string::npos);
  EXPECT_TRUE(sameMode(pty.mode(), before));
  EXPECT_EQ(keyring->items.at(kKey), backend->pat);
}

TEST_F(LoginConsoleTest, SetupRunsAtAConsole) {
  ASSERT_EQ(repo->use("prod"), nullptr);
  int exit = execute({"setup"}, [&] {
    pty.type("alice\n");
    typeHidden("Password: ", "pw\n");
  });
  ASSERT_EQ(exit, 0) << out->text();
  EXPECT_EQ(err->text(), "Username: Password: \n");
  EXPECT_EQ(pty.shown().find("pw"), std::string::npos);
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

TEST_F(LoginConsoleTest, TokenFromAConsoleIsReadWithoutEcho) {
  const std::string pat = patWith(selectorOf('t'));
  int exit = execute({"auth", "login", "--profile", "prod", "--token-stdin"}, [&] {
    // No prompt is printed for a token, so the only sign that typing may start is that echo is
    // off.
    EXPECT_TRUE(pty.waitForEchoOff());
    pty.type(pat + "\n");
  });
  ASSERT_EQ(exit, 0) << out->text();
  EXPECT_EQ(verifier->tokens, Calls{pat});
  EXPECT_EQ(keyring->items.at(kKey), pat);
  EXPECT_EQ(err->text(), "\n");
  // Searches for the selector, which is only a part of the token, so an incomplete echo is caught
  // too.
  EXPECT_EQ(pty.shown().find(selectorOf('t')), std::string::npos);
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

class LoginWithoutConsoleTest : public LoginFixture {};

TEST_F(LoginWithoutConsoleTest, PromptsFailOnARedirectedInput) {
  LoginWithoutConsoleTest& f = *this;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A user name is waiting in the pipe, so the refusal comes from the input not being a terminal,
  // not from missing data. Closing the write end then lets a reader reach the end instead of
  // blocking.
  ASSERT_EQ(::write(fds[1], "alice\n", 6), 6);
  ::close(fds[1]);
  auto in = std::make_shared<io::FdReader>(fds[0]);
  auto err = std::make_shared<io::StringWriter>();
  f.inv.Stdin = in;
  f.inv.IsTerminal = nullptr;
  f.inv.Prompter = *platform::NewTerminalPrompter(in.get(), err.get());
  auto r = f.run({"auth", "login", "--profile", "prod"});
  ::close(fds[0]);
  expectError(r, "auth.login", {2, "usage", "USAGE", "username prompt failed"});
  // The store check still comes first, and nothing reaches the back end after the failed prompt.
  EXPECT_EQ(*f.log, Calls{"store.get " + kKey});
  EXPECT_EQ(err->text(), "");
}

}  // namespace
}  // namespace vantrel::commands::auth
