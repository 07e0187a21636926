// The parse steps of `auth login` and `setup`: argv in, options or a usage error out.
#include <gtest/gtest.h>

#include "commands/auth/auth_login.h"
#include "commands/auth/setup.h"
#include "commands/core/parse_fixture.h"

namespace vantrel::commands::auth {
namespace {

using testing::expectUsage;
using testing::parseLine;
using Words = std::vector<std::string>;

// Feeds argument lists straight to the parse steps, without running a command, and checks the
// resulting options or the usage error. For login that covers trimmed names, merged scopes and
// whether the options mean an import. For setup it covers when prompting is allowed, with the
// console probe replaced by a fixed answer.
TEST(AuthLoginParseTest, TrimsTheNamesAndPutsTheDefaultScopesFirst) {
  const Words defaults = defaultLoginScopes();
  // Takes its argument by value and copies the defaults, so `defaults` stays unchanged for the
  // other rows.
  auto plus = [&](Words extra) {
    Words all = defaults;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  struct Case {
    Words args;
    const char* profile;
    bool tokenStdin;
    const char* tokenEnv;
    Words scopes;
  };
  // Scopes are split at commas, trimmed and kept once, in the order first seen. "runners:write"
  // followed by "runners:delete,runners:write" adds two entries, and " runners:read " adds none
  // because it is a default.
  const Case cases[] = {
      {{"auth", "login", "--profile", " prod ", "--token-stdin"}, "prod", true, "", defaults},
      {{"--profile", "prod", "auth", "login", "--token-env", " MY_PAT\t"}, "prod", false, "MY_PAT", defaults},
      {{"auth", "login", "--profile", "prod", "--scope", "runners:write", "--scope", "runners:delete,runners:write"},
       "prod",
       false,
       "",
       plus({"runners:write", "runners:delete"})},
      {{"auth", "login", "--profile", "prod", "--scope", " runners:read "}, "prod", false, "", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = parseLine(parseAuthLogin, c.args);
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->profile, c.profile);
    EXPECT_EQ(got->tokenStdin, c.tokenStdin);
    EXPECT_EQ(got->tokenEnv, c.tokenEnv);
    // An import is either flag: --token-stdin, or a variable name that is not empty after
    // trimming. The table writes "" for no name.
    EXPECT_EQ(got->importing(), c.tokenStdin || *c.tokenEnv != '\0');
    EXPECT_EQ(got->scopes, c.scopes);
  }
  // The mode is refused during parsing, before a store or prompter is involved.
  expectUsage(parseLine(parseAuthLogin, {"auth", "login", "--profile", "prod", "--non-interactive"}).error(),
              "auth.login", "interactive login is unavailable in non-interactive mode");
}

// The may-prompt rule: an interactive console on standard input, and neither --agent nor
// --non-interactive.
TEST(SetupParseTest, NeedsAConsoleAndNoFlagAgainstPrompts) {
  struct Case {
    Words args;
    bool console;
    bool parsed;
  };
  const Case cases[] = {
      {{"setup"}, true, true},
      {{"setup"}, false, false},
      {{"setup", "--agent"}, true, false},
      {{"setup", "--non-interactive"}, true, false},
      {{"--non-interactive=false", "setup"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.console ? " at a console" : " without a console"));
    core::Invocation inv;
    // The probe ignores the reader it is given, so each row decides alone whether there is a
    // console. The flag is captured by value because the probe is kept in the invocation.
    inv.IsTerminal = [console = c.console](io::Reader*) { return console; };
    auto got = parseLine(parseSetup, c.args, inv);
    if (c.parsed) {
      EXPECT_TRUE(got.ok()) << got.error()->message();
    } else {
      expectUsage(got.error(), "setup", "setup requires an interactive terminal");
    }
  }
}

}  // namespace
}  // namespace vantrel::commands::auth
