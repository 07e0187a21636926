// The file store across processes: concurrent writers and a writer that dies mid-write.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth/credential_file.h"
#include "auth/file_store.h"
#include "support/temp_dir.h"
#include "support/write_fault.h"

namespace vantrel::auth {
namespace {

namespace fs = std::filesystem;

TEST(FileStoreProcesses, ConcurrentWritersLoseNothing) {
  vantrel::testing::TempDir tmp;
  std::string path = (tmp.path() / "vantrel" / "credentials.json").string();
  constexpr int kWriters = 12;
  constexpr int kRounds = 5;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = newFileStore(path);
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        std::string key = "https://api.vantrel.dev|p" + std::to_string(i) + "-" + std::to_string(round);
        if (!store.ok() || (*store)->set(key, "token-" + std::to_string(i)) != nullptr) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  auto store = newFileStore(path);
  ASSERT_TRUE(store.ok());
  for (int i = 0; i < kWriters; ++i) {
    for (int round = 0; round < kRounds; ++round) {
      auto got = (*store)->get("https://api.vantrel.dev|p" + std::to_string(i) + "-" + std::to_string(round));
      ASSERT_TRUE(got.ok()) << "lost the entry of writer " << i << " round " << round;
      EXPECT_EQ(*got, "token-" + std::to_string(i));
    }
  }
}

TEST(FileStoreProcesses, InterruptedWriteLeavesTheOldFileWhole) {
  vantrel::testing::TempDir tmp;
  fs::path dir = tmp.path() / "vantrel";
  std::string path = (dir / "credentials.json").string();
  auto store = newFileStore(path);
  ASSERT_TRUE(store.ok());
  ASSERT_EQ((*store)->set("k|old", "old-token"), nullptr);
  const std::string before = vantrel::testing::readFile(path);

  for (bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "killed while writing" : "write fails");
    auto outcome = vantrel::testing::runWithWriteLimit(24, crash, [&] {
      Status err = (*store)->set("k|new", std::string(200, 'x'));
      return err != nullptr ? 0 : 1;
    });
    if (crash) {
      EXPECT_TRUE(outcome.killed);
    } else {
      EXPECT_EQ(outcome.exit, 0) << "the failed write must be reported as such";
    }
    EXPECT_EQ(vantrel::testing::readFile(path), before);
    auto got = (*store)->get("k|old");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, "old-token");
    EXPECT_TRUE(isNotExist((*store)->get("k|new").error()));

    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename();
      if (name != "credentials.json" && name != kCredentialLockName) leftovers.push_back(name);
    }
    if (crash) {
      // Only a killed writer leaves its private temporary file; the next write removes it.
      EXPECT_EQ(leftovers.size(), 1u);
    } else {
      EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    }
  }
  ASSERT_EQ((*store)->set("k|new", "new-token"), nullptr);
  EXPECT_EQ(*(*store)->get("k|old"), "old-token");
}

}  // namespace
}  // namespace vantrel::auth
