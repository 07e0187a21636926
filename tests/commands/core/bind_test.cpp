// The binder: a command's parse step, then its run step with the environment of the command
// line; and the parse steps of the core commands.
#include "commands/core/bind.h"

#include <gtest/gtest.h>

#include "commands/core/core_commands.h"
#include "commands/core/execute.h"
#include "commands/core/render.h"
#include "parse_fixture.h"

namespace vantrel::commands::core {
namespace {

using testing::expectUsage;
using testing::parseLine;
using Words = std::vector<std::string>;

TEST(HelpParseTest, AnyOutputModeButHumanAsksForJSON) {
  struct Case {
    Words args;
    Words words;
    bool json;
  };
  const Case cases[] = {
      {{"help"}, {}, false},
      {{"help", "runner", "list"}, {"runner", "list"}, false},
      {{"help", "runner", "--json"}, {"runner"}, true},
      {{"--agent", "help"}, {}, true},
      {{"help", "--output", "jsonl"}, {}, true},
      {{"help", "--output", "human", "auth"}, {"auth"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = parseLine(parseHelp, c.args);
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->words, c.words);
    EXPECT_EQ(got->json, c.json);
    ASSERT_NE(got->tree, nullptr);
  }
}

TEST(CompletionParseTest, KnowsFourShellsExactly) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    auto got = parseLine(parseCompletion, {"completion", "--shell", shell, "--agent"});
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->shell, shell);
    EXPECT_TRUE(got->agent);
  }
  for (const char* shell : {"Bash", "sh", ""}) {
    SCOPED_TRACE(shell);
    expectUsage(parseLine(parseCompletion, {"completion", "--shell", shell}).error(), "completion",
                "unsupported shell");
  }
}

// A command bound in a test's own dispatch table, recording what each step saw.
std::vector<std::string> gSteps;

struct ProbeOptions {
  std::string id;
};

Result<ProbeOptions> parseProbe(const Flags& flags) {
  gSteps.push_back("parse " + flags.id() + " id=" + flags.text("id") + " profile=" + flags.globals().profile);
  if (flags.text("id") == "bad") return flags.usage("bad id");
  return ProbeOptions{flags.text("id")};
}

Status runProbe(const ProbeOptions& o, Env& env) {
  gSteps.push_back("run " + env.id + " id=" + o.id + " output=" + env.globals.output +
                   " request=" + env.context.requestId());
  return writeSuccess(env.out, env.id, json::sortedObject({{"id", o.id}}));
}

void configureProbe(Leaf& leaf) {
  leaf.flags().addString("id", "", "probe id");
  addProfileFlag(leaf.flags());
  leaf.bind(parseProbe, runProbe);
}

ConfigureFn probeDispatch(std::string_view id) { return id == "runner.get" ? configureProbe : nullptr; }

// The pre-run check reads the global options first, the parse step sees them with the command's
// own flags, and the run step gets the options, the command's id, its context and its output. A
// refusal of either earlier step means nothing later runs.
TEST(BindTest, PreRunThenParseThenRun) {
  struct Case {
    Words args;
    int exit;
    Words steps;
    const char* output;  // a piece of standard output
  };
  const Case cases[] = {
      {{"runner", "get", "--id", "7", "--profile", "own", "--json", "--request-id", "r-1"},
       0,
       {"parse runner.get id=7 profile=own", "run runner.get id=7 output=json request=r-1"},
       R"("data":{"id":"7"})"},
      {{"--profile", "global", "runner", "get", "--id", "8", "--output", "jsonl"},
       0,
       {"parse runner.get id=8 profile=global", "run runner.get id=8 output=jsonl request="},
       R"("id":"8")"},
      {{"runner", "get", "--id", "bad", "--json"}, 2, {"parse runner.get id=bad profile="}, R"("message":"bad id")"},
      {{"runner", "get", "--id", "7", "--json", "--output", "xml"}, 2, {}, "unsupported --output value"},
      {{"runner", "list", "--json"}, 13, {}, "NOT_IMPLEMENTED"},  // no configure function in this table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    gSteps.clear();
    auto out = std::make_shared<io::StringWriter>();
    Invocation inv;
    inv.Args = c.args;
    inv.Stdout = out;
    inv.Stderr = std::make_shared<io::StringWriter>();
    inv.Stdin = std::make_shared<io::StringReader>("");
    EXPECT_EQ(Execute(inv, probeDispatch), c.exit) << out->text();
    EXPECT_EQ(gSteps, c.steps);
    EXPECT_NE(out->text().find(c.output), std::string::npos) << out->text();
  }
}

}  // namespace
}  // namespace vantrel::commands::core
