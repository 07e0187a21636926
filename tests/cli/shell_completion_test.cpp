// The generated scripts, loaded into real shells, complete through the sample program (installed
// as "vantrel" on the shell's PATH).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/command.h"
#include "sample_tree.h"
#include "shell_harness.h"
#include "support/temp_dir.h"

namespace vantrel::cli {
namespace {

using shelltest::Env;
using shelltest::findProgram;
using shelltest::kBashCompletionDriver;
using shelltest::runToEnd;
using shelltest::sortedLines;
using shelltest::Terminal;

// Gives each test its own directory with the sample program, an empty home and a fixed
// environment, so the results do not depend on the user's shell setup.
class ShellCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_symlink(CLI_COMPLETION_DEMO, dir_ / "bin" / "vantrel");
    // Lies in the directory the shells run in. A completion that falls back to file names would
    // offer it, so the cases that expect no answers also show that no such fallback took place.
    testing::writeFile(dir_ / "some-file.txt", "a file the shell may offer\n");
    const std::string home = (dir_ / "home").string();
    // The temporary bin directory comes first, so the shells find the sample program under this
    // name before any installed one.
    env_ = {{"PATH", (dir_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"TERM", "dumb"},
            {"LANG", "C.UTF-8"}};
  }

  // The script as the program prints it, saved to a file.
  std::string script(const std::string& shell) {
    // The script comes from running the program, not from calling the generator, so the printed
    // output is what gets tested. The check is non-fatal because gtest's fatal assertions need a
    // function that returns void.
    shelltest::Finished made = runToEnd({(dir_ / "bin" / "vantrel").string(), "completion", "--shell", shell}, env_);
    EXPECT_EQ(made.exit, 0) << made.err;
    std::filesystem::path path = dir_ / ("completion." + shell);
    testing::writeFile(path, made.out);
    return path.string();
  }

  std::string cwd() const { return dir_.path().string(); }

