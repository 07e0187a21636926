/*
 * Drives Command::execute over small command trees built in memory and checks which command is
 * reached, what error or output comes back, and in what order the stages ran. TestTree gathers the
 * evidence: its hook and recording run functions append to calls_, output collects in out_, and
 * the flags keep the values the parser set. All of that stays in the tree after a run, so a test
 * that needs a clean start builds a new tree. The last two tests build their own trees, because
 * they look at Command's default argument rule and at its configure step.
 */
#include <gtest/gtest.h>

#include "cli/command.h"

namespace vantrel::cli {
namespace {

using Words = std::vector<std::string>;

// A tree shaped like the program's: a root with global flags and a pre-run hook, a group, leaves
// with their own flags and argument rules. Every hook and run function records what it saw.
struct TestTree {
  // The hook and the run functions installed here capture this, so they are valid only while this
  // very object lives at its address.
  TestTree() {
    root_ = std::make_unique<Command>("vantrel", "Test CLI");
    root_->version = "1.2.3";
    root_->argsRule = ArgsRule::None;
    root_->run = fail("a command is required");
    FlagSet& g = root_->persistentFlags();
    g.addString("output", "human", "output format");
    g.addString("profile", "", "configured API profile");
    g.addDuration("timeout", std::chrono::nanoseconds(0), "maximum command duration");
    g.addBool("quiet", false, "say less", 'q');
    // The entry is recorded before the error is returned, so calls_ shows that the hook was
    // reached even when it refuses. With preRunError_ left null the hook lets the command go on.
    root_->persistentPreRun = [this](Command& cmd, const Words& args) -> Status {
      calls_.push_back("pre-run " + cmd.commandPath());
      return preRunError_;
    };

    Command& runner = add(*root_, "runner", "runner commands", ArgsRule::Any);
    // Replaces the recorder that add() installed: running the group itself gives this error and
    // leaves no entry in calls_.
    runner.run = fail("a subcommand is required");
    Command& list = add(runner, "list", "List runners", ArgsRule::None);
    // Deliberately the same name as the root's persistent flag, so that one command line can show
    // which of the two receives the value.
    list.localFlags().addString("profile", "", "the list's own profile");
    list.localFlags().addInt("limit", 10, "most runners", 'l');
    list.localFlags().addStringArray("tag", "tag to match");
    list.localFlags().addStringSlice("fields", "fields to show");
    Command& get = add(runner, "get", "Show one runner", ArgsRule::None);
    // Declared before "id", while the expected error lists "id" first; this tells sorting by name
    // apart from declaration order.
    get.localFlags().addString("zone", "", "zone").required = true;
    get.localFlags().addString("id", "", "runner id").required = true;
    add(*root_, "echo", "Print the words", ArgsRule::Any);
    // The outer add() returns the new "use" command, so argsCount lands on the leaf and not on
    // "auth". Two groups own a "use", which keeps the exact and the at-most rule apart by path
    // alone.
    add(add(*root_, "auth", "auth commands", ArgsRule::Any), "use", "Use a profile", ArgsRule::Exact).argsCount = 1;
    add(add(*root_, "org", "org commands", ArgsRule::Any), "use", "Use an organization", ArgsRule::AtMost).argsCount =
        1;
    // Clearing the recorder leaves a command that cannot run; execute is expected to answer with
    // its help instead.
    add(*root_, "topic", "A command without a run function", ArgsRule::None).run = nullptr;
  }

  // A copy's callbacks would still write to the calls_ of the tree they were made in. Declaring
  // this also keeps the compiler from supplying a move constructor, which would have the same
  // problem.
  TestTree(const TestTree&) = delete;

  // Creates a child whose run function logs its path and each argument in brackets, so "echo a b"
  // becomes "run vantrel echo [a] [b]" and word boundaries stay visible. The parent takes
  // ownership; the returned reference lets the caller adjust the child in place.
  Command& add(Command& parent, const std::string& use, const std::string& shortHelp, ArgsRule rule) {
    auto cmd = std::make_unique<Command>(use, shortHelp);
    cmd->argsRule = rule;
    cmd->run = [this](Command& c, const Words& args) -> Status {
      std::string call = "run " + c.commandPath();
      for (const auto& a : args) call += " [" + a + "]";
      calls_.push_back(call);
      return nullptr;
    };
    return parent.addCommand(std::move(cmd));
  }

