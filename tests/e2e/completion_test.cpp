// The real binary's completion scripts, loaded into real shells, complete the whole tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/shell_harness.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

namespace shelltest = cli::shelltest;
using shelltest::findProgram;
using shelltest::kBashCompletionDriver;
using shelltest::runToEnd;
using shelltest::sortedLines;

// Each test gets its own bin and home directories, so installed copies and the user's settings
// stay out of the way.
class RealCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "home");
    // The link gives the binary the command name that the scripts complete. Its directory comes
    // first on PATH, so a script that calls `vantrel` reaches the built binary and not an
    // installed one.
    std::filesystem::create_symlink(VANTREL_BINARY, dir_ / "bin" / "vantrel");
    const std::string home = (dir_ / "home").string();
    env_ = {{"PATH", (dir_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"TERM", "dumb"},
            {"LANG", "C.UTF-8"}};
  }

  // Saves the script to a file because the shells load it by path. A failed run is recorded, but
  // the path is returned all the same.
  std::string script(const std::string& shell) {
    auto made = runToEnd({(dir_ / "bin" / "vantrel").string(), "completion", "--shell", shell}, env_);
    EXPECT_EQ(made.exit, 0) << made.err;
    auto path = dir_ / ("completion." + shell);
    writeFile(path, made.out);
    return path.string();
  }

  TempDir dir_;
  shelltest::Env env_;
};

TEST_F(RealCompletion, Bash) {
  const std::string bash = findProgram("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  const std::string path = script("bash");
  // The last word is the one being completed: "e" must give enable and events, and an empty word
  // every possible value.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> want;
  } cases[] = {
      {"command name", {"vantrel", "ru"}, {"runner"}},
      {"nested group", {"vantrel", "runner", "autoscaling", "e"}, {"enable", "events"}},
      {"store values", {"vantrel", "--credential-store", ""}, {"file", "keyring"}},
      {"store values on a leaf", {"vantrel", "runner", "list", "--credential-store", "k"}, {"keyring"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After -c and its script, bash takes "driver" as $0, the path as $1 and the words to complete
    // from $2 on. The two --no options keep startup files from changing the result.
    std::vector<std::string> args = {bash, "--norc", "--noprofile", "-c", kBashCompletionDriver, "driver", path};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto done = runToEnd(args, env_, dir_.path().string());
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // Lines are sorted before comparing, so the order in which the shell lists them does not
    // matter.
    EXPECT_EQ(sortedLines(done.out), c.want) << done.out;
  }
}

TEST_F(RealCompletion, FishWithDescriptions) {
  const std::string fish = findProgram("fish");
  if (fish.empty()) GTEST_SKIP() << "fish is not installed";
  const std::string path = script("fish");
  // A tab separates a candidate from its description. The trailing space in the second line starts
  // a new, empty word, so all store values are offered without descriptions.
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {"vantrel ru", {"runner\trunner commands"}},
      {"vantrel --credential-store ", {"file", "keyring"}},
      {"vantrel comm", {"commands\tList CLI commands"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // `and` asks for completions only if the script loaded. Path and line are passed as arguments,
    // so neither needs quoting inside the command.
    auto done = runToEnd({fish, "--no-config", "-c", "source $argv[1]; and complete -C $argv[2]", path, c.line}, env_,
                         dir_.path().string());
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(sortedLines(done.out), c.want) << done.out;
  }
}

}  // namespace
}  // namespace vantrel::testing
