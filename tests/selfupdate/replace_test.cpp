/*
 * Exercises replacing an installed executable in a real temporary directory: resolve the path to a
 * file and a snapshot of its metadata, write the new bytes beside it, set the old file aside,
 * rename the new file over the path, then delete the copy. The rename and link steps are passed in
 * as callbacks, so tests can record them, make a chosen one fail or kill the process around them.
 * A snapshot goes stale once the target is rewritten, so the looping tests resolve afresh in each
 * round before they call install.
 */
#include "selfupdate/replace.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "expect_update_error.h"
#include "platform/system_error.h"
#include "selfupdate/error.h"
#include "selfupdate/stale.h"
#include "support/temp_dir.h"
#include "support/write_fault.h"

namespace vantrel::selfupdate {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::messageOf;
using vantrel::testing::modeOf;
using vantrel::testing::readFile;
using vantrel::testing::TempDir;
using vantrel::testing::writeFile;

// A set makes the comparison independent of directory order, and hidden names are included, so
// leftover dot files show up.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// On success an existing destination is replaced in one step, which is what lets the new file take
// over the path without a gap.
Status realRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return makeError("rename failed");
  return nullptr;
}

// The errno is kept in the error because install chooses by it: EEXIST makes it try another name,
// while EPERM, EXDEV and EMLINK make it move the old file aside instead.
Status realLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return platform::systemError("link failed", errno);
  return nullptr;
}

// An installed executable in a directory of its own, reached through a link from another one.
class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(bin_);
    fs::create_directory(links_);
    writeFile(target_, "old binary");
    fs::permissions(target_, fs::perms(0751));
    fs::create_symlink(target_, link_);
    // Resolving through the link gives the tests the path of the real file, so an install that
    // replaced the link instead would be noticed.
    auto r = Resolve(link_.string());
    ASSERT_TRUE(r.ok()) << messageOf(r.error());
    resolved_ = *r;
  }

  // Declared before the paths because they are initialised from it, in declaration order.
  TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  fs::path links_ = dir_ / "links";
  fs::path target_ = bin_ / "vantrel";
  fs::path link_ = links_ / "vantrel";
  // Path and metadata as they were at the end of SetUp. A test that changes the target afterwards
  // needs a new Resolve, or install reports TargetChanged.
  Resolved resolved_;
};

TEST_F(ReplaceTest, ResolveFollowsLinksToTheFileItself) {
  EXPECT_EQ(resolved_.path, fs::canonical(target_).string());
  // "old binary" is ten bytes long.
  EXPECT_EQ(resolved_.info.size, 10);
  EXPECT_EQ(resolved_.info.mode & 07777, 0751u);
  EXPECT_TRUE(S_ISREG(resolved_.info.mode));
  EXPECT_TRUE(unchanged(resolved_.path, resolved_.info));
}

TEST_F(ReplaceTest, ResolveRefusesWhatIsNoRegularFile) {
  fs::create_directory(dir_ / "folder");
  // Opening a pipe for reading blocks until a writer comes, so Resolve has to judge the type
  // without such an open or this test would hang.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  // Existing paths are reported in canonical form, unresolvable ones as they were passed. The
  // temporary directory may itself lie behind a link, so the two expectations are built
  // differently.
  const std::string root = fs::canonical(dir_.path()).string();
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(dir_ / "missing").string(), "cannot resolve " + (dir_ / "missing").string()},
      {(dir_ / "dangling").string(), "cannot resolve " + (dir_ / "dangling").string()},
      {(dir_ / "folder").string(), root + "/folder is not a regular file"},
      {(dir_ / "pipe").string(), root + "/pipe is not a regular file"},  // and no wait for a writer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = Resolve(c.path);
    expectUpdateError(got, Kind::ReplaceFailed, c.message);
  }
}

TEST_F(ReplaceTest, TargetIsTheRunningExecutable) {
  auto self = Target();
  ASSERT_TRUE(self.ok()) << messageOf(self.error());
  EXPECT_EQ(*self, fs::canonical("/proc/self/exe").string());
}