  // The text is captured by value because the caller's string is gone by the time the command
  // runs. Being static, it has no access to calls_, so a command using it shows up only through
  // its error.
  static RunFn fail(const std::string& text) {
    return [text](Command&, const Words&) -> Status { return makeError(text); };
  }

  // Output and calls add up over repeated runs on one tree, since nothing is cleared here. The
  // standard error check applies to every test that goes through this helper, whether the command
  // line succeeds or fails.
  Command::Outcome run(const Words& args) {
    io::StringReader in("");
    Command::Outcome outcome = root_->execute(args, out_, err_, in);
    EXPECT_EQ(err_.text(), "") << "the parser never writes to standard error";
    return outcome;
  }

  // Walks down from the root one word per level, comparing exact names; an empty path gives the
  // root itself.
  Command& find(const Words& path) {
    Command* at = root_.get();
    for (const auto& word : path) {
      Command* next = nullptr;
      for (const auto& child : at->commands())
        if (child->name() == word) next = child.get();
      if (next == nullptr) ADD_FAILURE() << "no command " << word;
      at = next;
    }
    return *at;
  }
  // Looks on the root only, so the name must be one of the persistent flags declared in the
  // constructor. A leaf's flag of the same name is not seen here.
  Flag& global(const std::string& name) { return *root_->persistentFlags().lookup(name); }
  Flag& listFlag(const std::string& name) { return *find({"runner", "list"}).localFlags().lookup(name); }

