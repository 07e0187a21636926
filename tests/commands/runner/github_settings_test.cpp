// GitHub's rules for a runner's owner, repository, runner group, concurrency and labels.
#include "commands/runner/github_settings.h"

#include <gtest/gtest.h>

#include "cli/command.h"
#include "commands/core/parse_fixture.h"
#include "commands/core/tree.h"

namespace vantrel::commands::runner {
namespace {

using testing::expectUsage;
using Words = std::vector<std::string>;

// The three scope flags on a command of their own, given as name and value pairs.
Result<GitHubScopeSettings> scopeOf(const Words& given) {
  cli::Command cmd("create");
  // The command id in a usage error comes from this annotation, which is why the test expects
  // "runner.create".
  cmd.annotations[core::kCommandAnnotation] = "runner.create";
  for (const char* name : {"github-owner", "github-repository", "github-runner-group"})
    cmd.localFlags().addString(name, "", name);
  // Takes two words at a time; a last name without a value is ignored.
  for (std::size_t i = 0; i + 1 < given.size(); i += 2) {
    // substr(2) cuts the dashes, so "--github-owner" is looked up as "github-owner". The name must
    // be one of the three registered above. A value the flag itself refuses is returned as the
    // result.
    if (Status e = cmd.localFlags().lookup(given[i].substr(2))->set(given[i + 1])) return e;
  }
  const Words words;
  const core::GlobalOptions globals;
  const core::Invocation inv;
  // The words, globals and invocation are empty, so the outcome rests on the flags alone.
  return parseGitHubScopeFlags(core::Flags(cmd, words, globals, inv));
}

TEST(GitHubSettingsTest, ScopeFlags) {
  const std::string outside = "\xf0\x9f\x9a\x80";  // one character, two UTF-16 units
  // The group limit counts UTF-16 units, not characters or bytes: 50 of these make 100 units and
  // pass, while 51 make 102 and are refused, though that is far fewer than 100 characters.
  std::string group50, group51;
  for (int i = 0; i < 50; ++i) group50 += outside;
  group51 = group50 + outside;
  struct Case {
    Words flags;
    GitHubScopeSettings want;  // when error is null
    const char* error = nullptr;
  };
  const char* owner = "--github-owner must be a GitHub user or organization name";
  const char* repo = "--github-repository must be a GitHub repository name";
  const char* groupText = "--github-runner-group must have at most 100 characters and no control characters";
  // Blanks around a value are trimmed before the checks. An owner has at most 39 characters, with
  // no leading hyphen and no underscore. A repository may start with a dot, as .github does, but
  // may not be "." or "..". A group given with a repository is refused even when both are valid by
  // themselves. Control characters include DEL and the two-byte U+0085.
  const Case cases[] = {
      {{"--github-owner", "  acme-labs \t"}, {"acme-labs", "", ""}},
      {{"--github-owner", "Acme", "--github-repository", " .github "}, {"Acme", ".github", ""}},
      {{"--github-owner", "acme", "--github-runner-group", " GPU pool "}, {"acme", "", "GPU pool"}},
      {{"--github-owner", std::string(39, 'a')}, {std::string(39, 'a'), "", ""}},
      {{"--github-owner", "acme", "--github-runner-group", std::string(100, 'g')}, {"acme", "", std::string(100, 'g')}},
      {{"--github-owner", "acme", "--github-runner-group", group50}, {"acme", "", group50}},
      {{}, {}, owner},
      {{"--github-owner", std::string(40, 'a')}, {}, owner},
      {{"--github-owner", "-acme"}, {}, owner},
      {{"--github-owner", "acme_labs"}, {}, owner},
      {{"--github-owner", "acme", "--github-repository", "."}, {}, repo},
      {{"--github-owner", "acme", "--github-repository", ".."}, {}, repo},
      {{"--github-owner", "acme", "--github-repository", std::string(101, 'r')}, {}, repo},
      {{"--github-owner", "acme", "--github-repository", "a/b"}, {}, repo},
      {{"--github-owner", "acme", "--github-repository", "app", "--github-runner-group", "gpu"},
       {},
       "--github-runner-group is only for organization runners, without --github-repository"},
      {{"--github-owner", "acme", "--github-runner-group", std::string(101, 'g')}, {}, groupText},
      {{"--github-owner", "acme", "--github-runner-group", group51}, {}, groupText},
      {{"--github-owner", "acme", "--github-runner-group", "gpu\x7fpool"}, {}, groupText},
      {{"--github-owner", "acme", "--github-runner-group", "gpu\xc2\x85pool"}, {}, groupText},  // U+0085
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    auto got = scopeOf(c.flags);
    if (c.error != nullptr) {
      // The loop goes on to the next row after this check, so a failed result is not dereferenced
      // below.
      expectUsage(got.error(), "runner.create", c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->owner, c.want.owner);
    EXPECT_EQ(got->repository, c.want.repository);
    EXPECT_EQ(got->runnerGroup, c.want.runnerGroup);
  }
}

TEST(GitHubSettingsTest, RunnerShape) {
  struct Case {
    std::int64_t concurrency;
    std::vector<std::string> labels;
    const char* error;  // null: accepted
  };
  const char* concurrency = "GitHub runners need a --concurrency from 1 to 32";
  const char* labels = "GitHub runner labels have at most 256 characters and no commas";
  // Both ends of each range are tried: concurrency 1 and 32 pass, 0 and 33 fail, and a label of
  // 256 characters passes where 257 fails. No labels at all is accepted. One bad label spoils the
  // list, as "a,b" does after "gpu". A tab and U+009F are refused with the same text, though it
  // does not mention control characters.
  const Case cases[] = {
      {1, {}, nullptr},
      {32,
       {"os=linux", std::string(256, 'l'),
        "gr\xc3\xbc"
        "n"},
       nullptr},
      {0, {}, concurrency},
      {33, {}, concurrency},
      {-1, {"bad,label"}, concurrency},  // concurrency first
      {4, {"gpu", "a,b"}, labels},
      {4, {std::string(257, 'l')}, labels},
      {4, {"tab\there"}, labels},
      {4, {"next\xc2\x9fline"}, labels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.labels) + " concurrency " + std::to_string(c.concurrency));
    // The command id is an argument here, not read from an annotation, and must come back in the
    // usage error.
    Status got = validateGitHubRunnerShape("runner.update", c.concurrency, c.labels);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the check fails, so a null status is not
      // dereferenced on success.
      EXPECT_EQ(got, nullptr) << got->message();
      continue;
    }
    expectUsage(got, "runner.update", c.error);
  }
}

}  // namespace
}  // namespace vantrel::commands::runner