  testing::TempDir dir_;
  Env env_;
};

TEST_F(ShellCompletionTest, ScriptsCallTheProgramBackWithTheirKindOfRequest) {
  auto root = sample::makeTree();
  struct Case {
    const char* name;
    Status (*generate)(Command&, io::Writer&);
    const char* request;
    // "__complete" is also the start of "__completeNoDesc", so the trailing space in two of the
    // rows is what tells the plain request apart from the longer one.
    const char* other;
  } cases[] = {
      {"bash", generateBashCompletion, "__completeNoDesc", "__complete "},
      {"zsh", generateZshCompletion, "__complete", "__completeNoDesc"},
      {"fish", generateFishCompletion, "__complete", "__completeNoDesc"},
      {"powershell", generatePowerShellCompletion, "__completeNoDesc", "__complete "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringWriter out;
    ASSERT_EQ(c.generate(*root, out), nullptr);
    EXPECT_NE(out.text().find(c.request), std::string::npos);
    EXPECT_EQ(out.text().find(c.other), std::string::npos);
    EXPECT_NE(out.text().find("vantrel"), std::string::npos);
    EXPECT_EQ(out.text().find("@PROG@"), std::string::npos);
  }
}

TEST_F(ShellCompletionTest, BashCompletionFunctionAnswers) {
  const std::string bash = findProgram("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  const std::string path = script("bash");
  // Calls the registered function the way bash's completion does, with the words as bash splits
  // them ("--flag=value" arrives as "--flag", "=", "value").
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> want;
  } cases[] = {
      {"command name", {"vantrel", "ru"}, {"runner"}},
      {"subcommands", {"vantrel", "runner", ""}, {"get", "list"}},
      {"flag values", {"vantrel", "--credential-store", ""}, {"file", "keyring"}},
      {"flag values after =", {"vantrel", "--credential-store", "="}, {"file", "keyring"}},
      {"flag value prefix after =", {"vantrel", "runner", "--credential-store", "=", "f"}, {"file"}},
      {"flag names", {"vantrel", "runner", "list", "--l"}, {"--limit"}},
      {"nothing for a leaf", {"vantrel", "runner", "list", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With bash -c, "driver" becomes $0 and the path $1; the driver shifts the path away and
    // completes the last word. For "vantrel ru" two words remain, so the index is 2 - 1 = 1, which
    // is "ru".
    std::vector<std::string> args = {bash, "--norc", "--noprofile", "-c", kBashCompletionDriver, "driver", path};
    args.insert(args.end(), c.words.begin(), c.words.end());
    shelltest::Finished done = runToEnd(args, env_, cwd());
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // With no candidates the driver's printf still prints one blank line; sortedLines drops it,
    // which leaves the empty list expected for a leaf.
    EXPECT_EQ(sortedLines(done.out), c.want) << done.out;
  }
}

TEST_F(ShellCompletionTest, InteractiveBashCompletesOnTab) {
  const std::string bash = findProgram("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  const std::string path = script("bash");
  Terminal term({bash, "--norc", "--noprofile", "-i"}, env_, cwd());
  ASSERT_TRUE(term.started());
  // The terminal echoes the typed text, which contains "READY$((6*7))"; only the executed command
  // prints "READY42", so the wait cannot be satisfied by the echo. The bind setting makes one Tab
  // list several matches instead of needing a second.
  term.type("source " + path + "; bind 'set show-all-if-ambiguous on'; echo READY$((6*7))\n");
  ASSERT_TRUE(term.waitFor({"READY42"})) << term.seen();

  term.type("vantrel ru\t");
  EXPECT_TRUE(term.waitFor({"vantrel runner "})) << term.seen();
  // \x15 is Ctrl-U, which clears what the previous completion left on the line. type() also
  // forgets the earlier screen text, so old output cannot satisfy the next wait.
  term.type("\x15vantrel --credential-store \t");
  EXPECT_TRUE(term.waitFor({"keyring", "file"})) << term.seen();
  term.type("\x15vantrel --credential-store=k\t");
  // The trailing space shows that the shell took the value as the single, finished match.
  EXPECT_TRUE(term.waitFor({"--credential-store=keyring "})) << term.seen();
}

TEST_F(ShellCompletionTest, InteractiveZshCompletesWithDescriptions) {
  const std::string zsh = findProgram("zsh");
  if (zsh.empty()) GTEST_SKIP() << "zsh is not installed";
  const std::string path = script("zsh");
  Terminal term({zsh, "-f", "-i"}, env_, cwd());
  ASSERT_TRUE(term.started());
  // The completion system is started before the script is loaded; -u stops it from asking about
  // file ownership and -D from writing a dump file. The && chain holds back READY42 if any step
  // fails.
  term.type("autoload -Uz compinit && compinit -u -D && source " + path + " && echo READY$((6*7))\n");
  ASSERT_TRUE(term.waitFor({"READY42"})) << term.seen();

  term.type("vantrel ru\t");
  EXPECT_TRUE(term.waitFor({"vantrel runner "})) << term.seen();
  term.type("\x15vantrel --credential-store \t");
  EXPECT_TRUE(term.waitFor({"keyring", "file"})) << term.seen();
  term.type("\x15vantrel runner \t");
  EXPECT_TRUE(term.waitFor({"Show one runner", "List runners"})) << term.seen();
}

TEST_F(ShellCompletionTest, FishCompletesWithDescriptionsAndFallsBackToFiles) {
  const std::string fish = findProgram("fish");
  if (fish.empty()) GTEST_SKIP() << "fish is not installed";
  const std::string path = script("fish");
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {"vantrel ru", {"runner\trunner commands"}},
      {"vantrel runner ", {"get\tShow one runner", "list\tList runners"}},
      {"vantrel --credential-store ", {"file", "keyring"}},
      {"vantrel --credential-store=k", {"--credential-store=keyring"}},
      {"vantrel runner list --l", {"--limit\tmost runners to show"}},
      {"vantrel runner list ", {}},
      {"vantrel --output some-", {"some-file.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The path and the line travel as arguments, so neither needs quoting inside the fish code.
    // "complete -C" prints each candidate, with a tab and the description if it has one, and "and"
    // skips it when the script fails to load.
    shelltest::Finished done =
        runToEnd({fish, "--no-config", "-c", "source $argv[1]; and complete -C $argv[2]", path, c.line}, env_, cwd());
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(sortedLines(done.out), c.want) << done.out;
  }
}

TEST_F(ShellCompletionTest, PowerShellCompletesThroughTheProgram) {
  const std::string pwsh = findProgram("pwsh");
  if (pwsh.empty()) GTEST_SKIP() << "PowerShell (pwsh) is not installed";
  const std::string path = script("powershell");
  // The cursor column is the length of "vantrel ru", 7 + 1 + 2 = 10, so completion is asked for at
  // the end of the input. The leading dot loads the script into the same scope, where its
  // registration stays in force.
  const std::string command = ". '" + path +
                              "'; (TabExpansion2 -inputScript 'vantrel ru' -cursorColumn 10).CompletionMatches | "
                              "ForEach-Object { $_.CompletionText }";
  shelltest::Finished done = runToEnd({pwsh, "-NoProfile", "-NonInteractive", "-Command", command}, env_, cwd());
  EXPECT_EQ(done.exit, 0) << done.err;
  EXPECT_EQ(sortedLines(done.out), std::vector<std::string>{"runner"}) << done.out << done.err;
}

}  // namespace
}  // namespace vantrel::cli
