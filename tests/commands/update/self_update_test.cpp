// self-update: the order of its steps, what it fetches, asks and writes, and that every failure
// leaves the installed executable as it was with nothing beside it.
#include "commands/update/self_update.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commands/core/errors.h"
#include "commands/core/parse_fixture.h"
#include "commands/update/update_error.h"
#include "selfupdate/error.h"
#include "update_fixture.h"

namespace vantrel::commands::update {
namespace {

using namespace testing;
using commands::testing::expectUsage;
using commands::testing::parseLine;

// A copy of the command error `err` is (an empty one, and a test failure, when it is none).
core::CliError cliError(const Status& err) {
  // EXPECT and not ASSERT, because an ASSERT can only return from a void function. On success err
  // is null, the cast of a null pointer gives null, and the caller gets an empty CliError whose
  // fields then fail its own checks.
  EXPECT_NE(err, nullptr) << "succeeded";
  const auto* e = dynamic_cast<const core::CliError*>(err.get());
  EXPECT_NE(e, nullptr) << (err ? err->message() : "");
  return e ? *e : core::CliError();
}

TEST(SelfUpdateParseTest, TheRequestedVersion) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> version;  // nullopt: refused
    bool yes = false;
  };
  // All of these parse. A case without --version expects nullopt, and one with it expects the bare
  // number: blanks around the value and a single lower-case v are dropped, so " \tv1.10.0 "
  // becomes "1.10.0".
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--yes"}, std::nullopt, true},
      {{"--version", "1.2.3"}, "1.2.3"},
      {{"--version", "v1.2.3"}, "1.2.3"},
      {{"--version", " \tv1.10.0 "}, "1.10.0"},
      {{"--version=0.0.1", "--yes"}, "0.0.1", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"self-update"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    auto got = parseLine(parseSelfUpdate, args);
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->version, c.version);
    EXPECT_EQ(got->yes, c.yes);
  }
  // The near misses of the accepted form: a capital or doubled v, a missing part, a leading zero,
  // a pre-release suffix, and a blank between v and the number. An empty or blank value is refused
  // too and does not count as a missing flag.
  for (const char* refused : {"V1.2.3", "1.2", "", " ", "vv1.2.3", "v", "01.2.3", "1.2.3-rc1", "v 1.2.3"}) {
    SCOPED_TRACE(refused);
    auto got = parseLine(parseSelfUpdate, {"self-update", "--version", refused});
    ASSERT_FALSE(got.ok());
    expectUsage(got.error(), "self-update", "--version must be MAJOR.MINOR.PATCH");
  }
}

