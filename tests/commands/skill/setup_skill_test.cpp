// `setup skill` through Execute: the states of an installed copy, the target directories, and
// what the files look like afterwards.
#include "commands/skill/setup_skill.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "commands/core/session_fixture.h"
#include "commands/skill/skill_text.h"
#include "platform/sha256.h"
#include "support/scoped_env.h"
#include "support/write_fault.h"

namespace vantrel::commands::skill {
namespace {

namespace fs = std::filesystem;
using commands::testing::envelope;
using commands::testing::expectError;
using commands::testing::WantError;
using vantrel::testing::CommandRun;
using vantrel::testing::readFile;
using vantrel::testing::ScopedEnv;
using vantrel::testing::TempDir;
using vantrel::testing::writeFile;

// Starts with the complete embedded text and adds a line, which the command has to report as owned
// but modified.
const std::string kEdited = std::string(skillText()) + "\nA note of the user's.\n";
// A well-formed skill under another name, which the command has to report as installed but not
// owned.
const std::string kForeign = "---\nname: my-own-skill\n---\n# Someone else's skill\n";

class SetupSkillTest : public ::testing::Test {
 protected:
  // Both variables point into the temporary directory, so no test touches the real home. Members
  // are initialised in declaration order, so dir must stay declared above home_ and config_. The
  // xdg directory is deliberately not created, which leaves that to the command.
  SetupSkillTest() : home_("HOME", (dir / "home").string()), config_("XDG_CONFIG_HOME", (dir / "xdg").string()) {
    fs::create_directories(dir / "home");
    // The command gets an empty environment map, while HOME and XDG_CONFIG_HOME are set in the
    // process environment.
    inv.Env = std::map<std::string, std::string>{};
  }

  // Callers pass only what follows "setup skill", so the first entry is normally the action. Some
  // tests rely on that to swap or compare it.
  CommandRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {"setup", "skill"});
    args.push_back("--json");
    return vantrel::testing::runCommand(inv, std::move(args));
  }

  // The data of a successful run.
  json::Value data(const CommandRun& r) {
    // A function that returns a value cannot use ASSERT, so a failed run is reported here and the
    // envelope is read all the same.
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.err, "");
    json::Value e = envelope(r);
    EXPECT_EQ(e["command"], "setup.skill");
    return e["data"];
  }

  // The names in a directory, so a test sees a temporary file left behind.
  static std::set<std::string> entries(const fs::path& at) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(at)) names.insert(e.path().filename().string());
    return names;
  }

  // Computed from the embedded text, so a new wording of the skill needs no change here. If
  // hashing fails, the bare prefix is returned and the EXPECT has already reported it.
  static std::string expectedDigest() {
    auto hex = platform::sha256Hex(skillText());
    EXPECT_TRUE(hex.ok());
    return "sha256:" + (hex.ok() ? *hex : "");
  }

  TempDir dir;
  core::Invocation inv;

 private:
  ScopedEnv home_;
  ScopedEnv config_;
};

