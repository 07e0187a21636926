/*
 * Checks hidden console input at three levels: the byte-by-byte line editor with its buffer, the
 * sequence of prompt, read and line feed around a read passed in as a callback, and the real read
 * on a pseudo terminal. In the terminal tests a thread or a forked child blocks in readHiddenLine
 * on the slave side. The test waits until echo is off before it types or sends a signal, because
 * anything earlier would reach a terminal still in its old mode. Afterwards it checks that echo,
 * or the whole mode, is back.
 */
#include "platform/console.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"

namespace vantrel::platform {
namespace {

using vantrel::testing::PseudoTerminal;
using vantrel::testing::sameMode;

TEST(ApplyHiddenByteTest, EditsAndEndsTheLineByPlatformRules) {
  // Stands for "no byte ended the line". endedAt starts with it, so a loop that runs out of bytes
  // compares equal.
  constexpr std::size_t kNever = std::string::npos;
  struct Case {
    const char* name;
    LineRules rules;
    std::string typed;
    std::string want;
    std::size_t endsAt;  // index of the byte that ended the line
  };
  // Example: "ab\bc\n" grows to "ab", shrinks to "a", becomes "ac", and index 4 ends it. Under
  // carriageReturnEnds, "\na\nb\r" drops both line feeds and ends at index 4 with "ab".
  const Case cases[] = {
      {"line feed ends, rest untouched", LineRules::lineFeedEnds, "abc\ndef", "abc", 3},
      {"backspace removes last byte", LineRules::lineFeedEnds, "ab\bc\n", "ac", 4},
      {"backspace on empty line", LineRules::lineFeedEnds, "\b\bx\n", "x", 3},
      {"backspace removes everything", LineRules::lineFeedEnds, "ab\b\b\n", "", 4},
      {"carriage return is a byte on posix", LineRules::lineFeedEnds, "ab\r\n", "ab\r", 3},
      {"delete is a byte", LineRules::lineFeedEnds, "a\x7f\n", "a\x7f", 2},
      {"no line end", LineRules::lineFeedEnds, "abc", "abc", kNever},
      {"carriage return ends on windows", LineRules::carriageReturnEnds, "abc\r\n", "abc", 3},
      {"line feed skipped on windows", LineRules::carriageReturnEnds, "\na\nb\r", "ab", 4},
      {"backspace on windows", LineRules::carriageReturnEnds, "ab\b\r", "a", 3},
      {"line feed does not end on windows", LineRules::carriageReturnEnds, "ab\n", "ab", kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecretBytes line;
    std::size_t endedAt = kNever;
    // Stops at the first byte for which applyHiddenByte returns true, so later bytes are not fed
    // in.
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      if (applyHiddenByte(line, c.typed[i], c.rules)) {
        endedAt = i;
        break;
      }
    }
    EXPECT_EQ(line.view(), c.want);
    EXPECT_EQ(endedAt, c.endsAt);
  }
}

SecretBytes typed(const std::string& text) {
  SecretBytes bytes;
  for (char c : text) bytes.push(c);
  return bytes;
}

// Fails the writes whose number (from 1) is listed.
class FailingWriter final : public io::Writer {
 public:
  explicit FailingWriter(std::vector<int> failing) : failing_(std::move(failing)) {}
  Status write(std::string_view bytes) override {
    // Counted before the check, so a failing write uses up its number too, and its bytes do not
    // reach `text`.
    ++writes_;
    for (int n : failing_)
      if (n == writes_) return makeError("write failed");
    text.append(bytes);
    return nullptr;
  }
  std::string text;