TEST(SelfUpdateErrorTest, KindsMapOntoExitTypeAndCode) {
  using selfupdate::Kind;
  const std::string hint = manualInstallHint();
  struct Case {
    Kind kind;
    int exit;
    const char* type;
    const char* code;
    std::string message;
    bool hinted;  // the hint is in the details when one is given
  };
  // NotWritable is the one kind that adds to the message. The last row casts a number that no
  // other row uses and expects the same result as InvalidRelease, so an unknown kind still maps to
  // a definite exit code.
  const Case cases[] = {
      {Kind::Network, 9, "network", "NETWORK", "m", false},
      {Kind::NotFound, 5, "not_found", "RELEASE_NOT_FOUND", "m", false},
      {Kind::InvalidRelease, 13, "compatibility", "INCOMPATIBLE_RESPONSE", "m", false},
      {Kind::NoBuild, 13, "compatibility", "PLATFORM_NOT_RELEASED", "m", false},
      {Kind::Rejected, 13, "integrity", "DOWNLOAD_REJECTED", "m", false},
      {Kind::NotWritable, 12, "config", "INSTALL_DIR_NOT_WRITABLE", "m; self-update never uses sudo or elevation",
       true},
      {Kind::ReplaceFailed, 12, "config", "UPDATE_FAILED", "m", true},
      {Kind::TargetChanged, 12, "config", "UPDATE_FAILED", "m", false},
      {static_cast<Kind>(42), 13, "compatibility", "INCOMPATIBLE_RESPONSE", "m", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Found anywhere in the chain; the wrapper's own text is not used.
    const ErrorPtr err = makeError("outer text", selfupdate::updateError(c.kind, "m", makeError("cause")));
    // Each kind is mapped once without a hint and once with one, which shows that a hint reaches
    // the details only for the kinds marked hinted and that an empty hint adds nothing.
    for (const std::string& given : {std::string(), hint}) {
      const core::CliErrorPtr got = selfUpdateError("self-update", err, given);
      EXPECT_EQ(got->exit, c.exit);
      EXPECT_EQ(got->command, "self-update");
      EXPECT_EQ(got->typ, c.type);
      EXPECT_EQ(got->code, c.code);
      EXPECT_EQ(got->message(), c.message);
      if (c.hinted && !given.empty()) {
        ASSERT_TRUE(got->details.has_value());
        EXPECT_EQ(*got->details, json::Value({{"hint", hint}}));
      } else {
        // Details may be absent or an empty object; both count as no hint.
        EXPECT_FALSE(got->details.has_value() && !got->details->empty()) << json::encode(*got->details);
      }
    }
  }
  // With no selfupdate error in the chain the result is an internal error with exit 70. It keeps
  // the message of the error passed in and the command name given by the caller, here "version".
  const core::CliErrorPtr foreign = selfUpdateError("version", makeError("probe left behind"), hint);
  EXPECT_EQ(foreign->exit, 70);
  EXPECT_EQ(foreign->typ, "internal");
  EXPECT_EQ(foreign->code, "INTERNAL");
  EXPECT_EQ(foreign->command, "version");
  EXPECT_EQ(foreign->message(), "probe left behind");
  EXPECT_TRUE(hint.starts_with("download and verify the release manually as described at https://"));
}

// Calls the command's run step directly with a chosen build, so no command line is parsed and the
// version of the test binary plays no part. Output, answers and the release origin come from the
// fixture.
class SelfUpdateTest : public UpdateFixture {
 protected:
  Status run(const version::Info& build, SelfUpdateOptions options) {
    core::Env e = env("self-update");
    return runSelfUpdateOf(build, options, e);
  }
  // Options that are already confirmed; without a version they ask for the latest release.
  static SelfUpdateOptions yes(std::optional<std::string> v = std::nullopt) { return {std::move(v), true}; }
};

TEST_F(SelfUpdateTest, ReplacesTheExecutableWithTheLatestRelease) {
  const std::string archive = releaseArchive();
  publish("1.5.0", archive);
  svc->on("GET", archivePath("1.5.0")).body(archive, "application/gzip");
  ASSERT_EQ(run(releaseBuild("1.4.0"), yes()), nullptr) << out.text();

  EXPECT_EQ(readFile(exe), kNewBinary);
  // The fixture gave the old file mode 0755, and the new one must be executable in the same way.
  EXPECT_EQ(vantrel::testing::modeOf(exe), 0755u);
  for (const auto& name : binNames()) {
    // The set-aside copy may stay for the next start to delete.
    EXPECT_TRUE(name == "vantrel" || (name.starts_with(".vantrel.") && name.ends_with(".old"))) << name;
  }
  const json::Value e = written();
  EXPECT_EQ(e["command"], "self-update");
  EXPECT_EQ(e["warnings"], json::Value::array());
  // The whole object is compared, so a field added to or dropped from the output fails here. The
  // path is the canonical one, which can differ from exe when the temporary directory is reached
  // through a link.
  EXPECT_EQ(e["data"], json::Value({{"agent_skill",
                                     "not changed; compare it with this version using vantrel setup skill status "
                                     "--target <agent>"},
                                    {"changed", true},
                                    {"downgrade", false},
                                    {"new_version", "1.5.0"},
                                    {"path", std::filesystem::canonical(exe).string()},
                                    {"previous_version", "1.4.0"}}));
  EXPECT_EQ(err.text(), "");  // --yes asks nothing
  // One request for the latest manifest and one for the archive.
  EXPECT_EQ(svc->requests().size(), 2u);
}

TEST_F(SelfUpdateTest, AnyButAReleaseBuildIsRefusedBeforeAnythingIsFetched) {
  version::Info dirty = releaseBuild("1.4.0");
  dirty.Dirty = true;
  version::Info unknown = releaseBuild("1.4.0");
  // An unset Dirty means the state of the source tree is not known, and that is refused just as a
  // dirty tree is.
  unknown.Dirty.reset();
  const version::Info builds[] = {dirty, unknown, releaseBuild("1.4.0-dev"), releaseBuild("dev")};
  for (const version::Info& build : builds) {
    SCOPED_TRACE(build.Version);
    // Confirmed and with a version named, so neither a missing --yes nor the choice of release can
    // be the cause of the refusal.
    const core::CliError e = cliError(run(build, yes("1.5.0")));
    EXPECT_EQ(e.exit, 2);
    EXPECT_EQ(e.typ, "usage");
    EXPECT_EQ(e.code, "NOT_RELEASE_BUILD");
    EXPECT_EQ(e.message(), "version " + build.Version + " is not a release build and cannot update itself");
    ASSERT_TRUE(e.details.has_value());
    EXPECT_EQ(*e.details, json::Value({{"hint", manualInstallHint()}}));
  }
  // Checked once after the loop, so it covers all four builds.
  EXPECT_TRUE(svc->requests().empty());
  expectUntouched();
}

TEST_F(SelfUpdateTest, NothingIsReplacedWhenTheReleaseIsNoNewer) {
  struct Case {
    const char* name;
    std::string build;
    std::optional<std::string> requested;
    std::string published;
    std::vector<output::Warning> warnings;
  };
  // Versions are compared number by number: 1.10.0 is newer than 1.9.9, although as text it would
  // sort before it. That case ends in success with a warning, not in an error.
  const Case cases[] = {
      {"latest equals the build", "1.4.0", std::nullopt, "1.4.0", {}},
      {"the build's own version requested", "1.4.0", "1.4.0", "1.4.0", {}},
      {"build newer than the latest",
       "1.10.0",
       std::nullopt,
       "1.9.9",
       {{"NEWER_THAN_LATEST",
         "installed version 1.10.0 is newer than the latest release 1.9.9; pass --version to "
         "downgrade"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer collects the output of every round, and written parses all of it as one JSON
    // document.
    out.clear();
    // A requested version is served from its own manifest, otherwise from the latest one.
    publish(c.published, releaseArchive(), !c.requested);
    // No --yes: no question may be asked either.
    ASSERT_EQ(run(releaseBuild(c.build), {c.requested, false}), nullptr) << out.text();
    const json::Value e = written();
    // When nothing changes, new_version repeats the installed version, even where the latest
    // release is older: 1.10.0 and not 1.9.9. There is no agent_skill field either.
    EXPECT_EQ(e["data"], json::Value({{"changed", false},
                                      {"downgrade", false},
                                      {"new_version", c.build},
                                      {"path", std::filesystem::canonical(exe).string()},
                                      {"previous_version", c.build}}));
    json::Value warnings = json::Value::array();
    for (const auto& w : c.warnings) warnings.push_back({{"code", w.code}, {"message", w.message}});
    EXPECT_EQ(e["warnings"], warnings);
    svc->verify();  // the manifest alone
  }
  EXPECT_EQ(err.text(), "");
  expectUntouched();
}

TEST_F(SelfUpdateTest, ARequestedOlderReleaseIsADowngrade) {
  const std::string archive = releaseArchive();
  // Only the manifest of 1.3.0 exists here, so the run must go straight to it without asking for
  // the latest release.
  publish("1.3.0", archive, /*latest=*/false);
  svc->on("GET", archivePath("1.3.0")).body(archive, "application/gzip");
  ASSERT_EQ(run(releaseBuild("1.4.0"), yes("1.3.0")), nullptr) << out.text();
  const json::Value data = written()["data"];
  EXPECT_EQ(data["downgrade"], true);
  EXPECT_EQ(data["changed"], true);
  EXPECT_EQ(data["new_version"], "1.3.0");
  EXPECT_EQ(readFile(exe), kNewBinary);
}

TEST_F(SelfUpdateTest, WithoutAConsoleOrYesItStopsAfterTheChecks) {
  // Both rounds expect the same refusal: what decides is mayPrompt being false, whether or not
  // agent mode is on.
  for (bool agent : {true, false}) {
    SCOPED_TRACE(agent);
    globals.agent = agent;
    globals.nonInteractive = agent;
    globals.mayPrompt = false;  // --agent, or standard input is no console
    publish("1.5.0", releaseArchive());
    const core::CliError e = cliError(run(releaseBuild("1.4.0"), {}));
    EXPECT_EQ(e.exit, 2);
    EXPECT_EQ(e.code, "USAGE");
    EXPECT_EQ(e.message(), "--yes is required to confirm self-update in non-interactive mode");
    svc->verify();  // the manifest was read, no archive fetched
  }
  EXPECT_EQ(err.text(), "");
  expectUntouched();
}

TEST_F(SelfUpdateTest, AQuestionThatCannotBeWrittenIsNotConfirmation) {
  globals.mayPrompt = true;
  // Writes to standard error now fail, so the question cannot be shown. The run must then stop
  // with an error of its own, and not read an answer to a question nobody saw.
  err.setFail(true);
  publish("1.5.0", releaseArchive());
  const core::CliError e = cliError(run(releaseBuild("1.4.0"), {}));
  EXPECT_EQ(e.code, "USAGE");
  EXPECT_EQ(e.message(), "confirmation failed");
  expectUntouched();
}

TEST_F(SelfUpdateTest, FailuresAreMappedAndLeaveTheExecutableAsItWas) {
  const std::string archive = releaseArchive();
  const std::string address = svc->url() + archivePath("1.5.0");
  const std::string nothing = "; nothing was changed";
  // Each holds no regular file named exactly "vantrel".
  const auto hostile = [](const vantrel::testing::ArchiveItem& item) {
    return vantrel::testing::gzip(vantrel::testing::tarArchive({{"README.md", "notes"}, item}));
  };
  const std::string outside = hostile({"../vantrel", kNewBinary});
  // In tar, type '2' is a symbolic link and '1' a hard link. Type '7' is not the regular file
  // type, so that entry is passed over although its name and content are right.
  const std::string link = hostile({"vantrel", "", '2', "/bin/sh"});
  const std::string hardLink = hostile({"vantrel", "", '1', "README.md"});
  const std::string wrongType = hostile({"vantrel", kNewBinary, '7'});
  const auto serves = [&](const std::string& body) {
    // The body is captured by value because the returned function runs after serves has ended,
    // when its parameter is gone.
    return [&, body](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(body, "application/gzip"); };
  };
  struct Case {
    const char* name;
    // The manifest takes its size and digest from this archive. Where the same bytes are also
    // served, both match, and the refusal can only come from looking inside the archive.
    std::string listed;  // the archive the manifest lists
    std::function<void(FakeService&)> serve;
    int exit;
    const char* code;
    std::string message;
  };
  // For an archive of N bytes, "oversize" sends N + 1 in chunks, with no length announced, so the
  // limit has to be enforced while reading; its message says "more than N". "wrong size" sends N -
  // 1, and its message gives that exact count.
  const Case cases[] = {
      {"oversize", archive,
       [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(archive + "x", "application/gzip").chunked(); }, 13,
       "DOWNLOAD_REJECTED",
       address + " has more than " + std::to_string(archive.size()) + " bytes, the manifest says " +
           std::to_string(archive.size()) + nothing},
      {"wrong size", archive, serves(archive.substr(1)), 13, "DOWNLOAD_REJECTED",
       address + " has " + std::to_string(archive.size() - 1) + " bytes, the manifest says " +
           std::to_string(archive.size()) + nothing},
      {"path outside the target", outside, serves(outside), 13, "DOWNLOAD_REJECTED", "archive contains no vantrel"},
      {"link", link, serves(link), 13, "DOWNLOAD_REJECTED", "archive contains no vantrel"},
      {"hard link", hardLink, serves(hardLink), 13, "DOWNLOAD_REJECTED", "archive contains no vantrel"},
      {"wrong type flag", wrongType, serves(wrongType), 13, "DOWNLOAD_REJECTED", "archive contains no vantrel"},
      {"redirect off the origin", archive,
       [&](FakeService& s) {
         // Same port but the host name localhost, which counts as another origin. The message
         // names the refused origin without the path /x.
         s.on("GET", archivePath("1.5.0"))
             .status(302)
             .header("Location", "https://localhost:" + std::to_string(s.port()) + "/x");
       },
       13, "DOWNLOAD_REJECTED",
       address + ": redirect to https://localhost:" + std::to_string(svc->port()) + " refused"},
      {"server failure", archive, [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).status(503); }, 9, "NETWORK",
       "cannot download " + address + ": HTTP 503"},
      {"archive missing", archive, [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).status(404); }, 5,
       "RELEASE_NOT_FOUND", address + " was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("1.5.0", c.listed);
    c.serve(*svc);
    const core::CliError e = cliError(run(releaseBuild("1.4.0"), yes()));
    EXPECT_EQ(e.exit, c.exit);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message(), c.message);
    // These failures have nothing to do with the install directory, so no manual hint is attached.
    EXPECT_FALSE(e.details.has_value() && !e.details->empty());
    svc->verify();
    expectUntouched();
  }
  // The buffer is not cleared between rounds, so this one check shows that no case wrote a result.
  EXPECT_EQ(out.text(), "");
}

TEST_F(SelfUpdateTest, AWrongDigestIsRejected) {
  const std::string archive = releaseArchive();
  // Built by hand because publish always lists the true digest. Only sha256 is changed, so the
  // size still matches and the run gets as far as the digest comparison.
  json::Value manifest = *json::parse(vantrel::testing::manifestFor("1.5.0", selfupdate::PlatformKey(), archive));
  // 64 hex digits, the length of a real SHA-256, so the value is well formed and merely wrong.
  const std::string digest = std::string(64, 'a');
  manifest["platforms"][selfupdate::PlatformKey()]["sha256"] = digest;
  svc->on("GET", "/cli/latest.json").json(json::encode(manifest));
  svc->on("GET", archivePath("1.5.0")).body(archive, "application/gzip");
  const core::CliError e = cliError(run(releaseBuild("1.4.0"), yes()));
  EXPECT_EQ(e.exit, 13);
  EXPECT_EQ(e.typ, "integrity");
  EXPECT_EQ(e.message(), "SHA-256 mismatch for " +
                             vantrel::testing::archiveFileName("1.5.0", selfupdate::PlatformKey()) + " (expected " +
                             digest + ", got " + vantrel::testing::sha256Of(archive) + "); nothing was changed");
  expectUntouched();
}

TEST_F(SelfUpdateTest, ARedirectWithinTheOriginIsFollowed) {
  const std::string archive = releaseArchive();
  publish("1.5.0", archive);
  // A Location without a host stays on the same server, so the download goes on at the second
  // path. The body fetched there must still match the manifest's size and digest.
  svc->on("GET", archivePath("1.5.0")).status(302).header("Location", "/mirror/archive.tar.gz");
  svc->on("GET", "/mirror/archive.tar.gz").body(archive, "application/gzip");
  ASSERT_EQ(run(releaseBuild("1.4.0"), yes()), nullptr) << out.text();
  EXPECT_EQ(readFile(exe), kNewBinary);
}

TEST_F(SelfUpdateTest, ManifestAndTargetFailures) {
  const std::string origin = svc->url();
  struct Case {
    const char* name;
    // Sets up the one failure of the case; nothing else is published for it.
    std::function<void()> arrange;
    std::optional<std::string> requested;
    int exit;
    const char* code;
    std::string message;
  };
  // The last case replaces inv.Executable and nothing puts it back, so a case added after it would
  // fail to locate the binary as well. New cases belong before it.
  const Case cases[] = {
      {"unpublished version", [this] { svc->on("GET", "/cli/9.9.9/manifest.json").status(404); }, "9.9.9", 5,
       "RELEASE_NOT_FOUND", "release 9.9.9 was not found at " + origin},
      {"no build for this platform",
       [this] {
         svc->on("GET", "/cli/latest.json")
             .json(vantrel::testing::manifestFor("1.5.0", "plan9_mips", releaseArchive()));
       },
       std::nullopt, 13, "PLATFORM_NOT_RELEASED", ""},
      {"manifest not JSON", [this] { svc->on("GET", "/cli/latest.json").json("{"); }, std::nullopt, 13,
       "INCOMPATIBLE_RESPONSE", ""},
      {"executable not located",
       [this] { inv.Executable = []() -> Result<std::string> { return makeError("no /proc"); }; }, std::nullopt, 12,
       "UPDATE_FAILED", "cannot locate the running binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const core::CliError e = cliError(run(releaseBuild("1.4.0"), yes(c.requested)));
    EXPECT_EQ(e.exit, c.exit);
    EXPECT_EQ(e.code, c.code);
    // An empty message in the table means that the text is not checked, only the exit code and the
    // error code.
    if (!c.message.empty()) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_FALSE(e.details.has_value() && !e.details->empty());  // no hint before the directory check
    svc->verify();
    expectUntouched();
  }
}

TEST_F(SelfUpdateTest, ADirectoryThatTakesNoNewFileGetsTheManualHint) {
  // Root writes into any directory of its own; a file of the kernel's table takes no neighbour.
  const bool root = ::geteuid() == 0;
  // Permission bits do not stop root, so as root the running executable is said to be a file under
  // /proc, where even root cannot create a file next to it.
  const std::string running = root ? "/proc/sys/kernel/hostname" : exe.string();
  if (root && !std::filesystem::is_regular_file(running)) GTEST_SKIP() << "no kernel table to stand in";
  inv.Executable = [running]() -> Result<std::string> { return running; };
  publish("1.5.0", releaseArchive());
  if (!root) ::chmod(bin.c_str(), 0555);
  // The mode is put back right after the run, before any assertion can leave the test, because
  // files cannot be removed from a directory without write permission and the temporary directory
  // has to be cleaned up.
  const core::CliError e = cliError(run(releaseBuild("1.4.0"), yes()));
  ::chmod(bin.c_str(), 0755);
  EXPECT_EQ(e.exit, 12);
  EXPECT_EQ(e.code, "INSTALL_DIR_NOT_WRITABLE");
  // The message names the directory of the reported executable: /proc/sys/kernel as root,
  // otherwise the fixture's bin directory.
  EXPECT_EQ(e.message(), std::filesystem::path(running).parent_path().string() +
                             " is not writable; self-update never uses sudo or elevation");
  ASSERT_TRUE(e.details.has_value());
  EXPECT_EQ(*e.details, json::Value({{"hint", manualInstallHint()}}));
  expectUntouched();
}

}  // namespace
}  // namespace vantrel::commands::update
