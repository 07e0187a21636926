/*
 * Checks that executablePath gives the running test program's absolute path with no symbolic link
 * in it, so resolving the path again must leave it unchanged.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(ExecutablePathTest, NamesThisTestProgramWithoutLinks) {
  Result<std::string> exe = executablePath();
  ASSERT_TRUE(exe.ok()) << exe.error()->message();
  fs::path p(*exe);
  EXPECT_TRUE(p.is_absolute());
  EXPECT_EQ(p.filename(), "platform_tests");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
  EXPECT_EQ(fs::canonical(p), p);
}

}  // namespace
}  // namespace vantrel::platform