TEST_F(SetupSkillTest, ActionsOverEveryStateOfTheInstalledCopy) {
  // Link is a symbolic link to a managed copy, and Directory is a directory standing where the
  // file should be.
  enum class Before { Nothing, Managed, Edited, Foreign, Link, Directory };
  // Untouched asks for more than equal bytes: it must still be the same inode.
  enum class After { Absent, Embedded, Untouched };
  // The last three describe what is on disk after the run, while changed also counts what a dry
  // run would do. A dry install into nothing therefore gives changed true and installed false.
  struct Want {
    bool changed, installed, owned, modified;
  };
  struct Case {
    const char* name;
    Before before;
    std::vector<std::string> args;
    std::optional<Want> want;  // none: refused with `refusal`
    std::string refusal;
    After after;
  };
  const std::string kUnsafe = "skill path is unsafe";
  const std::string kNotRemovable = "only an unmodified managed skill can be removed";
  // An identical copy is never rewritten, not even with --force. That flag lets install replace an
  // edited or foreign file, but it does not let remove delete one, and it does not get past a
  // link.
  const Case cases[] = {
      {"install into nothing", Before::Nothing, {"install"}, Want{true, true, true, false}, "", After::Embedded},
      {"install dry run",
       Before::Nothing,
       {"install", "--dry-run"},
       Want{true, false, false, false},
       "",
       After::Absent},
      {"install over an identical copy",
       Before::Managed,
       {"install"},
       Want{false, true, true, false},
       "",
       After::Untouched},
      {"install --force over an identical copy",
       Before::Managed,
       {"install", "--force"},
       Want{false, true, true, false},
       "",
       After::Untouched},
      {"install over an edited copy",
       Before::Edited,
       {"install"},
       std::nullopt,
       "managed skill has local modifications",
       After::Untouched},
      {"install --force over an edited copy",
       Before::Edited,
       {"install", "--force"},
       Want{true, true, true, false},
       "",
       After::Embedded},
      {"install over a foreign file",
       Before::Foreign,
       {"install"},
       std::nullopt,
       "existing skill is not managed by vantrel",
       After::Untouched},
      {"install --force over a foreign file",
       Before::Foreign,
       {"install", "--force"},
       Want{true, true, true, false},
       "",
       After::Embedded},
      {"install --force --dry-run over a foreign file",
       Before::Foreign,
       {"install", "--force", "--dry-run"},
       Want{true, true, false, false},
       "",
       After::Untouched},
      {"status of nothing", Before::Nothing, {"status"}, Want{false, false, false, false}, "", After::Absent},
      {"status of an identical copy",
       Before::Managed,
       {"status"},
       Want{false, true, true, false},
       "",
       After::Untouched},
      {"status of an edited copy", Before::Edited, {"status"}, Want{false, true, true, true}, "", After::Untouched},
      {"status of a foreign file", Before::Foreign, {"status"}, Want{false, true, false, false}, "", After::Untouched},
      {"remove nothing", Before::Nothing, {"remove"}, Want{false, false, false, false}, "", After::Absent},
      {"remove an identical copy", Before::Managed, {"remove"}, Want{true, false, false, false}, "", After::Absent},
      {"remove dry run", Before::Managed, {"remove", "--dry-run"}, Want{true, true, true, false}, "", After::Untouched},
      {"remove an edited copy", Before::Edited, {"remove"}, std::nullopt, kNotRemovable, After::Untouched},
      {"remove --force an edited copy",
       Before::Edited,
       {"remove", "--force"},
       std::nullopt,
       kNotRemovable,
       After::Untouched},
      {"remove --force a foreign file",
       Before::Foreign,
       {"remove", "--force"},
       std::nullopt,
       kNotRemovable,
       After::Untouched},
      {"status of a link to a managed copy", Before::Link, {"status"}, std::nullopt, kUnsafe, After::Untouched},
      {"install --force over a link", Before::Link, {"install", "--force"}, std::nullopt, kUnsafe, After::Untouched},
      {"remove a link", Before::Link, {"remove"}, std::nullopt, kUnsafe, After::Untouched},
      {"status of a directory named SKILL.md", Before::Directory, {"status"}, std::nullopt, kUnsafe, After::Untouched},
  };
  // Filled from the successful rows only and compared once after the loop, where a single value
  // must remain.
  std::set<std::string> digests;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a directory of its own, from case0 upwards, so what one row leaves behind
    // cannot influence the next.
    const fs::path skillDir = dir / ("case" + std::to_string(n++));
    const fs::path file = skillDir / "SKILL.md";
    fs::create_directories(skillDir);
    std::string before;
    switch (c.before) {
      case Before::Nothing:
        break;
      case Before::Managed:
        before = std::string(skillText());
        break;
      case Before::Edited:
        before = kEdited;
        break;
      case Before::Foreign:
        before = kForeign;
        break;
      case Before::Link:
        // The link leads to exactly the embedded text, so a refusal can only come from the link
        // itself and not from the content.
        writeFile(dir / "elsewhere.md", std::string(skillText()));
        fs::create_symlink(dir / "elsewhere.md", file);
        break;
      case Before::Directory:
        fs::create_directory(file);
        break;
    }
    // The text stays empty for Nothing, Link and Directory, which need no regular file at this
    // path.
    if (!before.empty()) writeFile(file, before);
    // lstat records the link and not its target, so a link replaced by a file would be noticed.
    // For Nothing there is no inode to record, and no such row ends as Untouched, so the value is
    // not used there.
    struct stat seen {};
    ::lstat(file.c_str(), &seen);

    std::vector<std::string> args = c.args;
    // With --path the given directory holds SKILL.md directly, which is why the file can be found
    // at the path built above.
    args.insert(args.end(), {"--path", skillDir.string()});
    auto r = run(args);
    if (c.want) {
      json::Value d = data(r);
      EXPECT_EQ(d["action"], c.args[0]);
      EXPECT_EQ(d["changed"], c.want->changed);
      EXPECT_EQ(d["installed"], c.want->installed);
      EXPECT_EQ(d["owned"], c.want->owned);
      EXPECT_EQ(d["modified"], c.want->modified);
      // The expected value is derived from the arguments, so a new dry-run row needs no extra
      // column.
      EXPECT_EQ(d["dry_run"], std::find(c.args.begin(), c.args.end(), "--dry-run") != c.args.end());
      EXPECT_EQ(d["version"], "1");
      digests.insert(d["digest"].get<std::string>());
    } else {
      expectError(r, WantError{12, "config", "CONFIG", c.refusal});
    }

    switch (c.after) {
      case After::Absent:
        // symlink_status does not follow links, so even a dangling link left at this path would
        // count as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_TRUE(fs::is_directory(skillDir)) << "the directory stays";
        break;
      case After::Embedded:
        EXPECT_EQ(readFile(file), skillText());
        // The file must be private to its owner also when it replaces one that was written by the
        // test.
        EXPECT_EQ(vantrel::testing::modeOf(file), 0600u);
        break;
      case After::Untouched: {
        struct stat now {};
        ASSERT_EQ(::lstat(file.c_str(), &now), 0);
        // A new file moved over the old one would have another inode although the bytes are equal,
        // so this catches a needless rewrite that the comparison of text would miss.
        EXPECT_EQ(now.st_ino, seen.st_ino) << "replaced";
        // For a link or a directory there is no text to compare, and the inode has to be enough.
        if (!before.empty()) {
          EXPECT_EQ(readFile(file), before);
        }
        break;
      }
    }
    if (fs::is_directory(skillDir)) {
      // An empty directory passes, as after a removal. Any other name, such as that of a temporary
      // file, fails the row.
      for (const auto& name : entries(skillDir)) EXPECT_EQ(name, "SKILL.md") << "left behind";
    }
  }
  // The digest is always that of the embedded text, whatever the file on disk holds.
  EXPECT_EQ(digests, std::set<std::string>{expectedDigest()});
}

