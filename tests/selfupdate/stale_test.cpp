/*
 * Checks the clean-up of set-aside copies that earlier updates left beside an executable. Files
 * are laid out in a temporary directory, removeStaleIn is given the executable's path, and what
 * remains is compared; the name pattern and the entry type both have to fit before anything is
 * deleted. One test replaces the deleting step with a callback, and the last runs RemoveStale
 * against the test program's own directory.
 */
#include "selfupdate/stale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Looks at the entry itself, so a dangling link counts as present, and the error code turns a
// failed lookup into false instead of an exception.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

TEST(RemoveStaleTest, RemovesOnlyRegularSetAsideCopies) {
  struct Case {
    const char* name;
    bool removed;
  };
  // A removable name is a dot, the full base name, a dot, one or more digits 0-9 and ".old", with
  // nothing after it. ".vantrel.0.old" fits; ".vantrel.1.old.bak" does not.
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
  // Content inside the folder would reveal a recursive delete.
  writeFile(dir / ".vantrel.1.old" / "inside", "x");
  writeFile(dir / "payload", "keep me");
  // The link leads to a regular file, so a check that followed links would take the entry for a
  // removable copy.
  fs::create_symlink(dir / "payload", dir / ".vantrel.2.old");
  fs::create_symlink(dir / "missing", dir / ".vantrel.3.old");
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub" / ".vantrel.4.old", "x");
  ASSERT_EQ(::mkfifo((dir / ".vantrel.5.old").c_str(), 0600), 0);

  removeStaleIn(dir / "vantrel");

  EXPECT_TRUE(fs::is_directory(dir / ".vantrel.1.old"));
  EXPECT_TRUE(present(dir / ".vantrel.1.old" / "inside"));
  EXPECT_TRUE(fs::is_symlink(dir / ".vantrel.2.old"));
  EXPECT_EQ(vantrel::testing::readFile(dir / "payload"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / ".vantrel.3.old"));
  EXPECT_TRUE(present(dir / "sub" / ".vantrel.4.old"));  // only the executable's own directory
  EXPECT_TRUE(fs::is_fifo(dir / ".vantrel.5.old"));
}

// Some file systems list entries without their type; the entry is then looked up itself.
TEST(RemoveStaleTest, UntypedEntryIsLookedUpWithoutFollowingLinks) {
  TempDir dir;
  writeFile(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // regularEntry looks names up relative to this open directory, so the descriptor has to stay
  // open through the checks below.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    bool regular;
  };
  for (const Case& c : {Case{"file", true}, Case{"folder", false}, Case{"link", false}, Case{"dangling", false},
                        Case{"fifo", false}, Case{"missing", false}}) {
    SCOPED_TRACE(c.name);
    // DT_UNKNOWN forces the lookup. An entry that has vanished since the listing, like "missing",
    // counts as not regular.
    EXPECT_EQ(regularEntry(fd, c.name, DT_UNKNOWN), c.regular);
  }
  // A listed type is taken as it is.
  EXPECT_FALSE(regularEntry(fd, "file", DT_LNK));
  // "link" is really a symbolic link, so a true result shows that a known type causes no second
  // lookup.
  EXPECT_TRUE(regularEntry(fd, "link", DT_REG));
  ::close(fd);
}

// A large folder is listed in several reads; removing copies meanwhile loses none of them.
TEST(RemoveStaleTest, CopiesAmongThousandsOfOtherFilesAreAllRemoved) {
  TempDir dir;
  std::vector<std::string> copies;
  for (int i = 0; i < 3000; ++i) {
    writeFile(dir / ("tool-" + std::to_string(i)), "x");
    // Gives six copies, at 0, 500 and so on up to 2500, spread over the order of creation.
    if (i % 500 == 0) {
      copies.push_back(".vantrel." + std::to_string(i) + ".old");
      writeFile(dir / copies.back(), "x");
    }
  }

  removeStaleIn(dir / "vantrel");

  for (const std::string& name : copies) EXPECT_FALSE(present(dir / name)) << name;
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) left += entry.is_regular_file() ? 1 : 0;
  // Of 3006 files only the six copies may go.
  EXPECT_EQ(left, 3000u);
}

// The base name here is "vantrel.exe". The second file belongs to a different base name, and
// "12.34" is not a plain run of digits, so both stay.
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
  // Filled by the remover below, which lets the test see the selection apart from the deletion.
  std::vector<std::string> offered;
  // A remover that deletes nothing, as one whose deletions all fail.
  removeStaleIn(dir / "vantrel", [&](const fs::path& file) { offered.push_back(file.filename().string()); });
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{".vantrel.1.old", ".vantrel.2.old"}));
  EXPECT_TRUE(present(dir / ".vantrel.1.old"));
}

// Has no expectations: it passes when neither a missing directory nor an empty path makes the call
// throw or crash.
TEST(RemoveStaleTest, MissingDirectoryIsIgnored) {
  TempDir dir;
  removeStaleIn(dir / "gone" / "vantrel");
  removeStaleIn(fs::path());
}

TEST(RemoveStaleTest, CleansBesideTheRunningExecutable) {
  Result<std::string> exe = platform::executablePath();
  ASSERT_TRUE(exe.ok()) << exe.error()->message();
  fs::path self(*exe);
  // Built from the test program's real name, since RemoveStale takes no path. The program's own
  // directory must be writable for this.
  fs::path stale = self.parent_path() / ("." + self.filename().string() + ".42.old");
  writeFile(stale, "x");

  RemoveStale();

  // The result is stored and the file deleted before the check, so a failure leaves nothing beside
  // the test program.
  bool left = present(stale);
  std::error_code ec;
  fs::remove(stale, ec);
  EXPECT_FALSE(left);
  EXPECT_TRUE(fs::is_regular_file(self));
}

}  // namespace
}  // namespace vantrel::selfupdate
