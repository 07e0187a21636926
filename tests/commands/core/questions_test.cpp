/*
 * Checks how a question reaches a person and how the answer is read: single lines, the yes/no
 * rule, the shared buffer, the permission to prompt, and hidden input. A Questions value writes to
 * standard error and then reads through one buffer, so the order of its calls decides which input
 * line answers which question. Most cases use readers and writers in memory; pipes and a pseudo
 * terminal stand in where a file descriptor or the echo setting matters.
 */
#include "commands/core/questions.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "commands/core/options.h"
#include "platform/pseudo_terminal.h"

namespace vantrel::commands::core {
namespace {

// Fails every read.
class BrokenReader final : public io::Reader {
 public:
  // The error is not the end of input, so a test can tell a broken stream from a finished one.
  Result<std::size_t> read(char*, std::size_t) override { return makeError("read failed"); }
};

TEST(ReadConfirmationLineTest, OneTrimmedLineOrTheEndOfInput) {
  struct Case {
    const char* name;
    std::string input;
    const char* want;  // null: the end-of-input error
  };
  // An empty line is an answer, but input that ends before any byte is an error. Text that ends
  // without a line feed still counts as a line.
  const Case cases[] = {
      {"y", "y\n", "y"},
      {"blanks and a carriage return", "  yes \r\n", "yes"},
      {"no line feed at the end", "y", "y"},
      {"an empty line is an answer", "\n", ""},
      {"only the first line", "no\nyes\n", "no"},
      {"no-break spaces", "\u00a0y\u00a0\n", "y"},
      {"nothing", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringReader in(c.input);
    io::BufferedReader buffered(in, kAnswerBufferSize);
    auto got = readConfirmationLine(buffered);
    if (c.want == nullptr) {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(io::isEndOfInput(got.error()));
    } else {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, c.want);
    }
  }
  BrokenReader broken;
  io::BufferedReader buffered(broken, kAnswerBufferSize);
  auto failed = readConfirmationLine(buffered);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error()->message(), "read failed");
}

TEST(AcceptsAnswerTest, YOrYesInAnyCase) {
  // The last entry ends in the long s, U+017F, which folds to a plain "s" when case is ignored, so
  // the comparison has to cover more than ASCII.
  for (const char* yes : {"y", "Y", "yes", "YES", "yEs", " yes\t", "ye\u017f"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(acceptsAnswer(yes));
  }
  for (const char* no : {"", "n", "no", "ja", "1", "yess", "y es", "yes!"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(acceptsAnswer(no));
  }
}

TEST(QuestionsTest, YesNoWritesTheQuestionAndReadsOneAnswer) {
  using Answer = Questions::Answer;
  struct Case {
    const char* name;
    std::string input;
    bool writeFails;
    Answer want;
  };
  // Input that is empty or ends at once means No. NotAsked is kept for a question that could not
  // be written: the "y" waiting in the input must not count, since nobody saw what it would agree
  // to.
  const Case cases[] = {
      {"yes", "yes\n", false, Answer::Yes},
      {"y without a line feed", "y", false, Answer::Yes},
      {"capital Y", "Y\r\n", false, Answer::Yes},
      {"an empty line", "\n", false, Answer::No},
      {"no answer at all", "", false, Answer::No},
      {"anything else", "sure\n", false, Answer::No},
      {"the question cannot be written", "y\n", true, Answer::NotAsked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalOptions globals;
    io::StringWriter err;
    err.setFail(c.writeFails);
    io::StringReader in(c.input);
    Questions questions(globals, err, in);
    EXPECT_EQ(questions.yesNo("Continue?"), c.want);
    EXPECT_EQ(err.text(), c.writeFails ? "" : "Continue? [y/N] ");
  }
  GlobalOptions globals;
  io::StringWriter err;
  BrokenReader broken;
  Questions unreadable(globals, err, broken);
  // A failed read gives No as well, so consent is not assumed when the answer is unknown.
  EXPECT_EQ(unreadable.yesNo("Continue?"), Answer::No);
}

// The questions of one value share one buffer of 4096 bytes: the input's own when it already is
// a buffered reader at least that large, else one put around it, which keeps what it read ahead.
TEST(QuestionsTest, TheQuestionsOfOneValueShareOneBuffer) {
  GlobalOptions globals;
  io::StringWriter err;
  {
    // The first question already pulls the whole short input into the buffer. A second buffer for
    // the next question would find the input empty and lose "42".
    io::StringReader in("y\n 42 \nrest\n");
    Questions questions(globals, err, in);
    EXPECT_EQ(questions.yesNo("Continue?"), Questions::Answer::Yes);
    EXPECT_EQ(*questions.line("Enter runner id 42 to confirm: "), "42");
    EXPECT_EQ(err.text(), "Continue? [y/N] Enter runner id 42 to confirm: ");
    char buf[16];
    EXPECT_EQ(*in.read(buf, sizeof buf), 0u) << "read ahead into the shared buffer";
  }
  {
    io::StringReader in("y\nrest\n");
    io::BufferedReader large(in, kAnswerBufferSize);
    Questions questions(globals, err, large);
    EXPECT_EQ(&questions.answers(), &large);
    EXPECT_EQ(questions.yesNo("Continue?"), Questions::Answer::Yes);
    EXPECT_EQ(*large.readLine(), "rest\n") << "the input's own buffer goes on after the answer";
  }
  {
    // A 16-byte buffer is below the required size, so another is put around it. What was read
    // ahead now sits in that outer one, and further lines have to be taken from answers(), not
    // from `small`.
    io::StringReader in("y\nrest\n");
    io::BufferedReader small(in, 16);
    Questions questions(globals, err, small);
    EXPECT_NE(&questions.answers(), &small);
    EXPECT_EQ(questions.answers().size(), kAnswerBufferSize);
    EXPECT_EQ(questions.yesNo("Continue?"), Questions::Answer::Yes);
    EXPECT_EQ(*questions.answers().readLine(), "rest\n");
  }
  io::StringReader in("");
  Questions failing(globals, err, in);
  err.setFail(true);
  EXPECT_FALSE(failing.line("Enter runner id 42 to confirm: ").ok());
}

TEST(QuestionsTest, MayPromptOnlyAtAConsoleWithoutAgentOrNonInteractive) {
  struct Case {
    bool nonInteractive;
    bool console;
    bool want;
  };
  const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "nonInteractive=" << c.nonInteractive << " console=" << c.console);
    Invocation inv;
    // Replaces the console check, so the rows do not depend on how the test is started.
    inv.IsTerminal = [console = c.console](io::Reader*) { return console; };
    EXPECT_EQ(mayPrompt(c.nonInteractive, inv), c.want);
  }
  Invocation plain;
  plain.Stdin = std::make_shared<io::StringReader>("y\n");
  EXPECT_FALSE(mayPrompt(false, plain)) << "a reader that is no file is no console";
}

// A hidden value comes from standard input's file, read without echo; the prompt and the line
// feed after it go to standard error.
TEST(QuestionsTest, HiddenValuesNeedAFileAndTheRule) {
  GlobalOptions globals;
  globals.mayPrompt = true;
  io::StringWriter err;
  io::StringReader notAFile("secret\n");
  // Prompting is allowed here, yet a reader without a file descriptor cannot be read without echo.
  // The refusal comes before the prompt is written, so standard error stays empty.
  Questions noFile(globals, err, notAFile);
  EXPECT_FALSE(noFile.mayAskHidden());
  EXPECT_FALSE(noFile.hidden("S3 secret key: ").ok());
  EXPECT_EQ(err.text(), "");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  io::FdReader file(fds[0]);
  Questions atFile(globals, err, file);
  EXPECT_TRUE(atFile.mayAskHidden());
  // Stands in for the console read, so nothing is taken from the pipe, which serves just to supply
  // a real descriptor.
  atFile.readHidden = [&](int fd) -> Result<platform::SecretBytes> {
    EXPECT_EQ(fd, fds[0]);
    platform::SecretBytes typed;
    for (char ch : std::string(" s3cret ")) typed.push(ch);
    return typed;
  };
  auto value = atFile.hidden("S3 secret key: ");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->view(), " s3cret ") << "not trimmed";
  EXPECT_EQ(err.text(), "S3 secret key: \n");

  atFile.readHidden = [](int) -> Result<platform::SecretBytes> { return makeError("console read failed"); };
  EXPECT_FALSE(atFile.hidden("Value of header X: ").ok());
  EXPECT_EQ(err.text(), "S3 secret key: \nValue of header X: \n") << "a line feed also after a failed read";

  globals.mayPrompt = false;
  // A file alone is not enough: the same reader is refused once prompting is not allowed.
  EXPECT_FALSE(Questions(globals, err, file).mayAskHidden());
  ::close(fds[0]);
  ::close(fds[1]);
}

// A secret on standard input: at a console the one line typed, hidden, and nothing after it; from
// a pipe everything as it came, with nothing written.
TEST(SecretInputTest, AConsoleGivesOneHiddenLineAPipeItsBytesAsTheyCame) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string piped = "k3y\nsecond\r\n";
  // The 12 bytes fit into the pipe's buffer, so the write returns without a reader. The write end
  // is closed next, because the read below would otherwise wait for more instead of meeting the
  // end of input.
  ASSERT_EQ(::write(fds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  ::close(fds[1]);
  io::FdReader pipe(fds[0]);
  io::StringWriter err;
  SecretInput fromPipe(pipe, err);
  auto read = io::readAtMost(fromPipe, 64);
  ::close(fds[0]);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, piped);
  EXPECT_EQ(err.text(), "");

  vantrel::testing::PseudoTerminal pty;
  const struct termios before = pty.mode();
  io::FdReader console(pty.slave());
  SecretInput fromConsole(console, err);
  // The read below blocks this thread, so the typing needs another one. It waits until echo is
  // off; text typed earlier would be echoed and show up in the terminal's output.
  std::thread person([&] {
    EXPECT_TRUE(pty.waitForEchoOff());
    pty.type("k3y-typed\nnext line\n");
  });
  auto typed = io::readAtMost(fromConsole, 64);
  // Must come before the first assertion that can leave the test, because destroying a thread that
  // was not joined ends the process.
  person.join();
  ASSERT_TRUE(typed.ok()) << typed.error()->message();
  EXPECT_EQ(*typed, "k3y-typed\n") << "one line, served with its line feed";
  // Makes up for the Enter key, whose line feed is not echoed. The writer was still empty after
  // the pipe case, so this is all the console case wrote.
  EXPECT_EQ(err.text(), "\n");
  EXPECT_EQ(pty.shown().find("k3y-typed"), std::string::npos);
  // The terminal must be back in the mode saved before the read, or the user's shell would stay
  // without echo.
  EXPECT_TRUE(vantrel::testing::sameMode(pty.mode(), before));
  char rest[32];
  auto left = console.read(rest, sizeof rest);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(std::string(rest, *left), "next line\n") << "what follows the line stays unread";
}

}  // namespace
}  // namespace vantrel::commands::core