TEST_F(SetupSkillTest, TargetsAndTheirDirectories) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    fs::path wantFile;
  };
  // Must exist before the process can change into it, and serves as the base for the relative
  // path.
  fs::create_directories(dir / "cwd");
  // Named targets get a vantrel folder below the skills directory, and --path gets none. Blanks
  // around a target name are ignored. The opencode target follows XDG_CONFIG_HOME, while the other
  // two follow HOME.
  const Case cases[] = {
      {"claude", {"--target", "claude"}, dir / "home" / ".claude" / "skills" / "vantrel" / "SKILL.md"},
      {"codex, with blanks around it",
       {"--target", " codex "},
       dir / "home" / ".codex" / "skills" / "vantrel" / "SKILL.md"},
      {"opencode under the configuration directory",
       {"--target", "opencode"},
       dir / "xdg" / "opencode" / "skills" / "vantrel" / "SKILL.md"},
      {"--path as it is, without a vantrel folder", {"--path", (dir / "mine").string()}, dir / "mine" / "SKILL.md"},
      {"--path with a trailing slash", {"--path", (dir / "slash").string() + "/"}, dir / "slash" / "SKILL.md"},
      {"relative --path", {"--path", "relative/skills"}, dir / "cwd" / "relative" / "skills" / "SKILL.md"},
  };
  // The working directory belongs to the whole process. It is put back after the loop, before the
  // temporary directory goes away, and the checks in between are EXPECT so that this line is
  // always reached.
  const fs::path previous = fs::current_path();
  fs::current_path(dir / "cwd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"install"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    EXPECT_EQ(data(r)["changed"], true);
    EXPECT_EQ(readFile(c.wantFile), skillText());
    // Only the action is swapped, so status has to resolve the same flags to the file that install
    // has just written.
    args[0] = "status";
    EXPECT_EQ(data(run(args))["owned"], true);
  }
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(dir / "mine" / "vantrel"));
}

