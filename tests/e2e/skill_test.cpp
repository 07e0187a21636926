// The agent skill as a user meets it: the built binary installs the SKILL.md of the source tree
// byte for byte into an agent's skill directory, reports it and removes it again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/envelope.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

TEST(SkillE2E, InstallsTheSourceSkillAndRemovesIt) {
  TempDir home;
  RunOptions options;
  options.home = home.path().string();
  const fs::path installed = home.path() / ".codex" / "skills" / "vantrel" / "SKILL.md";

  RunResult r = runVantrel({"setup", "skill", "install", "--target", "codex", "--agent"}, options);
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  auto e = envelope(r);
  EXPECT_EQ(e["data"]["changed"], true);
  EXPECT_EQ(readFile(installed), readFile(fs::path(VANTREL_SOURCE_DIR) / "src/commands/skill/SKILL.md"));

  r = runVantrel({"setup", "skill", "status", "--target", "codex", "--agent"}, options);
  ASSERT_EQ(r.exit, 0) << r.out;
  e = envelope(r);
  EXPECT_EQ(e["data"]["owned"], true);
  EXPECT_EQ(e["data"]["modified"], false);

  r = runVantrel({"setup", "skill", "remove", "--target", "codex", "--agent"}, options);
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_TRUE(fs::is_directory(installed.parent_path()));
}

}  // namespace
}  // namespace vantrel::testing
