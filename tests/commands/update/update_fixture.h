#pragma once
// The version and self-update commands against a local HTTPS release origin (a test authority
// made for the test, named by SSL_CERT_FILE), with an executable of their own in a private
// directory standing in for the running one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/core/session_fixture.h"
#include "platform/json.h"
#include "selfupdate/client.h"
#include "selfupdate/release.h"
#include "support/fake_service.h"
#include "support/release_archives.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"
#include "version/version.h"

namespace vantrel::commands::update::testing {

using vantrel::testing::FakeService;
using vantrel::testing::readFile;
using vantrel::testing::ScopedEnv;

inline constexpr const char* kOldBinary = "old vantrel build";
inline constexpr const char* kNewBinary =
    "\x7f"
    "ELF new vantrel";

// A release build of `v`.
inline version::Info releaseBuild(const std::string& v) {
  return version::Info{v, "0123abc", "2026-01-02T03:04:05Z", "linux/amd64", false, "g++ 12.2.0"};
}

// The release archive of this platform holding `binary` as the executable.
inline std::string releaseArchive(const std::string& binary = kNewBinary) {
  return vantrel::testing::gzip(vantrel::testing::tarArchive({{"README.md", "notes"}, {"vantrel", binary}}));
}

// On the session fixture for its Invocation and run-step environment: neither command opens a
// session, so its configuration stays unread.
class UpdateFixture : public commands::testing::SessionFixture {
 public:
  void SetUp() override {
    tls = vantrel::testing::makeTestTls(dir.path());
    if (!tls) GTEST_SKIP() << "the openssl command cannot make test certificates";
    bundle.emplace("SSL_CERT_FILE", tls->caFile);
    svc = std::make_unique<FakeService>(FakeService::Tls{tls->certFile, tls->keyFile});
    auto client = selfupdate::NewClient(svc->url());
    ASSERT_TRUE(client.ok());
    inv.Updater = std::make_shared<selfupdate::ReleaseClient>(*client);
    std::filesystem::create_directories(bin);
    vantrel::testing::writeFile(exe, kOldBinary);
    ::chmod(exe.c_str(), 0755);
    inv.Executable = [path = exe.string()]() -> Result<std::string> { return path; };
  }

  // Serves the manifest of `v` listing `archive` for this platform: as the latest release, or
  // under its own version.
  std::string publish(const std::string& v, const std::string& archive, bool latest = true) {
    const std::string text = vantrel::testing::manifestFor(v, selfupdate::PlatformKey(), archive);
    svc->on("GET", latest ? "/cli/latest.json" : "/cli/" + v + "/manifest.json").json(text);
    return text;
  }
  // The path its archive is downloaded from.
  static std::string archivePath(const std::string& v) {
    return "/cli/" + v + "/" + vantrel::testing::archiveFileName(v, selfupdate::PlatformKey());
  }

  // The names in the executable's directory.
  std::vector<std::string> binNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(bin)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The executable is as the test made it, and nothing is beside it.
  void expectUntouched() {
    EXPECT_EQ(readFile(exe), kOldBinary);
    EXPECT_EQ(binNames(), std::vector<std::string>{"vantrel"});
  }

  // The envelope written to the command output.
  json::Value written() {
    auto v = json::parse(out.text());
    EXPECT_TRUE(v.ok()) << out.text();
    return v.ok() ? *v : json::Value();
  }

  std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::path exe = bin / "vantrel";
  std::optional<vantrel::testing::TestTls> tls;
  std::optional<ScopedEnv> bundle;
  std::unique_ptr<FakeService> svc;
};

}  // namespace vantrel::commands::update::testing
