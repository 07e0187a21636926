#include "selfupdate/stale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace vantrel::selfupdate {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::TempDir;
using vantrel::testing::writeFile;

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

TEST(RemoveStaleTest, RemovesOnlyRegularSetAsideCopies) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {".vantrel.123.old", true},    {".vantrel.0.old", true},         {".vantrel.2815469370.old", true},
      {".vantrel.old", false},                                          // no digits and no dot before "old"
      {".vantrel..old", false},                                         // no digits
      {".vantrel.12a.old", false},                                      // a letter among the digits
      {".vantrel.-1.old", false},    {".vantrel.\xd9\xa1.old", false},  // a digit outside 0-9
      {"vantrel.1.old", false},                                         // no leading dot
      {".vantrel.1.old.bak", false}, {".vantrel.1.new", false},         // an interrupted run's new file
      {".other.1.old", false},       {".vantrelx.1.old", false},       {"vantrel", false},  // the executable itself
  };
  TempDir dir;
  for (const Case& c : cases) writeFile(dir / c.name, "x");

  removeStaleIn(dir / "vantrel");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(present(dir / c.name), !c.removed);
  }
}

TEST(RemoveStaleTest, KeepsDirectoriesAndLinksWithMatchingNames) {
  TempDir dir;
  writeFile(dir / "vantrel", "x");
  fs::create_directory(dir / ".vantrel.1.old");
  writeFile(dir / ".vantrel.1.old" / "inside", "x");
  writeFile(dir / "payload", "keep me");
  fs::create_symlink(dir / "payload", dir / ".vantrel.2.old");
  fs::create_symlink(dir / "missing", dir / ".vantrel.3.old");
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub" / ".vantrel.4.old", "x");

  removeStaleIn(dir / "vantrel");

  EXPECT_TRUE(fs::is_directory(dir / ".vantrel.1.old"));
  EXPECT_TRUE(present(dir / ".vantrel.1.old" / "inside"));
  EXPECT_TRUE(fs::is_symlink(dir / ".vantrel.2.old"));
  EXPECT_EQ(vantrel::testing::readFile(dir / "payload"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / ".vantrel.3.old"));
  EXPECT_TRUE(present(dir / "sub" / ".vantrel.4.old"));  // only the executable's own directory
}

TEST(RemoveStaleTest, BaseNameWithDotsIsMatchedWhole) {
  TempDir dir;
  writeFile(dir / ".vantrel.exe.2815469370.old", "x");
  writeFile(dir / ".vantrel.2815469370.old", "x");
  writeFile(dir / ".vantrel.exe.12.34.old", "x");

  removeStaleIn(dir / "vantrel.exe");

  EXPECT_FALSE(present(dir / ".vantrel.exe.2815469370.old"));
  EXPECT_TRUE(present(dir / ".vantrel.2815469370.old"));
  EXPECT_TRUE(present(dir / ".vantrel.exe.12.34.old"));
}

TEST(RemoveStaleTest, EveryCopyIsOfferedToTheRemoverWhateverItDoes) {
  TempDir dir;
  for (const char* name : {"vantrel", ".vantrel.1.old", ".vantrel.2.old", ".vantrel.3.new"}) {
    writeFile(dir / name, "x");
  }
  std::vector<std::string> offered;
  // A remover that deletes nothing, as one whose deletions all fail.
  removeStaleIn(dir / "vantrel", [&](const fs::path& file) { offered.push_back(file.filename().string()); });
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{".vantrel.1.old", ".vantrel.2.old"}));
  EXPECT_TRUE(present(dir / ".vantrel.1.old"));
}

TEST(RemoveStaleTest, MissingDirectoryIsIgnored) {
  TempDir dir;
  removeStaleIn(dir / "gone" / "vantrel");
  removeStaleIn(fs::path());
}

TEST(RemoveStaleTest, CleansBesideTheRunningExecutable) {
  Result<std::string> exe = platform::executablePath();
  ASSERT_TRUE(exe.ok()) << exe.error()->message();
  fs::path self(*exe);
  fs::path stale = self.parent_path() / ("." + self.filename().string() + ".42.old");
  writeFile(stale, "x");

  RemoveStale();

  bool left = present(stale);
  std::error_code ec;
  fs::remove(stale, ec);
  EXPECT_FALSE(left);
  EXPECT_TRUE(fs::is_regular_file(self));
}

}  // namespace
}  // namespace vantrel::selfupdate
