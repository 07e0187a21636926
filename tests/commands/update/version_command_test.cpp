// version: the build record without any request, and with --check the latest release beside it
// (the result written and exit 14 when it is newer).
#include "commands/update/version_command.h"

#include <gtest/gtest.h>

#include "commands/core/errors.h"
#include "support/command_harness.h"
#include "update_fixture.h"

namespace vantrel::commands::update {
namespace {

using namespace testing;

// Builds the expected record straight from the Info fields instead of calling the command's own
// code, so a wrong or dropped field shows up in the comparison. Dirty is optional and has three
// outcomes: true, false, or null when it holds no value. The key stays present in the null case.
json::Value recordOf(const version::Info& b) {
  return json::Value({{"build_date", b.BuildDate},
                      {"commit", b.Commit},
                      {"dirty", b.Dirty ? json::Value(*b.Dirty) : json::Value(nullptr)},
                      {"platform", b.Platform},
                      {"toolchain_version", b.ToolchainVersion},
                      {"version", b.Version}});
}

class VersionTest : public UpdateFixture {
 protected:
  // Takes the build record as an argument, so a test can pose as any release whatever the test
  // binary itself was built from. A fresh Env is made for each run.
  Status run(const version::Info& build, bool check) {
    core::Env e = env("version");
    return runVersionOf(build, VersionOptions{check}, e);
  }
};

TEST_F(VersionTest, TheCommandWritesThisBuildsRecordWithoutARequest) {
  inv.Updater.reset();  // the built-in origin would be the one asked
  auto r = vantrel::testing::runCommand(inv, {"version", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  auto e = json::parse(r.out);
  ASSERT_TRUE(e.ok());
  const version::Info build = version::Current();
  EXPECT_EQ((*e)["data"], recordOf(build));
  EXPECT_EQ((*e)["data"]["platform"], std::string(version::targetOS()) + "/" + version::targetArch());
  // The array must be present and empty. Without --check even a non-release build gets no warning,
  // so this holds for any build of the test binary.
  EXPECT_EQ((*e)["warnings"], json::Value::array());
}

TEST_F(VersionTest, CheckComparesWithTheLatestRelease) {
  // Both special builds carry 1.4.0 and meet a published 1.5.0, so a plain comparison would
  // announce an update. The dirty marker alone has to prevent that, and a marker without a value
  // counts like a dirty one.
  version::Info dirty = releaseBuild("1.4.0");
  dirty.Dirty = true;
  version::Info unknown = releaseBuild("1.4.0");
  unknown.Dirty.reset();
  const char* kNonRelease = "this build is not a release, so it is not compared with the latest release";
  struct Case {
    const char* name;
    version::Info build;
    std::string latest;
    bool available;
    const char* warning;  // nullptr: none
  };
  // The first row needs a numeric comparison: as text "1.9.9" sorts after "1.10.0", but 9 is below
  // 10 in the second part, so an update is available.
  const Case cases[] = {
      {"newer release", releaseBuild("1.9.9"), "1.10.0", true, nullptr},
      {"same release", releaseBuild("1.4.0"), "1.4.0", false, nullptr},
      {"older release", releaseBuild("2.0.0"), "1.4.0", false, nullptr},
      {"dirty build", dirty, "1.5.0", false, kNonRelease},
      {"dirty marker unknown", unknown, "1.5.0", false, kNonRelease},
      {"no release version", releaseBuild("1.4.0-dev"), "1.5.0", false, kNonRelease},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the previous case's output has to go before this envelope is
    // read.
    out.clear();
    publish(c.latest, releaseArchive());
    const Status got = run(c.build, true);
    if (c.available) {
      // Written already: only the exit code is left to tell.
      const auto* e = dynamic_cast<const core::CliError*>(got.get());
      // An assertion that ends the test, because the lines below dereference e.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->exit, 14);
      EXPECT_TRUE(e->written);
      EXPECT_EQ(e->command, "version");
    } else {
      EXPECT_EQ(got, nullptr);
    }
    const json::Value envelope = written();
    json::Value data = recordOf(c.build);
    // The two check results join the plain record at their alphabetical places: latest_version
    // after dirty, update_available after toolchain_version.
    json::insertSorted(data, "latest_version", c.latest);
    json::insertSorted(data, "update_available", c.available);
    // An available update still counts as success in the envelope; the exit code is what sets it
    // apart.
    EXPECT_EQ(envelope["ok"], true);
    EXPECT_EQ(envelope["data"], data);
    json::Value warnings = json::Value::array();
    if (c.warning) warnings.push_back({{"code", "NON_RELEASE_BUILD"}, {"message", c.warning}});
    EXPECT_EQ(envelope["warnings"], warnings);
    svc->verify();  // the manifest alone, nothing downloaded
  }
}

TEST_F(VersionTest, AFailedCheckWritesOnlyTheError) {
  struct Case {
    int status;
    int exit;
    const char* code;
  };
  // The body is "[]" in each case. With status 200 it is well-formed JSON but not an object, so
  // the answer is refused as incompatible with exit 13, while 503 and 404 are told apart by
  // status.
  const Case cases[] = {{503, 9, "NETWORK"}, {404, 5, "RELEASE_NOT_FOUND"}, {200, 13, "INCOMPATIBLE_RESPONSE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    svc->on("GET", "/cli/latest.json").status(c.status).json("[]");
    const Status got = run(releaseBuild("1.4.0"), true);
    const auto* e = dynamic_cast<const core::CliError*>(got.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->exit, c.exit);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->command, "version");
    // The opposite of the newer-release case: nothing has been printed yet, so the error must not
    // claim that it was.
    EXPECT_FALSE(e->written);
  }
  // Checked once after the loop; out is not cleared in between, so output from any of the three
  // failures would show here.
  EXPECT_EQ(out.text(), "");
}

TEST_F(VersionTest, WithoutCheckNothingIsFetched) {
  ASSERT_EQ(run(releaseBuild("1.4.0"), false), nullptr);
  EXPECT_EQ(written()["data"], recordOf(releaseBuild("1.4.0")));
  EXPECT_TRUE(svc->requests().empty());
}

}  // namespace
}  // namespace vantrel::commands::update