TEST_F(ReplaceTest, CheckWritableLeavesNothingBehind) {
  EXPECT_EQ(CheckWritable(resolved_.path), nullptr);
  EXPECT_EQ(namesIn(bin_), std::set<std::string>{"vantrel"});

  // A regular file used as the parent directory makes creation fail for root too, so this case
  // needs no check of the user.
  writeFile(dir_ / "plain", "x");
  const std::string underFile = (dir_ / "plain" / "vantrel").string();
  expectUpdateError(CheckWritable(underFile), Kind::NotWritable, (dir_ / "plain").string() + " is not writable");
  if (::geteuid() != 0) {  // root writes into a read-only directory anyway
    fs::permissions(bin_, fs::perms(0555));
    expectUpdateError(CheckWritable(resolved_.path), Kind::NotWritable, bin_.string() + " is not writable");
    // Write permission comes back so that the temporary directory can be emptied afterwards.
    fs::permissions(bin_, fs::perms(0755));
  }
}

// Without a link callback install needs two renames: the old file onto a set-aside name, then the
// new file onto the path. The recorder captures the state before each one.
TEST_F(ReplaceTest, InstallSwapsThroughAReservedSetAsideName) {
  struct Call {
    std::string from, to;
    bool toReserved;  // the destination existed as an empty regular file
    std::string content;
    unsigned mode;
  };
  std::vector<Call> calls;
  auto recording = [&](const std::string& from, const std::string& to) {
    std::error_code ec;
    // This has to be read before the rename replaces the destination. symlink_status does not
    // follow a link, and the error code keeps a missing destination from throwing; it then counts
    // as not reserved.
    const bool reserved = fs::is_regular_file(fs::symlink_status(to, ec)) && fs::file_size(to, ec) == 0;
    calls.push_back({from, to, reserved, readFile(from), modeOf(from)});
    return realRename(from, to);
  };
  ASSERT_EQ(install(resolved_.path, resolved_.info, "new binary", true, recording), nullptr);

  ASSERT_EQ(calls.size(), 2u);
  const std::string aside = calls[0].to;
  EXPECT_EQ(calls[0].from, resolved_.path);
  EXPECT_TRUE(ownedAside(fs::path(aside).filename().string(), "vantrel")) << aside;
  EXPECT_EQ(fs::path(aside).parent_path(), fs::path(resolved_.path).parent_path());
  // An empty file already holds the set-aside name, so the name is claimed before the old binary
  // is moved onto it.
  EXPECT_TRUE(calls[0].toReserved);
  EXPECT_EQ(calls[1].to, resolved_.path);
  EXPECT_EQ(calls[1].content, "new binary");
  EXPECT_EQ(calls[1].mode, 0751u) << "the new file has the old one's permission bits before it moves";
  const std::string fresh = fs::path(calls[1].from).filename().string();
  EXPECT_TRUE(fresh.starts_with(".vantrel.") && fresh.ends_with(".new")) << fresh;

  EXPECT_EQ(readFile(target_), "new binary");
  EXPECT_EQ(modeOf(target_), 0751u);
  EXPECT_TRUE(fs::is_symlink(link_)) << "the link stays and reaches the new file";
  EXPECT_EQ(readFile(link_), "new binary");
  EXPECT_EQ(namesIn(bin_), std::set<std::string>{"vantrel"}) << "the set-aside copy is deleted at once";
}

// With a hard link the old content has two names for a moment, so the path is never empty and a
// single rename finishes the swap.
TEST_F(ReplaceTest, WithALinkTheOldFileStaysAtThePathUntilOneRenameReplacesIt) {
  std::vector<std::string> steps;
  std::string aside;
  auto link = [&](const std::string& from, const std::string& to) {
    // Unlike rename, link fails with EEXIST when the destination exists, so a reserved placeholder
    // would get in its way.
    EXPECT_FALSE(fs::exists(to)) << "the set-aside name is claimed by the link itself";
    aside = to;
    steps.push_back("link " + fs::path(from).filename().string());
    return realLink(from, to);
  };
  auto rename = [&](const std::string& from, const std::string& to) {
    // All three files are read before the rename, which proves that the old binary is still at the
    // path and already at the set-aside name. At this point the step reads "rename new binary over
    // old binary, aside old binary".
    steps.push_back("rename " + readFile(from) + " over " + readFile(to) + ", aside " + readFile(aside));
    return realRename(from, to);
  };
  ASSERT_EQ(install(resolved_.path, resolved_.info, "new binary", true, rename, link), nullptr);
  EXPECT_EQ(steps, (std::vector<std::string>{"link vantrel", "rename new binary over old binary, aside old binary"}));
  EXPECT_TRUE(ownedAside(fs::path(aside).filename().string(), "vantrel")) << aside;
  EXPECT_EQ(fs::path(aside).parent_path(), fs::path(resolved_.path).parent_path());
  EXPECT_EQ(readFile(target_), "new binary");
  EXPECT_EQ(modeOf(target_), 0751u);
  EXPECT_EQ(readFile(link_), "new binary");
  EXPECT_EQ(namesIn(bin_), std::set<std::string>{"vantrel"}) << "the set-aside copy is deleted at once";
}

