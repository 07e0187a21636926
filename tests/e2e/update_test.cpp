// version and self-update as a user meets them. The built-in release origin is fixed when the
// program is built, so the runs reach it through a local proxy that tunnels every CONNECT to a
// local HTTPS release server whose test certificate names the origin's host. self-update works
// on a copy of the release twin (the program with a release build record, 1.4.0) in a private
// directory.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "config/defaults.h"
#include "selfupdate/release.h"
#include "support/envelope.h"
#include "support/fake_service.h"
#include "support/local_proxy.h"
#include "support/release_archives.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "version/version.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

// The host of the built-in release origin, without scheme and port.
std::string releaseHost() {
  std::string host = std::string(config::kReleaseOrigin).substr(std::string("https://").size());
  // A host in brackets, such as [::1], is left uncut, because its last colon can be part of the
  // address.
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    host.resize(colon);
  }
  return host;
}

// What the new release's executable is: a script that says which it is.
const std::string kNewProgram = "#!/bin/sh\necho new release\n";

// Sets up a private copy of the program, a release server and the proxy between them. A test
// scripts the manifest and mostly the archive, runs the copy with the shared options, then checks
// the answer and the file on disk.
class UpdateE2E : public ::testing::Test {
 protected:
  // The order matters: the server needs the certificate files and the proxy needs the server's
  // port. This is SetUp and not a constructor because a skip here also keeps the test body from
  // running.
  void SetUp() override {
    // The certificate names the real origin's host, so the program's host name check passes
    // although the tunnel ends at a local server.
    tls = makeTestTls(dir.path(), {releaseHost()});
    if (!tls) GTEST_SKIP() << "the openssl command cannot make test certificates";
    svc = std::make_unique<FakeService>(FakeService::Tls{tls->certFile, tls->keyFile});
    proxy = std::make_unique<LocalProxy>(svc->port());
    fs::create_directories(bin);
    // Self-update replaces the file it runs from, so the tests must not run the build's own twin.
    fs::copy_file(VANTREL_RELEASE_TWIN, exe);
    ::chmod(exe.c_str(), 0755);
    // Kept for expectUntouched, which compares the file with these bytes after a failed update.
    twin = readFile(exe);
    options.program = exe.string();
    // The first variable sends the requests through the proxy, and the second makes the program
    // accept the authority that signed the test certificate.
    options.env = {{"HTTPS_PROXY", proxy->url()}, {"SSL_CERT_FILE", tls->caFile}};
  }

  // Asks for the platform at run time, so manifest and archive name match the machine the test
  // runs on.
  static std::string key() { return selfupdate::PlatformKey(); }
  static std::string archivePath(const std::string& v) { return "/cli/" + v + "/" + archiveFileName(v, key()); }
  static std::string archive(const std::string& program = kNewProgram) {
    return gzip(tarArchive({{"vantrel", program}}));
  }
  // The manifest describes the bytes in listed, including their SHA-256, but nothing serves them
  // yet. A test that expects a download must script archivePath as well.
  void publishLatest(const std::string& v, const std::string& listed) {
    svc->on("GET", "/cli/latest.json").json(manifestFor(v, key(), listed));
  }

  // The copy is the release twin still, and nothing is beside it.
  void expectUntouched() {
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both executables on a mismatch.
    EXPECT_TRUE(readFile(exe) == twin) << "the executable was changed";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bin)) names.push_back(e.path().filename().string());
    // A temporary or backup file left in the directory would show up here as a second name.
    EXPECT_EQ(names, std::vector<std::string>{"vantrel"});
  }

  // Must stay ahead of bin and exe, whose initialisers use it in the order of declaration.
  TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path exe = bin / "vantrel";
  std::string twin;
  std::optional<TestTls> tls;
  // Pointers, because the server and the proxy can be built only after SetUp has the certificate
  // and the port.
  std::unique_ptr<FakeService> svc;
  std::unique_ptr<LocalProxy> proxy;
  RunOptions options;
};

