#pragma once
// An Invocation for the login, status, logout and setup commands: a private configuration with
// the profile "prod", an in-memory keyring store, a real file store, and the fake verifier,
// login back end and prompter, all writing into one call log.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/file_store.h"
#include "auth/store_kind.h"
#include "commands/core/invocation.h"
#include "commands/core/session_fixture.h"
#include "config/repository.h"
#include "platform/json.h"
#include "support/command_harness.h"
#include "support/fake_auth.h"
#include "support/temp_dir.h"

namespace vantrel::commands::login_testing {

using vantrel::testing::CallLog;
using vantrel::testing::CommandRun;
using vantrel::testing::FakePrompter;
using vantrel::testing::FakeVerifier;
using vantrel::testing::MemoryStore;
using vantrel::testing::patWith;
using vantrel::testing::RevokingBackend;
using vantrel::testing::selectorOf;
using Calls = std::vector<std::string>;

inline constexpr const char* kOrigin = "https://api.example.com";
inline const std::string kKey = "https://api.example.com|prod";
// 2026-01-01T00:00:00.75Z
inline const std::chrono::system_clock::time_point kNow =
    std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)) + std::chrono::milliseconds(750);

class LoginFixture : public ::testing::Test {
 public:  // case tables arrange these
  LoginFixture() {
    auto made = vantrel::config::newRepository((dir / "config.json").string(), true);
    EXPECT_TRUE(made.ok());
    repo = *made;
    EXPECT_EQ(repo->setAPI("prod", kOrigin), nullptr);
    auto files = vantrel::auth::newFileStore((dir / "vantrel" / "credentials.json").string());
    EXPECT_TRUE(files.ok());
    fileStore = *files;
    inv.Config = repo;
    inv.Store = keyring;
    inv.FileStore = fileStore;
    inv.Verifier = verifier;
    inv.Bootstrap = backend;
    inv.Prompter = prompter;
    inv.Now = [] { return kNow; };
    inv.IsTerminal = [](io::Reader*) { return true; };
    inv.Env = std::map<std::string, std::string>{};
  }

  // One command line through Execute, with --json so errors are envelopes too.
  CommandRun run(std::vector<std::string> args, std::string stdinText = "") {
    args.push_back("--json");
    return vantrel::testing::runCommand(inv, std::move(args), std::move(stdinText));
  }

  // Makes the file store refuse every operation: its file is readable by others.
  void spoilFileStore() {
    std::filesystem::create_directories(dir / "vantrel");
    ::chmod((dir / "vantrel").c_str(), 0700);
    vantrel::testing::writeFile(dir / "vantrel" / "credentials.json", "{}");
    ::chmod((dir / "vantrel" / "credentials.json").c_str(), 0644);
  }

  vantrel::testing::TempDir dir;
  std::shared_ptr<vantrel::config::Repository> repo;
  std::shared_ptr<vantrel::auth::FileStore> fileStore;
  CallLog log = vantrel::testing::newCallLog();
  std::shared_ptr<MemoryStore> keyring = std::make_shared<MemoryStore>(log);
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>(log);
  std::shared_ptr<RevokingBackend> backend = std::make_shared<RevokingBackend>(log);
  std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>(log);
  core::Invocation inv;
};

using testing::envelope;
using testing::WantError;

// The checks of testing::expectError, and the envelope's command id.
inline void expectError(const CommandRun& r, const std::string& command, const WantError& want) {
  testing::expectError(r, want);
  EXPECT_EQ(envelope(r)["command"], command) << r.out;
}

// The data of the sample identity as the login and status commands write it.
inline json::Value sampleIdentityData() {
  return json::parse(R"({"familyName":"Liddell","givenName":"Alice","id":"42","username":"alice"})").value();
}

}  // namespace vantrel::commands::login_testing