// Each case scripts how link attempts fail and whether the swap fails, then compares the sequence
// of renames. A swap that fails after a link needs no restore, because the old file never left the
// path; after a move aside it does.
TEST_F(ReplaceTest, WithALinkFailuresAndTheFallBackWhereNoLinkCanBeMade) {
  struct Case {
    const char* name;
    int linkErrno;                     // what each link attempt fails with, 0 for the real link
    int linkFailing;                   // how many attempts fail that way (-1: all)
    bool swapFails;                    // the rename of the new file over the path fails
    std::vector<std::string> renames;  // "aside" or "new" for each rename, in order
    const char* message;               // nullptr: installed
  };
  const std::string path = resolved_.path;
  const std::string notChanged = "cannot replace " + path + "; it was not changed";
  const Case cases[] = {
      {"the swap fails, nothing to restore", 0, 0, true, {"new"}, notChanged.c_str()},
      {"a set-aside name taken: another one", EEXIST, 2, false, {"new"}, nullptr},
      {"no hard links here: the old file moves aside", EPERM, -1, false, {"aside", "new"}, nullptr},
      {"on another device: the old file moves aside", EXDEV, -1, false, {"aside", "new"}, nullptr},
      {"no link, and the swap fails: restored", EMLINK, -1, true, {"aside", "new", "restore"}, notChanged.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(target_, "old binary");
    // The rewrite above changes the metadata, so the snapshot from SetUp or from the previous case
    // would no longer match.
    auto r = Resolve(path);
    ASSERT_TRUE(r.ok());
    int links = 0;
    auto link = [&](const std::string& from, const std::string& to) -> Status {
      // A negative count fails every attempt. With EEXIST and a count of 2, attempts one and two
      // see 0 and 1 and fail; the third sees 2 and makes the real link.
      if (c.linkErrno != 0 && (c.linkFailing < 0 || links++ < c.linkFailing)) {
        return platform::systemError("link", c.linkErrno);
      }
      return realLink(from, to);
    };
    std::vector<std::string> renames;
    auto rename = [&](const std::string& from, const std::string& to) -> Status {
      // After the swap has been tried, the one further rename install may make is the restore. A
      // rename after a successful swap would also be labelled so and break the expected list.
      const bool restore = !renames.empty() && renames.back() == "new";
      renames.push_back(restore ? "restore" : from == path ? "aside" : "new");
      // Only the swap is refused; moving aside and restoring go through, so the old content can
      // really come back.
      if (c.swapFails && renames.back() == "new") return makeError("refused");
      return realRename(from, to);
    };
    const Status err = install(path, r->info, "new binary", true, rename, link);
    EXPECT_EQ(renames, c.renames);
    if (c.message == nullptr) {
      EXPECT_EQ(err, nullptr) << messageOf(err);
      EXPECT_EQ(readFile(target_), "new binary");
    } else {
      expectUpdateError(err, Kind::ReplaceFailed, c.message);
      EXPECT_EQ(readFile(target_), "old binary");
    }
    // Holds for success and failure alike: the temporary new file and the set-aside copy are both
    // gone.
    EXPECT_EQ(namesIn(bin_), std::set<std::string>{"vantrel"}) << "no new file and no set-aside copy left";
  }
}

// Each link and rename of the swap, before it is done and after, is a point where the update may
// be killed; at each a whole program, the old or the new one, must be at the path.
TEST_F(ReplaceTest, AnUpdateKilledAtAnyStepLeavesAProgramAtThePath) {
  const std::string path = resolved_.path;
  int stops = 0;
  // Each round kills the child one point later than the round before, until a child runs to the
  // end.
  for (;; ++stops) {
    SCOPED_TRACE("killed at point " + std::to_string(stops));
    // Bounds the loop in case the children never get past the last point.
    ASSERT_LT(stops, 20);
    // The round before may have left a new file behind, so each round starts from the old program
    // alone.
    for (const auto& e : fs::directory_iterator(bin_)) fs::remove(e.path());
    writeFile(target_, "old binary");
    fs::permissions(target_, fs::perms(0751));
    auto r = Resolve(path);
    ASSERT_TRUE(r.ok());
    int point = 0;
    auto stopHere = [&] {
      // SIGKILL cannot be caught, so no destructor or clean-up runs in the child, just as in a
      // sudden kill. The counter grows in the child's own copy of memory and stays 0 in the
      // parent.
      if (point++ == stops) ::raise(SIGKILL);
    };
    auto link = [&](const std::string& from, const std::string& to) {
      stopHere();
      Status err = realLink(from, to);
      stopHere();
      return err;
    };
    auto rename = [&](const std::string& from, const std::string& to) {
      stopHere();
      Status err = realRename(from, to);
      stopHere();
      return err;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A non-null status is an error and gives exit code 1. _exit skips the destructors and exit
    // handlers inherited from the test process, which would otherwise remove the directory the
    // parent still checks.
    if (child == 0) ::_exit(install(path, r->info, "new binary", true, rename, link) ? 1 : 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_TRUE(fs::is_regular_file(target_)) << "nothing at the path";
    const std::string now = readFile(target_);
    EXPECT_TRUE(now == "old binary" || now == "new binary") << now;
    // The mode matters at every point too: a new file moved into place before it got its
    // permission bits could not be started.
    EXPECT_EQ(modeOf(target_), 0751u);
    if (!WIFSIGNALED(status)) {  // it got past the last point
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(now, "new binary");
      break;
    }
    // What a killed update leaves beside the program goes at the next start, or is a new file.
    removeStaleIn(path);
    for (const auto& e : fs::directory_iterator(bin_)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "vantrel" || name.ends_with(".new")) << name;
    }
  }
  // Points 0 and 1 surround the link, 2 and 3 the rename. With stops at 4 no point matches, so
  // that child exits normally.
  EXPECT_EQ(stops, 4) << "a link and a rename, each stopped before and after";
}

TEST_F(ReplaceTest, InstallWithTheSystemRename) {
  ASSERT_EQ(Install(resolved_.path, resolved_.info, "v2"), nullptr);
  EXPECT_EQ(readFile(target_), "v2");
  EXPECT_EQ(namesIn(bin_), std::set<std::string>{"vantrel"});
}

// Covers a failing rename and a target that changes between Resolve and install. Both must leave
// the path as install found it, with no extra file beside it.
TEST_F(ReplaceTest, EveryFailureKeepsTheOldBinaryAndRemovesTheNewFile) {
  struct Case {
    const char* name;
    bool setAside;
    int failing;                      // the rename call that fails (1-based), 0 for none
    std::function<void()> meanwhile;  // changes the target after Resolve
    Kind kind;
    std::string message;
  };
  const std::string path = resolved_.path;
  // The replacement "old binarY" has the same ten bytes in length as the original, so comparing
  // sizes alone would miss it. With setAside false the first rename is already the swap.
  const Case cases[] = {
      {"moving aside fails", true, 1, nullptr, Kind::ReplaceFailed,
       "cannot move " + path + " aside; it was not changed"},
      {"the swap fails", true, 2, nullptr, Kind::ReplaceFailed, "cannot replace " + path + "; it was not changed"},
      {"direct replacement fails", false, 1, nullptr, Kind::ReplaceFailed,
       "cannot replace " + path + "; it was not changed"},
      {"grown meanwhile", true, 0, [&] { writeFile(target_, "old binary, patched"); }, Kind::TargetChanged,
       path + " changed while self-update was running and was left as it is; run self-update again"},
      {"replaced meanwhile", true, 0,
       [&] {
         writeFile(bin_ / "other", "old binarY");
         fs::rename(bin_ / "other", target_);
       },
       Kind::TargetChanged,
       path + " changed while self-update was running and was left as it is; run self-update again"},
      {"removed meanwhile", true, 0, [&] { fs::remove(target_); }, Kind::TargetChanged,
       path + " changed while self-update was running and was left as it is; run self-update again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(target_, "old binary");
    auto r = Resolve(path);
    ASSERT_TRUE(r.ok());
    if (c.meanwhile) c.meanwhile();
    // Taken after the change, since a foreign edit must survive. A removed target gives an empty
    // string and has to stay absent.
    const std::string before = fs::exists(target_) ? readFile(target_) : "";
    int call = 0;
    auto rename = [&](const std::string& from, const std::string& to) -> Status {
      // The counter is 1 at the first call, so a failing value of 0 never matches and every rename
      // is real.
      return ++call == c.failing ? makeError("refused") : realRename(from, to);
    };
    expectUpdateError(install(path, r->info, "new binary", c.setAside, rename), c.kind, c.message);
    if (c.failing == 0) {
      EXPECT_EQ(call, 0) << "nothing was moved";
    }
    EXPECT_EQ(fs::exists(target_) ? readFile(target_) : "", before);
    const std::set<std::string> left = namesIn(bin_);
    // The directory is empty only where the target was removed meanwhile; otherwise it holds just
    // the executable.
    EXPECT_TRUE(left.empty() || left == std::set<std::string>{"vantrel"}) << *left.begin();
  }
}

// The worst outcome: nothing is at the path, so the message has to tell the user where the old
// binary can be found.
TEST_F(ReplaceTest, AFailedRestoreNamesWhereTheOldBinaryIs) {
  int call = 0;
  std::string aside;
  auto rename = [&](const std::string& from, const std::string& to) -> Status {
    ++call;
    if (call == 1) {
      aside = to;
      return realRename(from, to);
    }
    return makeError("refused");  // the swap, then the restore
  };
  const Status err = install(resolved_.path, resolved_.info, "new binary", true, rename);
  expectUpdateError(err, Kind::ReplaceFailed,
                    "cannot install the new binary, and restoring the previous one failed; it is at " + aside);
  // Moving aside, the swap and one attempt to restore; a refused restore is not repeated.
  EXPECT_EQ(call, 3);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(readFile(aside), "old binary");
  EXPECT_EQ(namesIn(bin_), std::set<std::string>{fs::path(aside).filename().string()}) << "the new file is gone";
}

TEST_F(ReplaceTest, AFailedWriteKeepsTheOldBinary) {
  const std::string path = resolved_.path;
  const FileInfo info = resolved_.info;
  // 100000 bytes against a limit of 4096 make the write stop part way, before any rename. The exit
  // code tells the failures apart: 1 for a wrong error, 2 for a changed binary or a leftover file.
  const auto outcome = vantrel::testing::runWithWriteLimit(4096, false, [&] {
    const Status err = install(path, info, std::string(100000, 'n'), true, realRename);
    const auto* e = dynamic_cast<const Error*>(err.get());
    if (e == nullptr || e->kind() != Kind::ReplaceFailed ||
        e->message() != "cannot write the new binary to " + fs::path(path).parent_path().string()) {
      return 1;
    }
    return readFile(path) == "old binary" && namesIn(fs::path(path).parent_path()).size() == 1 ? 0 : 2;
  });
  EXPECT_FALSE(outcome.killed);
  EXPECT_EQ(outcome.exit, 0);
}

// The target does not exist here either, yet NotWritable is expected and not TargetChanged:
// failing to create the new file is reported first.
TEST_F(ReplaceTest, ADirectoryThatTakesNoNewFile) {
  const std::string elsewhere = (dir_ / "plain" / "vantrel").string();
  writeFile(dir_ / "plain", "x");
  expectUpdateError(install(elsewhere, resolved_.info, "new", true, realRename), Kind::NotWritable,
                    (dir_ / "plain").string() + " is not writable");
}

TEST_F(ReplaceTest, ASetAsideCopyThatCannotGoNowGoesAtTheNextStart) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes from a read-only directory";
  int call = 0;
  auto rename = [&](const std::string& from, const std::string& to) {
    Status err = realRename(from, to);
    // Both renames need a writable directory, so it is closed right after the second. Deleting the
    // set-aside copy then fails, and install must still report success because the new binary is
    // in place.
    if (++call == 2) fs::permissions(bin_, fs::perms(0555));
    return err;
  };
  ASSERT_EQ(install(resolved_.path, resolved_.info, "new binary", true, rename), nullptr);
  // Needed for removeStaleIn to delete the copy, and for the temporary directory to be cleaned up.
  fs::permissions(bin_, fs::perms(0755));
  EXPECT_EQ(readFile(target_), "new binary");
  ASSERT_EQ(namesIn(bin_).size(), 2u) << "the copy stays";
  removeStaleIn(resolved_.path);
  EXPECT_EQ(namesIn(bin_), std::set<std::string>{"vantrel"});
}

}  // namespace
}  // namespace vantrel::selfupdate