TEST(VersionE2E, WritesTheBuildRecordInEveryMode) {
  // The record linked into the test serves as the expected value, so the test holds whatever
  // version is being built.
  const version::Info build = version::Current();
  RunResult r = runVantrel({"version", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  nlohmann::json e = envelope(r);
  EXPECT_EQ(e["command"], "version");
  EXPECT_EQ(e["data"]["version"], build.Version);
  EXPECT_EQ(e["data"]["commit"], build.Commit);
  EXPECT_EQ(e["data"]["platform"], std::string(version::targetOS()) + "/" + version::targetArch());
  // Pins the number of fields, so a new field in the version data needs a change here too.
  EXPECT_EQ(e["data"].size(), 6u);

  r = runVantrel({"version", "--output", "jsonl"});
  ASSERT_EQ(r.exit, 0) << r.out;
  // In this mode the first line is the data itself, without the envelope, so the version is at the
  // top level.
  nlohmann::json line = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ(line["version"], build.Version);

  r = runVantrel({"version"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_NE(r.out.find("Version: " + build.Version + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Platform: " + build.Platform + "\n"), std::string::npos) << r.out;
}

TEST_F(UpdateE2E, VersionCheckExits14WithTheResultWhenANewerReleaseExists) {
  for (const char* mode : {"json", "human"}) {
    SCOPED_TRACE(mode);
    publishLatest("1.5.0", archive());
    RunResult r = runVantrel({"version", "--check", "--output", mode}, options);
    // Exit 14 tells a script about the newer release without parsing. It is not an error: the
    // envelope still says ok and standard error stays empty.
    EXPECT_EQ(r.exit, 14) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    if (std::string(mode) == "json") {
      nlohmann::json e = envelope(r);
      EXPECT_EQ(e["ok"], true);
      EXPECT_EQ(e["data"]["latest_version"], "1.5.0");
      EXPECT_EQ(e["data"]["update_available"], true);
      EXPECT_EQ(e["data"]["version"], "1.4.0");
    } else {
      EXPECT_NE(r.out.find("Update available: true"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
    }
  }
  // The same version as the running twin is no update, so the exit code goes back to 0.
  publishLatest("1.4.0", archive());
  RunResult r = runVantrel({"version", "--check", "--json"}, options);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(envelope(r)["data"]["update_available"], false);
  // Two runs in the loop and one after it, with one manifest request each. A check that also
  // fetched the archive would raise the count.
  EXPECT_EQ(svc->requests().size(), 3u);
  // The proxy sees the origin's name and port 443, which shows that the program asked for the
  // built-in origin and was not pointed at the local server.
  for (const auto& line : proxy->requestLines()) EXPECT_EQ(line, "CONNECT " + releaseHost() + ":443 HTTP/1.1");
}

TEST_F(UpdateE2E, SelfUpdateReplacesTheCopy) {
  // Kept in a variable so that the manifest describes exactly the bytes served below.
  const std::string listed = archive();
  publishLatest("1.5.0", listed);
  svc->on("GET", archivePath("1.5.0")).body(listed, "application/gzip");
  RunResult r = runVantrel({"self-update", "--yes", "--agent"}, options);
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  nlohmann::json e = envelope(r);
  EXPECT_EQ(e["data"]["changed"], true);
  EXPECT_EQ(e["data"]["previous_version"], "1.4.0");
  EXPECT_EQ(e["data"]["new_version"], "1.5.0");
  // The program reports the resolved path, which differs from exe when the temporary directory
  // lies behind a symbolic link.
  EXPECT_EQ(e["data"]["path"], fs::canonical(exe).string());
  EXPECT_EQ(readFile(exe), kNewProgram);
  svc->verify();  // the manifest and the archive, each once

  // The copy now is the new release.
  RunOptions plain;
  // Fresh options without proxy or certificate: running the file proves that it was replaced and
  // is still executable.
  plain.program = exe.string();
  RunResult next = runVantrel({}, plain);
  EXPECT_EQ(next.exit, 0);
  EXPECT_EQ(next.out, "new release\n");
}

TEST_F(UpdateE2E, SelfUpdateInJsonLinesAndHumanText) {
  struct Case {
    const char* mode;
    const char* shows;
  };
  // The manifest offers 1.4.0, the version already running. There is nothing to confirm, so the
  // runs succeed without --yes.
  const Case cases[] = {{"jsonl", "\"new_version\":\"1.4.0\""}, {"human", "Changed: false"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    publishLatest("1.4.0", archive());
    RunResult r = runVantrel({"self-update", "--output", c.mode}, options);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
  }
  expectUntouched();
}

TEST_F(UpdateE2E, FailuresLeaveTheCopyAsItWas) {
  const std::string good = archive();
  // No regular file named exactly "vantrel": a path outside the target and one that only looks
  // like it, a link, a wrong type flag.
  const std::string hostile = gzip(tarArchive({{"../vantrel", kNewProgram},
                                               {"./vantrel", kNewProgram},
                                               {"vantrel", "", '2', "/bin/sh"},
                                               {"vantrel", kNewProgram, '7'}}));
  // A first member larger than any archive: tar tools stop there and never see the program after it.
  const std::string hiding =
      gzip(tarEntry({"big", ""}, std::numeric_limits<std::int64_t>::max()) + tarArchive({{"vantrel", kNewProgram}}));
  // Swaps the 64 hex digits of the archive's SHA-256 for 64 times "b". The length stays the same,
  // so the manifest remains well formed and just the digest is wrong.
  std::string badDigest = manifestFor("1.5.0", key(), good);
  badDigest.replace(badDigest.find(sha256Of(good)), 64, std::string(64, 'b'));
  struct Case {
    const char* name;
    std::string manifest;
    // Scripts what the archive request gets. The functions refer to the archives above, so they
    // must run while this test's variables exist.
    std::function<void(FakeService&)> serve;
    int exit;
    const char* code;
  };
  // The manifests of the two bad archives describe their real bytes, so size and digest match and
  // the contents alone cause the refusal. The oversize body is sent in chunks, without a length
  // announced up front, so the excess shows during the transfer.
  const Case cases[] = {
      {"wrong digest", badDigest,
       [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(good, "application/gzip"); }, 13,
       "DOWNLOAD_REJECTED"},
      {"wrong size", manifestFor("1.5.0", key(), good),
       [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(good.substr(2), "application/gzip"); }, 13,
       "DOWNLOAD_REJECTED"},
      {"oversize", manifestFor("1.5.0", key(), good),
       [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(good + good, "application/gzip").chunked(64); }, 13,
       "DOWNLOAD_REJECTED"},
      {"hostile archive", manifestFor("1.5.0", key(), hostile),
       [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(hostile, "application/gzip"); }, 13,
       "DOWNLOAD_REJECTED"},
      {"a member that hides the program", manifestFor("1.5.0", key(), hiding),
       [&](FakeService& s) { s.on("GET", archivePath("1.5.0")).body(hiding, "application/gzip"); }, 13,
       "DOWNLOAD_REJECTED"},
      {"redirect to another host", manifestFor("1.5.0", key(), good),
       [&](FakeService& s) {
         // The digest could still vouch for a file from there, yet leaving the origin is refused
         // before its bytes are looked at.
         s.on("GET", archivePath("1.5.0")).status(302).header("Location", "https://downloads.example/a.tar.gz");
       },
       13, "DOWNLOAD_REJECTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc->on("GET", "/cli/latest.json").json(c.manifest);
    c.serve(*svc);
    RunResult r = runVantrel({"self-update", "--yes", "--json"}, options);
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    nlohmann::json e = envelope(r);
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["error"]["code"], c.code) << r.out;
    // The scripted answers must have been used, which shows that the run got as far as the archive
    // and was not refused at the manifest.
    svc->verify();
    // Checked inside the loop, both to name the case that did harm and because the next case needs
    // the unchanged 1.4.0 copy.
    expectUntouched();
  }
}

TEST_F(UpdateE2E, ARedirectWithinTheOriginIsFollowed) {
  const std::string listed = archive();
  publishLatest("1.5.0", listed);
  // The Location has no host, so it stays within the origin. This is the counterpart of the
  // refused redirect to another host.
  svc->on("GET", archivePath("1.5.0")).status(307).header("Location", "/mirror/" + archiveFileName("1.5.0", key()));
  svc->on("GET", "/mirror/" + archiveFileName("1.5.0", key())).body(listed, "application/gzip");
  RunResult r = runVantrel({"self-update", "--yes", "--json"}, options);
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(readFile(exe), kNewProgram);
}

TEST_F(UpdateE2E, AProxyThatRefusesTheTunnelIsANetworkFailure) {
  // Built without a port to tunnel to, so it turns the CONNECT down and the release server is not
  // reached.
  LocalProxy refusing;
  options.env["HTTPS_PROXY"] = refusing.url();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"self-update", "--yes", "--json"}, {"version", "--check", "--json"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = runVantrel(args, options);
    EXPECT_EQ(r.exit, 9) << r.out << r.err;
    nlohmann::json e = envelope(r);
    EXPECT_EQ(e["error"]["type"], "network");
    EXPECT_EQ(e["error"]["code"], "NETWORK");
  }
  RunResult human = runVantrel({"self-update", "--yes", "--output", "human"}, options);
  EXPECT_EQ(human.exit, 9);
  // The message names the address that could not be fetched, not the proxy, and is compared just
  // up to the host.
  EXPECT_TRUE(human.out.starts_with("Error [NETWORK]: cannot download https://" + releaseHost())) << human.out;
  // Three runs and three CONNECT lines: a refused tunnel is not tried again.
  EXPECT_EQ(refusing.requestLines().size(), 3u);
  expectUntouched();
}

TEST_F(UpdateE2E, TheGlobalTimeoutEndsTheRequests) {
  // The server answers after five seconds and the run may take one. The limit of four below leaves
  // three seconds for a slow machine and still fails if the program waits for the answer.
  svc->on("GET", "/cli/latest.json").delay(std::chrono::seconds(5)).json(manifestFor("1.5.0", key(), archive()));
  const auto started = std::chrono::steady_clock::now();
  RunResult r = runVantrel({"self-update", "--yes", "--timeout", "1s", "--json"}, options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(r.exit, 9) << r.out << r.err;
  EXPECT_EQ(envelope(r)["error"]["code"], "NETWORK");
  expectUntouched();
}

TEST_F(UpdateE2E, RefusalsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // A capital V and an empty value are both refused. The empty one must not pass for a missing
  // option, which would mean the latest release.
  const Case cases[] = {
      {{"self-update", "--version", "V1.2.3", "--yes"}, "--version must be MAJOR.MINOR.PATCH"},
      {{"self-update", "--version", "", "--yes"}, "--version must be MAJOR.MINOR.PATCH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    RunResult r = runVantrel(args, options);
    EXPECT_EQ(r.exit, 2) << r.out;
    nlohmann::json e = envelope(r);
    EXPECT_EQ(e["error"]["code"], "USAGE");
    EXPECT_EQ(e["error"]["message"], c.message);
  }
  // Standard input is no console: --yes is asked for after the checks, before the download.
  publishLatest("1.5.0", archive());
  // The archive is not scripted here, so the run has to stop after reading the manifest.
  RunResult r = runVantrel({"self-update", "--json"}, options);
  EXPECT_EQ(r.exit, 2) << r.out;
  EXPECT_EQ(envelope(r)["error"]["message"], "--yes is required to confirm self-update in non-interactive mode");
  svc->verify();
  // The one tunnel belongs to this last run, so the two refused versions above reached no server.
  EXPECT_EQ(proxy->requestLines().size(), 1u);
  expectUntouched();
}

}  // namespace
}  // namespace vantrel::testing