 private:
  std::vector<int> failing_;
  int writes_ = 0;
};

TEST(AskHiddenTest, PromptThenReadThenALineFeedWhateverTheReadGave) {
  struct Case {
    const char* name;
    const char* prompt;
    std::vector<int> failingWrites;
    bool readFails;
    bool wantRead;         // the read was called
    const char* wantLine;  // null: no line
    bool wantLineFeedFailed;
    const char* wantOutput;
  };
  // Write 1 is the prompt and write 2 the line feed. Failing 1 stops before the read; failing 2
  // comes too late to lose the answer, so the line stays and only lineFeed reports the error.
  const Case cases[] = {
      {"answered", "Secret: ", {}, false, true, "s3cret", false, "Secret: \n"},
      {"read failed", "Secret: ", {}, true, true, nullptr, false, "Secret: \n"},
      {"prompt not written: nothing read, no line feed", "Secret: ", {1}, false, false, nullptr, false, ""},
      {"line feed not written", "Secret: ", {2}, false, true, "s3cret", true, "Secret: "},
      {"no prompt", "", {}, false, true, "s3cret", false, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingWriter out(c.failingWrites);
    bool read = false;
    // The 7 is only handed through to the callback, which reads from no descriptor.
    HiddenAnswer answer = askHidden(7, out, c.prompt, [&](int fd) -> Result<SecretBytes> {
      read = true;
      EXPECT_EQ(fd, 7);
      if (c.readFails) return makeError("console read failed");
      return typed("s3cret");
    });
    EXPECT_EQ(read, c.wantRead);
    EXPECT_EQ(answer.line.ok(), c.wantLine != nullptr);
    // The expectation above does not stop the test, so the line is checked again before it is
    // dereferenced.
    if (c.wantLine && answer.line.ok()) {
      EXPECT_EQ(answer.line->view(), c.wantLine);
    }
    EXPECT_EQ(answer.lineFeed != nullptr, c.wantLineFeedFailed);
    EXPECT_EQ(out.text, c.wantOutput);
  }
}

TEST(SecretBytesTest, CountsBytesPastCapacityAndBackspacesThemFirst) {
  SecretBytes line;
  for (std::size_t i = 0; i < SecretBytes::kCapacity; ++i) line.push('a');
  EXPECT_FALSE(line.overLong());
  // These two bytes count in length() without fitting. Two popBack calls must remove them first,
  // leaving the stored 'a's untouched.
  line.push('b');
  line.push('c');
  EXPECT_TRUE(line.overLong());
  EXPECT_EQ(line.length(), SecretBytes::kCapacity + 2);
  line.popBack();
  line.popBack();
  EXPECT_FALSE(line.overLong());
  EXPECT_EQ(line.view(), std::string(SecretBytes::kCapacity, 'a'));

  SecretBytes moved = std::move(line);
  EXPECT_EQ(moved.view().size(), SecretBytes::kCapacity);
  EXPECT_EQ(line.length(), 0u);  // NOLINT: the moved-from value is empty
  moved.wipe();
  EXPECT_EQ(moved.length(), 0u);
}

TEST(IsConsoleTest, AnswersOnlyForTerminals) {
  PseudoTerminal pty;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_TRUE(isConsole(pty.slave()));
  EXPECT_FALSE(isConsole(pipeFds[0]));
  EXPECT_FALSE(isConsole(-1));
  // The pipe is empty and its write end is open, so a read would block here; the call has to fail
  // before it tries one.
  EXPECT_FALSE(readHiddenLine(pipeFds[0]).ok());
  close(pipeFds[0]);
  close(pipeFds[1]);
}

struct sigaction dispositionOf(int sig) {
  struct sigaction current;
  // With a null new action, sigaction only reports the current one and changes nothing.
  sigaction(sig, nullptr, &current);
  return current;
}

TEST(ReadHiddenLineTest, ReadsWithoutEchoAndRestoresTheMode) {
  PseudoTerminal pty;
  const struct termios before = pty.mode();
  const struct sigaction intBefore = dispositionOf(SIGINT);

  std::string got;
  bool ok = false;
  // The read blocks until a line is typed, so it needs its own thread. `got` and `ok` are looked
  // at only after join(), which makes the plain variables enough.
  std::thread reader([&] {
    Result<SecretBytes> line = readHiddenLine(pty.slave());
    ok = line.ok();
    if (ok) got = std::string(line->view());
  });
  bool echoWentOff = pty.waitForEchoOff();
  const struct termios during = pty.mode();
  pty.type("secret!\b\nafter\n");
  reader.join();

  // Asserted only after join(): a failed ASSERT returns from the test, and destroying a joinable
  // std::thread ends the process.
  ASSERT_TRUE(echoWentOff);
  EXPECT_NE(during.c_lflag & ICANON, 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, "secret");
  EXPECT_EQ(pty.shown().find("secret"), std::string::npos);
  EXPECT_TRUE(sameMode(pty.mode(), before));
  EXPECT_EQ(dispositionOf(SIGINT).sa_handler, intBefore.sa_handler);

  // The next line was not consumed.
  char rest[16] = {};
  // Six bytes are "after" and its line feed. The zeroed buffer supplies the terminator for the
  // string comparison.
  EXPECT_EQ(read(pty.slave(), rest, sizeof rest), 6);
  EXPECT_STREQ(rest, "after\n");
}

TEST(ReadHiddenLineTest, EndOfInputFailsAndRestoresTheMode) {
  PseudoTerminal pty;
  const struct termios before = pty.mode();
  bool ok = true;
  std::thread reader([&] { ok = readHiddenLine(pty.slave()).ok(); });
  bool echoWentOff = pty.waitForEchoOff();
  // On an empty line this makes the terminal read return zero bytes, which must be an error and
  // not an empty answer.
  pty.type("\x04");  // end of file at the start of a line
  reader.join();
  EXPECT_TRUE(echoWentOff);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

// A child process blocked in a hidden read of `pty`; it exits 0 when it read "ok".
pid_t startHiddenReader(const PseudoTerminal& pty, int ignoredSignal = 0) {
  // A fatal signal ends a whole process, so the reader has to be a child and not a thread.
  pid_t pid = fork();
  if (pid == 0) {
    // SIGQUIT dumps core by default. The limit stops core files, and clearing the dumpable flag
    // also covers dumps piped to a handler, where the limit is not applied.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);
    if (ignoredSignal != 0) signal(ignoredSignal, SIG_IGN);
    Result<SecretBytes> line = readHiddenLine(pty.slave());
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // program.
    _exit(line.ok() && line->view() == "ok" ? 0 : 1);
  }
  return pid;
}

// The child's wait status; a child still running after a few seconds is killed.
int waitForExit(pid_t pid) {
  int status = 0;
  // 500 polls of 10 ms give about five seconds. waitpid returns 0 while the child still runs, and
  // the pid once it has been reaped.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "hidden reader did not end";
  return status;
}

TEST(ReadHiddenLineTest, InterruptRestoresEchoBeforeTheProcessEnds) {
  struct Case {
    const char* name;
    int sig;
  };
  const Case cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    const struct termios before = pty.mode();
    pid_t child = startHiddenReader(pty);
    ASSERT_GT(child, 0);
    bool echoWentOff = pty.waitForEchoOff();
    kill(child, c.sig);
    int status = waitForExit(child);

    EXPECT_TRUE(echoWentOff);
    // The child must die of the signal itself, not exit with a code, so that its parent sees the
    // real cause.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_TRUE(pty.echoOn());
    EXPECT_TRUE(sameMode(pty.mode(), before));
  }
}

TEST(ReadHiddenLineTest, IgnoredSignalStaysIgnored) {
  PseudoTerminal pty;
  pid_t child = startHiddenReader(pty, SIGHUP);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(pty.waitForEchoOff());
  kill(child, SIGHUP);
  // Gives a wrongly handled signal time to end the child; the waitpid result 0 below then means it
  // is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the ignored signal ended the reader";
  EXPECT_FALSE(pty.echoOn());
  pty.type("ok\n");
  status = waitForExit(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(pty.echoOn());
}

}  // namespace
}  // namespace vantrel::platform
