/*
 * Sends completion requests through the root command of the sample tree and compares the exact
 * output. A request is __complete, or __completeNoDesc to leave out descriptions, followed by the
 * words typed so far, the last of which is the one to complete. The answer has one candidate per
 * line and ends with a colon and a number. Bad input is no error: it gives an answer without
 * candidates and nothing on the error stream.
 */
#include <gtest/gtest.h>

#include "cli/command.h"
#include "sample_tree.h"

namespace vantrel::cli {
namespace {

struct Answer {
  Status error;
  std::string out;
  std::string err;
};

// Builds a new tree for each request and gives it a pre-run hook that fails. A request that
// started running a command would therefore show up twice, through hookRan and through the
// returned error.
Answer ask(std::vector<std::string> args, bool* ran = nullptr) {
  auto root = sample::makeTree();
  bool hookRan = false;
  root->persistentPreRun = [&](Command&, const std::vector<std::string>&) -> Status {
    hookRan = true;
    return makeError("the pre-run hook must not run");
  };
  io::StringWriter out, err;
  io::StringReader in("");
  Command::Outcome outcome = root->execute(args, out, err, in);
  EXPECT_FALSE(hookRan);
  // The outcome names the root even if the words lead to a deeper command, because the request
  // itself is answered at the top.
  EXPECT_EQ(outcome.command, root.get());
  return {outcome.error, out.text(), err.text()};
}

// The last word is a prefix: "ru" finds runner, and an empty word matches everything visible.
// Command and flag names come sorted, but flag values keep an order of their own, keyring before
// file. After an equals sign the candidate repeats the whole word, so --credential-store=k gives
// --credential-store=keyring. The directive is :0 just where a flag value has no candidates to
// offer.
TEST(CompletionRequestTest, AnswersCandidatesThenTheDirective) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {"subcommands with descriptions", {"__complete", "ru"}, "runner\trunner commands\n:4\n"},
      {"subcommands without descriptions", {"__completeNoDesc", "ru"}, "runner\n:4\n"},
      {"every visible subcommand, by name", {"__completeNoDesc", ""}, "completion\nhelp\nrunner\n:4\n"},
      {"nothing given at all", {"__completeNoDesc"}, "completion\nhelp\nrunner\n:4\n"},
      {"below a group", {"__complete", "runner", ""}, "get\tShow one runner\nlist\tList runners\n:4\n"},
      {"after global flags", {"__completeNoDesc", "--output", "json", "runner", "l"}, "list\n:4\n"},
      {"no match", {"__completeNoDesc", "zz"}, ":4\n"},
      {"flag values after the flag", {"__completeNoDesc", "--credential-store", ""}, "keyring\nfile\n:4\n"},
      {"flag values with a prefix", {"__complete", "runner", "--credential-store", "f"}, "file\n:4\n"},
      {"flag values after =",
       {"__completeNoDesc", "runner", "list", "--credential-store=k"},
       "--credential-store=keyring\n:4\n"},
      {"a value without candidates: files", {"__completeNoDesc", "--output", ""}, ":0\n"},
      {"a value without candidates after =", {"__completeNoDesc", "--output="}, ":0\n"},
      {"flag names",
       {"__complete", "runner", "list", "--"},
       "--credential-store\tcredential store: keyring|file\n--help\thelp for list\n--limit\tmost runners to "
       "show\n--output\toutput format\n:4\n"},
      {"flag names with a prefix", {"__completeNoDesc", "runner", "get", "--i"}, "--id\n:4\n"},
      {"root flags include the version switch",
       {"__completeNoDesc", "-"},
       "--credential-store\n--help\n--output\n--version\n:4\n"},
      {"a leaf taking no words", {"__completeNoDesc", "runner", "list", ""}, ":4\n"},
      {"help completes command names", {"__completeNoDesc", "help", "runner", "g"}, "get\n:4\n"},
      {"help with an unknown word", {"__completeNoDesc", "help", "nosuch", ""}, ":4\n"},
      {"a command line the parser refuses", {"__completeNoDesc", "--bogus", "runner", ""}, ":4\n"},
      {"after --", {"__completeNoDesc", "--", "ru"}, ":4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = ask(c.words);
    EXPECT_EQ(a.error, nullptr);
    EXPECT_EQ(a.out, c.want);
    EXPECT_EQ(a.err, "");
  }
}

// Without the leading __complete this line would be a full command with its id given; ask() checks
// that the hook stayed silent.
TEST(CompletionRequestTest, RunsNoCommandEvenWhenTheLineIsComplete) {
  Answer a = ask({"__complete", "runner", "get", "--id", "7", ""});
  EXPECT_EQ(a.out, ":4\n");
  EXPECT_EQ(a.err, "");
}

// In the answer a tab separates name from description and a line feed ends the candidate, so
// neither may appear inside a description. The text is cut at its first line feed and the tab
// becomes a space, leaving "first line".
TEST(CompletionRequestTest, DescriptionsStayOnOneLine) {
  auto root = sample::makeTree();
  auto odd = std::make_unique<Command>("odd", "first\tline\nsecond line");
  odd->run = sample::noop;
  root->addCommand(std::move(odd));
  io::StringWriter out, err;
  io::StringReader in("");
  ASSERT_EQ(root->execute({"__complete", "o"}, out, err, in).error, nullptr);
  EXPECT_EQ(out.text(), "odd\tfirst line\n:4\n");
}

// The write error goes back in the outcome and nothing is printed about it, which leaves the
// reporting to the caller.
TEST(CompletionRequestTest, AFailedWriteIsTheOutcome) {
  auto root = sample::makeTree();
  io::StringWriter out, err;
  out.setFail(true);
  io::StringReader in("");
  Command::Outcome outcome = root->execute({"__complete", ""}, out, err, in);
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace vantrel::cli
