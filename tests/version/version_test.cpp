/*
 * Checks the version record: the text form of the dirty flag, the shape of the platform name and
 * that Current() gives the same fields on repeated calls.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <regex>

namespace vantrel::version {
namespace {

TEST(ParseDirtyTest, OnlyTrueOrFalseInAnyCaseIsKnown) {
  struct Case {
    const char* text;
    std::optional<bool> want;
  };
  // Near misses such as a leading space or an extra letter must give nullopt, not false, so an
  // unknown state stays apart from a known one.
  const Case cases[] = {
      {"true", true},      {"TRUE", true},      {"False", false},   {"false", false},        {"yes", std::nullopt},
      {"1", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt}, {" true", std::nullopt}, {"truee", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDirty(c.text), c.want);
  }
}

TEST(CurrentTest, PlatformIsSystemSlashArchitecture) {
  Info info = Current();
  EXPECT_TRUE(std::regex_match(info.Platform, std::regex("[a-z0-9]+/[a-z0-9]+"))) << info.Platform;
  EXPECT_EQ(info.Platform, std::string(targetOS()) + "/" + targetArch());
#if defined(__linux__) && defined(__x86_64__)
  // A fixed value for one platform, as the comparison above would still pass if targetOS or
  // targetArch gave a wrong name.
  EXPECT_EQ(info.Platform, "linux/amd64");
#endif
}

TEST(CurrentTest, TwoCallsGiveEqualRecords) {
  Info a = Current();
  Info b = Current();
  EXPECT_EQ(a.Version, b.Version);
  EXPECT_EQ(a.Commit, b.Commit);
  EXPECT_EQ(a.BuildDate, b.BuildDate);
  EXPECT_EQ(a.Platform, b.Platform);
  EXPECT_EQ(a.Dirty, b.Dirty);
  EXPECT_EQ(a.ToolchainVersion, b.ToolchainVersion);
}

}  // namespace
}  // namespace vantrel::version
