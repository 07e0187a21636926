#pragma once
// Shared pieces of the session, organization, profile and account command tests: an in-memory
// credential store, a scripted membership lister, and an Invocation over a private
// configuration directory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/redact.h"
#include "auth/credential_store.h"
#include "commands/core/bind.h"
#include "commands/core/invocation.h"
#include "commands/core/scope.h"
#include "config/repository.h"
#include "platform/json.h"
#include "platform/system_error.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace vantrel::commands::testing {

using vantrel::testing::CommandRun;
using vantrel::testing::runCommand;
using vantrel::testing::TempDir;

// Tokens by credential key; records every read.
class FakeStore final : public vantrel::auth::CredentialStore, public vantrel::auth::CredentialLoader {
 public:
  explicit FakeStore(std::string name = "fake") : name_(std::move(name)) {}
  Status set(const std::string& key, const std::string& token) override {
    tokens[key] = token;
    return nullptr;
  }
  Result<std::string> get(const std::string& key) override {
    reads.push_back(key);
    if (failWith) return failWith;
    auto it = tokens.find(key);
    if (it == tokens.end()) return platform::notExistError("fake store");
    return it->second;
  }
  std::string toString() const override { return name_; }

  std::map<std::string, std::string> tokens;
  std::vector<std::string> reads;
  ErrorPtr failWith;

 private:
  std::string name_;
};

// A store that can only write.
class WriteOnlyStore final : public vantrel::auth::CredentialStore {
 public:
  Status set(const std::string&, const std::string&) override { return nullptr; }
  std::string toString() const override { return "write-only"; }
};

// Answers List with a scripted result and records the calls.
class FakeOrganizationLister final : public core::OrganizationLister {
 public:
  struct Call {
    std::string origin;
    std::string token;
    bool scoped;  // the context already carried an organization scope
  };
  Result<std::vector<core::Organization>> List(const Context& ctx, const std::string& origin,
                                               const std::string& token) override {
    calls.push_back({origin, token, ctx.scope() != nullptr});
    if (failWith) return failWith;
    return memberships;
  }
  std::vector<core::Organization> memberships;
  ErrorPtr failWith;
  std::vector<Call> calls;
};

// An error that carries only an exit code.
class ExitError final : public Error {
 public:
  explicit ExitError(std::optional<int> exit) : exit_(exit) {}
  std::string message() const override { return "scripted failure"; }
  std::optional<int> exitCode() const override { return exit_; }

 private:
  std::optional<int> exit_;
};
inline ErrorPtr exitError(std::optional<int> exit) { return std::make_shared<ExitError>(exit); }

inline constexpr const char* kWorkOrigin = "https://api.work.example";

// A configuration directory with a repository, two fake stores and an empty environment; and the
// run-step environment of one command built from them without a parser.
class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    auto made = vantrel::config::newRepository((dir / "config.json").string(), true);
    EXPECT_TRUE(made.ok());
    repo = *made;
    inv.Config = repo;
    inv.Store = keyring;
    inv.FileStore = fileStore;
    inv.Env = std::map<std::string, std::string>{};
  }

  // Writes config.json (mode 0600) from its parts.
  void writeConfig(const std::string& active, const std::map<std::string, std::string>& profiles,
                   const std::map<std::string, std::string>& organizations = {}) {
    json::Value doc = json::Value::object();
    doc["schema_version"] = 1;
    doc["active_profile"] = active;
    doc["profiles"] = json::Value::object();
    for (const auto& [name, origin] : profiles) doc["profiles"][name] = origin;
    if (!organizations.empty()) {
      doc["organizations"] = json::Value::object();
      for (const auto& [name, id] : organizations) doc["organizations"][name] = id;
    }
    const auto path = dir / "config.json";
    vantrel::testing::writeFile(path, json::encode(doc));
    ::chmod(path.c_str(), 0600);
  }

  // The environment of command `id` over the fixture's Invocation and `globals`; its context is
  // `context`, its configuration reads are kept until freshReads().
  core::Env env(const std::string& id) { return core::Env{id, inv, globals, context, out, err, in, *sessions}; }
  void freshReads() { sessions = std::make_unique<core::SessionOpener>(inv); }

  // Runs one command line through Execute, with --json so that errors are envelopes too.
  CommandRun run(std::vector<std::string> args) {
    args.push_back("--json");
    return runCommand(inv, std::move(args));
  }

  TempDir dir;
  std::shared_ptr<vantrel::config::Repository> repo;
  std::shared_ptr<FakeStore> keyring = std::make_shared<FakeStore>("keyring");
  std::shared_ptr<FakeStore> fileStore = std::make_shared<FakeStore>("file");
  core::Invocation inv;
  core::GlobalOptions globals;
  // With the list of the command's secrets, as the pre-run check gives a command's context.
  Context context = Context().withSecrets(std::make_shared<api::CommandSecrets>());
  io::StringWriter out;
  io::StringWriter err;
  io::StringReader in{""};
  std::unique_ptr<core::SessionOpener> sessions = std::make_unique<core::SessionOpener>(inv);
};

// The one JSON envelope a command wrote.
inline json::Value envelope(const CommandRun& r) {
  auto v = json::parse(r.out);
  EXPECT_TRUE(v.ok()) << r.out;
  return v.ok() ? *v : json::Value();
}

// Exit code, error type, code and message of a failed command's envelope.
struct WantError {
  int exit;
  const char* type;
  const char* code;
  std::string message;
};

inline void expectError(const CommandRun& r, const WantError& want) {
  EXPECT_EQ(r.exit, want.exit) << r.out;
  json::Value e = envelope(r);
  ASSERT_TRUE(e.is_object()) << r.out;
  EXPECT_EQ(e["ok"], false);
  EXPECT_EQ(e["error"]["type"], want.type) << r.out;
  EXPECT_EQ(e["error"]["code"], want.code) << r.out;
  EXPECT_EQ(e["error"]["message"], want.message) << r.out;
}

}  // namespace vantrel::commands::testing