  std::unique_ptr<Command> root_;
  io::StringWriter out_;
  io::StringWriter err_;
  std::vector<std::string> calls_;
  Status preRunError_;
};

// Besides the wording, each case pins the command named in the outcome: the one the walk had
// reached when parsing failed. "--bogus runner list" therefore blames the root, while "runner list
// --bogus=1" blames the leaf.
TEST(ParserTest, RefusalsCarryTheParsersTextAndTheCommandReached) {
  // Clusters are read letter by letter, and the message shows only what is left: in "-qx" the
  // boolean q is accepted first, so the error says "in -x". In "-ql" the l wants a value but
  // nothing follows it, hence "in -l".
  struct Case {
    const char* name;
    Words args;
    std::string want;
    std::string command;
  } cases[] = {
      {"unknown command at the root", {"nosuch"}, R"(unknown command "nosuch" for "vantrel")", "vantrel"},
      {"surplus word of a leaf",
       {"runner", "list", "extra"},
       R"(unknown command "extra" for "vantrel runner list")",
       "vantrel runner list"},
      {"unknown long flag at the root", {"--bogus", "runner", "list"}, "unknown flag: --bogus", "vantrel"},
      {"unknown long flag with a value",
       {"runner", "list", "--bogus=1"},
       "unknown flag: --bogus",
       "vantrel runner list"},
      {"a leaf's flag before its word", {"runner", "--limit", "3", "list"}, "unknown flag: --limit", "vantrel runner"},
      {"unknown shorthand", {"-x"}, R"(unknown shorthand flag: "x" in -x)", "vantrel"},
      {"unknown shorthand in a cluster",
       {"runner", "list", "-qx"},
       R"(unknown shorthand flag: "x" in -x)",
       "vantrel runner list"},
      {"long flag without its value",
       {"runner", "list", "--output"},
       "flag needs an argument: --output",
       "vantrel runner list"},
      {"shorthand without its value",
       {"runner", "list", "-ql"},
       R"(flag needs an argument: "l" in -l)",
       "vantrel runner list"},
      {"bad duration",
       {"--timeout", "soon", "runner", "list"},
       R"(invalid argument "soon" for "--timeout" flag: time: invalid duration "soon")",
       "vantrel"},
      {"bad integer",
       {"runner", "list", "--limit", "x"},
       R"(invalid argument "x" for "-l, --limit" flag: strconv.ParseInt: parsing "x": invalid syntax)",
       "vantrel runner list"},
      {"bad boolean",
       {"--quiet=maybe"},
       R"(invalid argument "maybe" for "-q, --quiet" flag: strconv.ParseBool: parsing "maybe": invalid syntax)",
       "vantrel"},
      {"three hyphens", {"---x"}, "bad flag syntax: ---x", "vantrel"},
      {"nameless flag with value", {"echo", "--=x"}, "bad flag syntax: --=x", "vantrel echo"},
      {"too few words", {"auth", "use"}, "accepts 1 arg(s), received 0", "vantrel auth use"},
      {"too many words", {"auth", "use", "a", "b"}, "accepts 1 arg(s), received 2", "vantrel auth use"},
      {"more than at most", {"org", "use", "a", "b"}, "accepts at most 1 arg(s), received 2", "vantrel org use"},
      {"missing required flags in name order",
       {"runner", "get"},
       R"(required flag(s) "id", "zone" not set)",
       "vantrel runner get"},
      {"one required flag missing",
       {"runner", "get", "--zone=z"},
       R"(required flag(s) "id" not set)",
       "vantrel runner get"},
      {"escapes in the quoted word", {"say\t\"hi\""}, R"(unknown command "say\t\"hi\"" for "vantrel")", "vantrel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    Command::Outcome outcome = t.run(c.args);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->message(), c.want);
    ASSERT_NE(outcome.command, nullptr);
    EXPECT_EQ(outcome.command->commandPath(), c.command);
    EXPECT_EQ(t.out_.text(), "") << "refusals are returned, not printed";
    // The hook may have run, as it does before the required flags are checked, but no run function
    // may have. Searching at position 0 only keeps "pre-run vantrel ..." from matching through the
    // "run " inside it.
    for (const auto& call : t.calls_) EXPECT_EQ(call.rfind("run ", 0), std::string::npos) << call;
  }
}

// Each case contains triggers for two or more stages, and the one that answers must be the
// earlier. For "runner get extra --help" the surplus word, the hook and the missing flags would
// all refuse, yet help is printed and the run succeeds.
TEST(ParserTest, ChecksRunInOrderFlagsHelpVersionArgumentsPreRunRequiredRun) {
  struct Case {
    const char* name;
    Words args;
    std::string error;      // empty: success
    std::string outPrefix;  // what standard output starts with
    std::vector<std::string> calls;
  } cases[] = {
      {"flag error before help", {"runner", "get", "--help", "--bogus"}, "unknown flag: --bogus", "", {}},
      {"help before arguments, hook and required flags",
       {"runner", "get", "extra", "--help"},
       "",
       "Show one runner\n",
       {}},
      {"help given before the subcommand word", {"-h", "runner", "get"}, "", "Show one runner\n", {}},
      {"version before the hook", {"--version", "--output", "xml"}, "", "vantrel version 1.2.3\n", {}},
      {"short version", {"-v"}, "", "vantrel version 1.2.3\n", {}},
      {"help before version", {"-v", "--help"}, "", "Test CLI\n", {}},
      {"version only answers on the root",
       {"-v", "runner", "get"},
       "pre-run refused",
       "",
       {"pre-run vantrel runner get"}},
      {"help switched off",
       {"runner", "get", "--help=false", "extra"},
       R"(unknown command "extra" for "vantrel runner get")",
       "",
       {}},
      {"no run function: help", {"topic", "surplus"}, "", "A command without a run function\n", {}},
      {"arguments before the hook", {"auth", "use"}, "accepts 1 arg(s), received 0", "", {}},
      {"hook before required flags", {"runner", "get"}, "pre-run refused", "", {"pre-run vantrel runner get"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    // With the hook always refusing, a case that gets as far as the hook ends with this error and
    // one recorded call. An empty list of calls therefore proves that an earlier stage settled the
    // matter.
    t.preRunError_ = makeError("pre-run refused");
    Command::Outcome outcome = t.run(c.args);
    EXPECT_EQ(outcome.error ? outcome.error->message() : "", c.error);
    // Only the beginning is compared, because help goes on after its first line; an empty prefix
    // asks nothing of the output.
    EXPECT_EQ(t.out_.text().substr(0, c.outPrefix.size()), c.outPrefix);
    EXPECT_EQ(t.calls_, c.calls);
  }
}

// Here the hook succeeds, which lets the later stages show: the required flag check stops the
// first run after the hook, and the second gets through to the run function.
TEST(ParserTest, HookSeesTheCommandFoundThenRequiredFlagsThenRun) {
  TestTree t;
  Command::Outcome missing = t.run({"runner", "get", "--zone", "z"});
  ASSERT_NE(missing.error, nullptr);
  EXPECT_EQ(missing.error->message(), R"(required flag(s) "id" not set)");
  EXPECT_EQ(t.calls_, (std::vector<std::string>{"pre-run vantrel runner get"}));

  // A new tree is needed because the first one already holds a recorded call. The flag between the
  // two words is taken out, so the run function receives just "a" and "b".
  TestTree fresh;
  Command::Outcome ok = fresh.run({"echo", "a", "--quiet", "b"});
  EXPECT_EQ(ok.error, nullptr);
  EXPECT_EQ(ok.command->commandPath(), "vantrel echo");
  EXPECT_EQ(fresh.calls_, (std::vector<std::string>{"pre-run vantrel echo", "run vantrel echo [a] [b]"}));
}

TEST(ParserTest, RunErrorIsReturnedWithItsCommand) {
  TestTree t;
  // The group accepts any words, so "nosuch" is not refused as an unknown command but passed to
  // the group's run function, whose own error must come back unchanged.
  Command::Outcome outcome = t.run({"runner", "nosuch"});
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(outcome.error->message(), "a subcommand is required");
  EXPECT_EQ(outcome.command->commandPath(), "vantrel runner");
  TestTree fresh;
  EXPECT_EQ(fresh.run({}).error->message(), "a command is required");
}

// The leaf's word may come after a global flag, so flags have to be parsed while the walk is still
// looking for commands. Every position and both ways of giving the value must store "json" in the
// root's one flag object.
TEST(ParserTest, GlobalFlagsMayStandAnywhere) {
  const Words forms[] = {
      {"--output", "json", "runner", "list"},    {"runner", "--output", "json", "list"},
      {"runner", "list", "--output", "json"},    {"runner", "list", "--output=json"},
      {"-q", "runner", "list", "--output=json"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TestTree t;
    Command::Outcome outcome = t.run(args);
    // The message is evaluated only when the assertion fails, so the null error of a success is
    // not dereferenced.
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->message();
    EXPECT_EQ(outcome.command->commandPath(), "vantrel runner list");
    EXPECT_EQ(t.global("output").str(), "json");
    EXPECT_TRUE(t.global("output").changed());
  }
}

TEST(ParserTest, AFlagValueIsNeverTakenForACommandWord) {
  TestTree t;
  // The first "runner" is used up as the value of --output; only the second one moves the walk to
  // the group.
  Command::Outcome outcome = t.run({"--output", "runner", "runner", "list"});
  ASSERT_EQ(outcome.error, nullptr);
  EXPECT_EQ(outcome.command->commandPath(), "vantrel runner list");
  EXPECT_EQ(t.global("output").str(), "runner");
}

TEST(ParserTest, ALocalFlagHidesTheInheritedOne) {
  TestTree t;
  ASSERT_EQ(t.run({"runner", "list", "--profile", "own"}).error, nullptr);
  EXPECT_EQ(t.listFlag("profile").str(), "own");
  EXPECT_FALSE(t.global("profile").changed());
  // Comparing addresses proves that lookup by name gives the leaf's own flag object, not merely
  // one with equal contents.
  EXPECT_EQ(t.find({"runner", "list"}).flag("profile"), &t.listFlag("profile"));
  for (const Flag* f : t.find({"runner", "list"}).inheritedFlags()) EXPECT_NE(f->name(), "profile");

  // Before the leaf's word the leaf's flags are not in force: the root parses it.
  TestTree fresh;
  ASSERT_EQ(fresh.run({"--profile", "global", "runner", "list"}).error, nullptr);
  EXPECT_EQ(fresh.global("profile").str(), "global");
  EXPECT_FALSE(fresh.listFlag("profile").changed());
}

TEST(ParserTest, ReadsEveryFlagKind) {
  TestTree t;
  // The two list kinds differ on commas: "--tag=b,c" adds the single element "b,c", while
  // "--fields x,y" adds two and "--fields=z" appends a third. "1h30m" is 60 + 30 = 90 minutes.
  ASSERT_EQ(t.run({"runner", "list", "--limit=-3", "--tag", "a", "--tag=b,c", "--fields", "x,y", "--fields=z",
                   "--timeout", "1h30m", "-q"})
                .error,
            nullptr);
  EXPECT_EQ(t.listFlag("limit").integer(), -3);
  EXPECT_EQ(t.listFlag("tag").list(), (std::vector<std::string>{"a", "b,c"}));
  EXPECT_EQ(t.listFlag("fields").list(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(t.global("timeout").duration(), std::chrono::minutes(90));
  EXPECT_TRUE(t.global("quiet").boolean());
  // A flag that was not given reports its default without counting as changed, so callers can tell
  // the default from the same text typed by the user.
  EXPECT_FALSE(t.global("output").changed());
  EXPECT_EQ(t.global("output").str(), "human");
}

TEST(ParserTest, ShorthandForms) {
  // All five must give 5: the value may be the next word, may be joined to the letter, or may
  // follow an equals sign that is not part of it. In "-ql5" the boolean q takes nothing, so l gets
  // the rest.
  const Words forms[] = {{"-l", "5"}, {"-l5"}, {"-l=5"}, {"-ql5"}, {"-q", "-l", "5"}};
  for (const auto& flags : forms) {
    SCOPED_TRACE(::testing::PrintToString(flags));
    TestTree t;
    Words args = {"runner", "list"};
    args.insert(args.end(), flags.begin(), flags.end());
    ASSERT_EQ(t.run(args).error, nullptr);
    EXPECT_EQ(t.listFlag("limit").integer(), 5);
    EXPECT_TRUE(t.listFlag("limit").changed());
  }
}

TEST(ParserTest, BooleansTakeNoWordAndDoubleHyphenEndsFlags) {
  // An empty call marks a command line that must be refused. In "echo a -- --quiet -x --" the
  // first double hyphen disappears and everything after it is a plain word, including the second
  // double hyphen and the otherwise unknown -x.
  struct Case {
    const char* name;
    Words args;
    bool quiet;
    std::string call;
  } cases[] = {
      {"bare boolean", {"echo", "--quiet", "false"}, true, "run vantrel echo [false]"},
      {"explicit false", {"echo", "--quiet=false", "w"}, false, "run vantrel echo [w]"},
      {"short with value", {"echo", "-q=false"}, false, "run vantrel echo"},
      {"double hyphen", {"echo", "a", "--", "--quiet", "-x", "--"}, false, "run vantrel echo [a] [--quiet] [-x] [--]"},
      {"single hyphen is a word", {"echo", "-"}, false, "run vantrel echo [-]"},
      {"no command word after --", {"--", "echo"}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTree t;
    Command::Outcome outcome = t.run(c.args);
    // Checked ahead of the error, so it holds for the refused case as well. For "--quiet false"
    // the flag is true, because "false" stays behind as an argument.
    EXPECT_EQ(t.global("quiet").boolean(), c.quiet);
    if (c.call.empty()) {
      ASSERT_NE(outcome.error, nullptr);
      EXPECT_EQ(outcome.error->message(), R"(unknown command "echo" for "vantrel")");
    } else {
      ASSERT_EQ(outcome.error, nullptr) << outcome.error->message();
      // The hook logs first, so the run function's entry is the last one.
      EXPECT_EQ(t.calls_.back(), c.call);
    }
  }
}

// No command here sets argsRule, so the default decides. A stray word is refused only by a root
// that has children, where it is probably a mistyped command; groups and leaves below it accept
// the same word, and so does a root without children.
TEST(DefaultArgsRuleTest, OnlyTheRootWithSubcommandsRefusesWords) {
  auto root = std::make_unique<Command>("tool");
  root->run = [](Command&, const Words&) -> Status { return nullptr; };
  Command& group = root->addCommand(std::make_unique<Command>("group"));
  group.run = root->run;
  group.addCommand(std::make_unique<Command>("leaf")).run = root->run;

  struct Case {
    Words args;
    std::string error;
  } cases[] = {
      {{"stray"}, R"(unknown command "stray" for "tool")"},
      {{"group", "stray"}, ""},
      {{"group", "leaf", "a", "b"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    io::StringWriter out, err;
    io::StringReader in("");
    Command::Outcome outcome = root->execute(c.args, out, err, in);
    EXPECT_EQ(outcome.error ? outcome.error->message() : "", c.error);
  }

  auto lone = std::make_unique<Command>("lone");
  lone->run = root->run;
  io::StringWriter out, err;
  io::StringReader in("");
  EXPECT_EQ(lone->execute({"any", "words"}, out, err, in).error, nullptr) << "a root without children takes words";
}

// A command's configure step runs once, when the walk reaches the command or help describes it,
// and before its automatic flags are added; commands the command line does not reach stay as built.
TEST(ConfigureTest, RunsOnceForTheCommandsTheCommandLineReaches) {
  auto root = std::make_unique<Command>("tool");
  root->argsRule = ArgsRule::None;
  std::vector<std::string> configured;
  auto leaf = [&](Command& parent, const std::string& name) -> Command& {
    Command& c = parent.addCommand(std::make_unique<Command>(name, name + " help"));
    // The step receives the command as self, since this lambda is created before anyone knows
    // which command it will serve; configured is captured by reference and must outlive the tree's
    // use.
    c.configure = [&configured](Command& self) {
      configured.push_back(self.commandPath());
      self.argsRule = ArgsRule::None;
      // Its own -h shorthand: the automatic help flag, added after this step, gets none.
      self.localFlags().addBool("here", false, "here", 'h');
      self.localFlags().addInt("count", 0, "count");
      self.run = [](Command&, const Words&) -> Status { return nullptr; };
    };
    return c;
  };
  Command& group = leaf(*root, "group");
  Command& inner = leaf(group, "inner");
  Command& other = leaf(*root, "other");
  io::StringWriter out, err;
  io::StringReader in("");

  // "--count" exists only once inner has been configured, so this parses only if configuring
  // happens before the words after "inner" are read. "-h" must then set "here" rather than print
  // help.
  Command::Outcome outcome = root->execute({"group", "inner", "--count", "3", "-h"}, out, err, in);
  ASSERT_EQ(outcome.error, nullptr) << outcome.error->message();
  EXPECT_EQ(outcome.command, &inner);
  EXPECT_EQ(configured, (Words{"tool group", "tool group inner"}));
  EXPECT_EQ(inner.flag("count")->integer(), 3);
  EXPECT_TRUE(inner.flag("here")->boolean());
  ASSERT_NE(inner.flag("help"), nullptr);
  // Zero means that the flag has no shorthand; "help" is still available under its long name.
  EXPECT_EQ(inner.flag("help")->shorthand(), 0);
  // The command was only named in the tree, not on the command line, so it has neither flags nor a
  // run function yet.
  EXPECT_TRUE(other.localFlags().empty());
  EXPECT_FALSE(other.run);

  inner.prepare();
  EXPECT_EQ(configured.size(), 2u) << "prepared once";
  // Describing a command needs its flags, so help must trigger the pending configure step. The
  // text lands in the writer passed to execute above, so this has to come after that call.
  ASSERT_FALSE(other.printHelp());
  EXPECT_EQ(configured.back(), "tool other");
  EXPECT_NE(out.text().find("--count int"), std::string::npos) << out.text();
}

}  // namespace
}  // namespace vantrel::cli