TEST_F(SetupSkillTest, RefusedTargets) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> home;    // HOME; none: unset
    std::optional<std::string> config;  // XDG_CONFIG_HOME; none: unset
    WantError want;
  };
  const std::string home = (dir / "home").string();
  // Shared by three rows: no flag, both flags, and a target of blanks, which counts as not given.
  const WantError kExactlyOne{2, "usage", "USAGE", "exactly one of --path or --target is required"};
  // Several rows fix the order of the checks. Without a home, even the unknown target "Claude"
  // reports the home directory, so that is looked up before the name. "Install" comes without any
  // target and still reports the action, so the action is checked before the flags. Target names
  // are case-sensitive, and a relative XDG_CONFIG_HOME is refused, not resolved against the
  // working directory.
  const Case cases[] = {
      {"neither", {"status"}, home, std::nullopt, kExactlyOne},
      {"both", {"status", "--target", "claude", "--path", "/tmp/x"}, home, std::nullopt, kExactlyOne},
      {"a blank target", {"status", "--target", "  "}, home, std::nullopt, kExactlyOne},
      {"unknown target",
       {"status", "--target", "Claude"},
       home,
       std::nullopt,
       {2, "usage", "USAGE", "unknown skill target"}},
      {"no home, any target",
       {"status", "--target", "Claude"},
       std::nullopt,
       std::nullopt,
       {12, "config", "CONFIG", "home directory is unavailable"}},
      {"no configuration directory",
       {"install", "--target", "opencode"},
       home,
       std::string("relative"),
       {12, "config", "CONFIG", "config directory is unavailable"}},
      {"the action comes first",
       {"Install"},
       home,
       std::nullopt,
       {2, "usage", "USAGE", "action must be install, remove, or status"}},
      {"no action", {"--target", "claude"}, home, std::nullopt, {2, "usage", "USAGE", "accepts 1 arg(s), received 0"}},
      {"two actions",
       {"install", "status", "--target", "claude"},
       home,
       std::nullopt,
       {2, "usage", "USAGE", "accepts 1 arg(s), received 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These override the values of the fixture for one row, and an empty optional removes the
    // variable altogether, which is different from setting it to an empty string.
    ScopedEnv h("HOME", c.home);
    ScopedEnv x("XDG_CONFIG_HOME", c.config);
    auto r = run(c.args);
    expectError(r, c.want);
    // The command name is present in every refusal of the table, even when the action is missing
    // or given twice.
    EXPECT_EQ(envelope(r)["command"], "setup.skill");
  }
  EXPECT_EQ(entries(dir / "home"), std::set<std::string>{}) << "nothing written";
}

// Directories the command makes are private; a folder of the user's that exists keeps its mode.
TEST_F(SetupSkillTest, SetsPermissionsOnlyOnDirectoriesItCreates) {
  ::chmod((dir / "home").c_str(), 0755);
  auto r = run({"install", "--target", "claude"});
  ASSERT_EQ(data(r)["changed"], true);
  // All levels were missing before the run, so each must be made private and not just the last
  // one.
  for (const auto& made : {dir / "home" / ".claude", dir / "home" / ".claude" / "skills",
                           dir / "home" / ".claude" / "skills" / "vantrel"}) {
    EXPECT_EQ(vantrel::testing::modeOf(made), 0700u) << made;
  }
  // The parent existed with 0755, and creating directories inside it must not tighten it.
  EXPECT_EQ(vantrel::testing::modeOf(dir / "home"), 0755u);
  EXPECT_EQ(vantrel::testing::modeOf(dir / "home" / ".claude" / "skills" / "vantrel" / "SKILL.md"), 0600u);

  // The home directory itself given as --path.
  data(run({"install", "--path", (dir / "home").string()}));
  // Here the existing directory is itself the skill directory and still keeps its mode. Only the
  // new file gets 0600.
  EXPECT_EQ(vantrel::testing::modeOf(dir / "home"), 0755u);
  EXPECT_EQ(vantrel::testing::modeOf(dir / "home" / "SKILL.md"), 0600u);
}

TEST_F(SetupSkillTest, NeverWritesThroughALinkedDirectory) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  writeFile(dir / "plain", "a file");
  struct Case {
    const char* name;
    fs::path path;
    std::string message;
  };
  // The messages differ because the cases are refused in different ways: the link gives the
  // general install failure, while a plain file in place of the directory is called unsafe.
  const Case cases[] = {
      {"a link to a directory", dir / "linked", "skill could not be installed"},
      {"a file", dir / "plain", "skill path is unsafe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectError(run({"install", "--path", c.path.string()}), {12, "config", "CONFIG", c.message});
  }
  // An empty target directory proves that nothing went through the link, not even a temporary
  // file.
  EXPECT_EQ(entries(dir / "real"), std::set<std::string>{});
  EXPECT_EQ(readFile(dir / "plain"), "a file");
}

// A write that fails, or a process killed while writing, leaves the earlier copy whole; the failed
// write also leaves no temporary file.
TEST_F(SetupSkillTest, AFailedWriteKeepsTheEarlierCopy) {
  const fs::path skillDir = dir / "skill";
  fs::create_directories(skillDir);
  // The edited text makes the test meaningful: an identical copy would need no write at all, and
  // the limit would never be met. It is also why the install below needs --force.
  writeFile(skillDir / "SKILL.md", kEdited);
  // The second pass reuses the file from the first, so it starts from the intended state only if
  // the refused write really changed nothing.
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "killed" : "write refused");
    auto outcome = vantrel::testing::runWithWriteLimit(100, crash, [&] {
      auto r = run({"install", "--force", "--path", skillDir.string()});
      // The result travels as a number, 0 for the expected refusal and 1 for anything else, and is
      // read back below as the exit of the outcome. A successful install therefore gives 1.
      const bool refused = r.exit == 12 && envelope(r)["error"]["message"] == "skill could not be installed";
      return refused ? 0 : 1;
    });
    EXPECT_EQ(outcome.killed, crash);
    // A killed process cannot clean up after itself, so the exit code and the absence of other
    // files are checked only for the refused write.
    if (!crash) {
      EXPECT_EQ(outcome.exit, 0);
      EXPECT_EQ(entries(skillDir), std::set<std::string>{"SKILL.md"});
    }
    // Holds for both passes: the old text must be complete, neither cut short nor mixed with the
    // new one.
    EXPECT_EQ(readFile(skillDir / "SKILL.md"), kEdited);
  }
}

}  // namespace
}  // namespace vantrel::commands::skill
