#include "platform/terminal_prompter.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "pseudo_terminal.h"

namespace vantrel::platform {
namespace {

using vantrel::testing::PseudoTerminal;
using vantrel::testing::sameMode;
using PromptFn = Result<std::string> (Prompter::*)();

// The error must equal terminalPromptFailed() and have no cause, so the reason behind a failure,
// such as "read failed", must not travel with it. The assertion on ok() comes first because
// error() is dereferenced further down.
void expectPromptFailed(const Result<std::string>& got) {
  ASSERT_FALSE(got.ok()) << "got value \"" << *got << "\"";
  EXPECT_EQ(got.error(), terminalPromptFailed());
  EXPECT_EQ(got.error()->message(), "terminal prompt failed");
  EXPECT_EQ(got.error()->cause(), nullptr);
}

// Standard input redirected from a pipe that already holds `text` and is closed after it.
class PipeInput {
 public:
  explicit PipeInput(const std::string& text) {
    // The text is written before anyone reads, so it has to fit in the pipe's buffer or the
    // constructor would block. Closing the write end makes a reader see end of input after the
    // text instead of waiting for more.
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds_[1]);
  }
  ~PipeInput() { close(fds_[0]); }
  int fd() const { return fds_[0]; }
  // What a later reader of the input finds.
  std::string rest() const {
    // Drains the pipe up to end of input, so a second call returns an empty string.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A prompter over `input` that takes it for a console.
TerminalPrompter consolePrompter(const PipeInput& input, io::Writer* out) {
  // The prompter gets just the descriptor number, so the PipeInput must outlive it.
  TerminalPrompter prompter(input.fd(), out);
  prompter.isTerminal = [](int) { return true; };
  return prompter;
}

TEST(PromptUsernameTest, ReadsOneTrimmedVisibleLineWithinTheLimit) {
  const std::string full(4096, 'a');
  struct Case {
    const char* name;
    std::string typed;
    std::optional<std::string> want;
    std::string rest;  // left for later readers
  };
  // The limit is 4096 bytes before trimming. A carriage return in position 4097 is tolerated if a
  // line feed follows: full + "\r\nx" succeeds and leaves "x". In full + "\rx\n" the byte after it
  // is "x", so the prompt fails with both consumed and "\n" left over. With 4095 letters the
  // carriage return is itself byte 4096 and is trimmed away as usual.
  const Case cases[] = {
      {"trimmed", "  alice \t\n", "alice", ""},
      {"no-break spaces trimmed",
       "\xc2\xa0"
       "alice\xc2\xa0\n",
       "alice", ""},
      {"carriage return trimmed, next line untouched", "alice\r\nnext\n", "alice", "next\n"},
      {"only spaces", "   \n", std::nullopt, ""},
      {"empty line", "\nbob\n", std::nullopt, "bob\n"},
      {"end of input without line feed", "bob", std::nullopt, ""},
      {"no input", "", std::nullopt, ""},
      {"limit with line feed", full + "\nx", full, "x"},
      {"limit with carriage return and line feed", full + "\r\nx", full, "x"},
      {"under limit keeps its carriage return", full.substr(1) + "\r\n", full.substr(1), ""},
      {"one byte over", full + "a\n", std::nullopt, "\n"},
      {"limit counts bytes before trimming", " " + full + "\n", std::nullopt, "\n"},
      {"carriage return at limit not followed by line feed", full + "\rx\n", std::nullopt, "\n"},
      {"carriage return at limit then end of input", full + "\r", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeInput input(c.typed);
    io::StringWriter out;
    TerminalPrompter prompter = consolePrompter(input, &out);
    Result<std::string> got = prompter.PromptUsername();
    if (c.want) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, *c.want);
    } else {
      expectPromptFailed(got);
    }
    EXPECT_EQ(out.text(), "Username: ");
    // What is left in the pipe shows that the prompter does not read ahead past the line, which
    // would take input from later readers.
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(TerminalPrompterTest, WithoutConsoleEveryPromptFailsBeforeWriting) {
  const PromptFn prompts[] = {&Prompter::PromptUsername, &Prompter::PromptPassword, &Prompter::PromptMFA};
  for (PromptFn prompt : prompts) {
    PipeInput input("alice\n");
    io::StringWriter out;
    TerminalPrompter prompter(input.fd(), &out);
    // The stub succeeds with an empty secret, which a password prompt refuses anyway. The empty
    // output below is therefore what shows that the console check came first.
    prompter.readPassword = [](int) -> Result<SecretBytes> { return SecretBytes(); };
    expectPromptFailed((prompter.*prompt)());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(input.rest(), "alice\n");
  }
}

TEST(TerminalPrompterTest, FailedPromptWriteReadsNothing) {
  const PromptFn prompts[] = {&Prompter::PromptUsername, &Prompter::PromptPassword, &Prompter::PromptMFA};
  for (PromptFn prompt : prompts) {
    PipeInput input("alice\n");
    io::StringWriter out;
    out.setFail(true);
    TerminalPrompter prompter = consolePrompter(input, &out);
    // Each prompt kind has its own evidence that nothing was read: the flag covers the hidden
    // prompts, and the untouched pipe covers the username.
    bool readCalled = false;
    prompter.readPassword = [&](int) -> Result<SecretBytes> {
      readCalled = true;
      return SecretBytes();
    };
    expectPromptFailed((prompter.*prompt)());
    EXPECT_FALSE(readCalled);
    EXPECT_EQ(input.rest(), "alice\n");
  }
}

SecretBytes secret(const std::string& text) {
  SecretBytes bytes;
  for (char c : text) bytes.push(c);
  return bytes;
}

TEST(PromptHiddenTest, TrimsOnlyTheCodeAndEndsWithOneLineFeed) {
  struct Case {
    const char* name;
    PromptFn prompt;
    // An unset value and an empty string are different cases: the first makes the reader return an
    // error, the second is a successful read of nothing. Both end in the same prompt error.
    std::optional<std::string> typed;  // nullopt: the read fails
    std::optional<std::string> want;
    const char* output;
  };
  const PromptFn password = &Prompter::PromptPassword;
  const PromptFn mfa = &Prompter::PromptMFA;
  const std::string full(4096, 'p');
  // A password is passed on byte for byte, even its trailing carriage return, and one made of
  // spaces is valid. The code is trimmed before the check for emptiness, so three spaces fail as a
  // code. 4096 bytes are accepted and 4097 refused.
  const Case cases[] = {
      {"password keeps surrounding spaces", password, " pa ss \r", " pa ss \r", "Password: \n"},
      {"password of spaces", password, "  ", "  ", "Password: \n"},
      {"empty password", password, "", std::nullopt, "Password: \n"},
      {"password at limit", password, full, full, "Password: \n"},
      {"password over limit", password, full + "p", std::nullopt, "Password: \n"},
      {"failed read", password, std::nullopt, std::nullopt, "Password: \n"},
      {"code trimmed", mfa, " 123456 \t", "123456", "MFA code: \n"},
      {"code of spaces", mfa, "   ", std::nullopt, "MFA code: \n"},
      {"failed code read", mfa, std::nullopt, std::nullopt, "MFA code: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeInput input("");
    io::StringWriter out;
    TerminalPrompter prompter = consolePrompter(input, &out);
    prompter.readPassword = [&](int fd) -> Result<SecretBytes> {
      EXPECT_EQ(fd, input.fd());
      if (!c.typed) return makeError("read failed");
      return secret(*c.typed);
    };
    Result<std::string> got = (prompter.*c.prompt)();
    if (c.want) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, *c.want);
    } else {
      expectPromptFailed(got);
    }
    // The line feed is expected on failures too, since with echo off the user's own Enter does not
    // move the cursor to a new line.
    EXPECT_EQ(out.text(), c.output);
  }
}

// Accepts the prompt text and fails every later write.
class FailsAfterFirstWrite final : public io::Writer {
 public:
  Status write(std::string_view bytes) override {
    // The counter is tested before it is raised, so call one sees 0 and succeeds and call two sees
    // 1 and fails. This relies on the prompt text going out in a single write.
    if (writes_++ > 0) return makeError("write failed");
    return nullptr;
  }

 private:
  int writes_ = 0;
};

TEST(PromptHiddenTest, FailedLineFeedFailsThePrompt) {
  PipeInput input("");
  FailsAfterFirstWrite out;
  TerminalPrompter prompter(input.fd(), &out);
  prompter.isTerminal = [](int) { return true; };
  // The read itself succeeds with an acceptable password, which leaves the line feed after it as
  // the one step that can fail.
  prompter.readPassword = [](int) -> Result<SecretBytes> { return secret("hunter2"); };
  expectPromptFailed(prompter.PromptPassword());
}

TEST(NewTerminalPrompterTest, NeedsAnOperatingSystemFileAndAWriter) {
  PipeInput pipeInput("");
  io::FdReader fileInput(pipeInput.fd());
  io::StringReader stringInput("alice\n");
  io::StringWriter out;

  // A string reader has no descriptor behind it, so it is refused like a null reader. These
  // refusals happen when the prompter is built.
  EXPECT_EQ(NewTerminalPrompter(nullptr, &out).error(), terminalPromptFailed());
  EXPECT_EQ(NewTerminalPrompter(&stringInput, &out).error(), terminalPromptFailed());
  EXPECT_EQ(NewTerminalPrompter(&fileInput, nullptr).error(), terminalPromptFailed());

  // Building over a pipe works, because whether the input is a console is decided when a prompt is
  // made.
  Result<std::shared_ptr<Prompter>> built = NewTerminalPrompter(&fileInput, &out);
  ASSERT_TRUE(built.ok());
  ASSERT_NE(*built, nullptr);
  // A pipe is not a console.
  expectPromptFailed((*built)->PromptUsername());
  EXPECT_EQ(out.text(), "");
}

TEST(IsInteractiveTest, TrueOnlyForAConsoleFile) {
  PseudoTerminal pty;
  PipeInput pipeInput("alice\n");
  io::FdReader console(pty.slave());
  io::FdReader redirected(pipeInput.fd());
  io::StringReader text("alice\n");

  EXPECT_TRUE(isInteractive(&console));
  EXPECT_FALSE(isInteractive(&redirected));
  EXPECT_FALSE(isInteractive(&text));
  EXPECT_FALSE(isInteractive(nullptr));
  // Asking whether the input is interactive must not consume any of it.
  EXPECT_EQ(pipeInput.rest(), "alice\n");
}

// Runs a hidden prompt on its own thread and types `keys` once echo is off.
Result<std::string> answerHidden(const PseudoTerminal& pty, Prompter& prompter, PromptFn prompt,
                                 const std::string& keys) {
  // The result is created on the asking thread and read after join(), so no lock is needed. The
  // optional gives it a place to live until then.
  std::optional<Result<std::string>> got;
  std::thread asker([&] { got.emplace((prompter.*prompt)()); });
  // A timeout is recorded without returning, because destroying a thread that is still joinable
  // ends the process. Typing before echo is off would let the terminal show the secret.
  EXPECT_TRUE(pty.waitForEchoOff());
  pty.type(keys);
  asker.join();
  return std::move(*got);
}

TEST(TerminalPrompterConsoleTest, AsksForTheLoginOnARealTerminal) {
  PseudoTerminal pty;
  const struct termios before = pty.mode();
  io::FdReader in(pty.slave());
  io::StringWriter out;
  Result<std::shared_ptr<Prompter>> built = NewTerminalPrompter(&in, &out);
  ASSERT_TRUE(built.ok());
  Prompter& prompter = **built;

  // This line is typed before the prompt runs and waits in the terminal's input queue. Echo is
  // still on, so it shows up on the master side.
  pty.type("  alice \n");
  Result<std::string> username = prompter.PromptUsername();
  ASSERT_TRUE(username.ok());
  EXPECT_EQ(*username, "alice");

  Result<std::string> password = answerHidden(pty, prompter, &Prompter::PromptPassword, " pa55word \n");
  ASSERT_TRUE(password.ok());
  EXPECT_EQ(*password, " pa55word ");
  EXPECT_TRUE(sameMode(pty.mode(), before));

  // The backspace byte 0x08 is not the terminal's erase key here, so the prompter has to apply it:
  // "12" loses its 2, "3456" follows, and trimming the spaces gives "13456".
  Result<std::string> code = answerHidden(pty, prompter, &Prompter::PromptMFA, " 12\b3456 \n");
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, "13456");

  // "Username: " gets no line feed from the prompter, since the terminal echoes the Enter of a
  // visible line.
  EXPECT_EQ(out.text(), "Username: Password: \nMFA code: \n");
  std::string shown = pty.shown();
  EXPECT_NE(shown.find("alice"), std::string::npos);
  EXPECT_EQ(shown.find("pa55word"), std::string::npos);
  EXPECT_EQ(shown.find("3456"), std::string::npos);
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

}  // namespace
}  // namespace vantrel::platform
