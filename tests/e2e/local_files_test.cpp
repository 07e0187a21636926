// The program's own files (config.json, credentials.json) as a user meets them: the built binary,
// a private home and a scripted service on a loopback port.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kPAT = "vtrlpat" + std::string("AbCdEfGhIjKlMnOpQr-_09") + "_" + std::string(43, 'q');
const char* kUserMe = R"({"id":3,"username":"kim","givenName":"Kim","familyName":"Ode","credential":{)"
                      R"("type":"personal_access_token","selector":"AbCdEfGhIjKlMnOpQr-_09",)"
                      R"("scopes":["runners:read"],"expiresAt":"2031-05-06T07:08:09Z"}})";

class LocalFilesE2E : public ::testing::Test {
 protected:
  LocalFilesE2E() {
    options.home = home.path().string();
    options.env["VANTREL_CREDENTIAL_STORE"] = "file";
  }

  RunResult run(std::vector<std::string> args, const std::string& stdinText = "") {
    args.push_back("--json");
    RunOptions o = options;
    o.stdinText = stdinText;
    return runVantrel(args, o);
  }
  static json envelope(const RunResult& r) {
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected: " << r.out << r.err;
    return r.out.empty() ? json() : json::parse(r.out);
  }
  static void expectError(const RunResult& r, int exit, const std::string& code, const std::string& message) {
    EXPECT_EQ(r.exit, exit) << r.out;
    json e = envelope(r);
    EXPECT_EQ(e["error"]["code"], code);
    EXPECT_EQ(e["error"]["message"], message);
  }

  fs::path configDir() const { return home.path() / ".config" / "vantrel"; }
  fs::path configFile() const { return configDir() / "config.json"; }
  fs::path credentialFile() const { return configDir() / "credentials.json"; }

  void setAPI(const std::string& profile, const std::string& url) {
    RunResult r = run({"config", "set-api", "--profile", profile, "--url", url});
    ASSERT_EQ(r.exit, 0) << r.out;
  }

  FakeService svc;
  TempDir home;
  RunOptions options;
};

TEST_F(LocalFilesE2E, AConfigSaveThatWouldOutgrowTheFileIsRefusedAndLocksNobodyOut) {
  setAPI("default", svc.url());
  const std::string before = readFile(configFile());
  RunResult big =
      run({"config", "set-api", "--profile", "big", "--url", "https://" + std::string(70000, 'a') + ".example"});
  expectError(big, 12, "CONFIG", "config file would exceed 65536 bytes");
  EXPECT_EQ(readFile(configFile()), before);

  RunResult listed = run({"config", "profiles"});
  ASSERT_EQ(listed.exit, 0) << listed.out;
  EXPECT_EQ(envelope(listed)["data"]["profiles"].size(), 1u);
  setAPI("other", "https://other.example");

  RunResult badPort = run({"config", "set-api", "--profile", "port", "--url", "http://127.0.0.1:99999"});
  expectError(badPort, 12, "CONFIG", "origin is invalid");
}

TEST_F(LocalFilesE2E, ALoginThatWouldOutgrowTheCredentialFileIsRefused) {
  setAPI("default", svc.url());
  fs::create_directories(configDir());
  const std::string wrapper = R"({"schema_version":1,"credentials":{"https://old.example|default":""}})";
  const std::string full = R"({"schema_version":1,"credentials":{"https://old.example|default":")" +
                           std::string(1048576 - wrapper.size() - 1, 't') + "\"}}\n";
  writeFile(credentialFile(), full);
  ::chmod(credentialFile().c_str(), 0600);

  svc.on("GET", "/rest/user/me").json(kUserMe);
  RunResult login = run({"auth", "login", "--profile", "default", "--token-stdin"}, kPAT + "\n");
  expectError(login, 12, "CREDENTIAL_FILE_TOO_LARGE",
              "credential file would exceed 1048576 bytes; log out of profiles you no longer use to make room");
  EXPECT_EQ(envelope(login)["error"]["type"], "store");
  EXPECT_EQ(readFile(credentialFile()), full);
}

// What a login killed between writing its temporary file and renaming it leaves behind.
void leaveKilledLoginTemp(const fs::path& dir, const std::string& token) {
  writeFile(dir / ".credentials-00c0ffee00c0ffee.tmp",
            R"({"schema_version":1,"credentials":{"https://x.example|default":")" + token + "\"}}\n");
  ::chmod((dir / ".credentials-00c0ffee00c0ffee.tmp").c_str(), 0600);
}

// Every file of the directory that holds `text`.
std::vector<std::string> filesHolding(const fs::path& dir, const std::string& text) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos) {
      names.push_back(entry.path().filename());
    }
  }
  return names;
}

TEST_F(LocalFilesE2E, LogoutLeavesNoTokenOnDisk) {
  setAPI("default", svc.url());
  svc.on("GET", "/rest/user/me").json(kUserMe);
  ASSERT_EQ(run({"auth", "login", "--profile", "default", "--token-stdin"}, kPAT + "\n").exit, 0);
  leaveKilledLoginTemp(configDir(), kPAT);

  RunResult out = run({"auth", "logout"});
  ASSERT_EQ(out.exit, 0) << out.out;
  EXPECT_EQ(filesHolding(configDir(), kPAT), std::vector<std::string>());
  // Logging out again, with nothing stored, still clears what a killed login left.
  leaveKilledLoginTemp(configDir(), kPAT);
  ASSERT_EQ(run({"auth", "logout"}).exit, 0);
  EXPECT_EQ(filesHolding(configDir(), kPAT), std::vector<std::string>());
}

TEST_F(LocalFilesE2E, ACredentialFileWithASecondLinkIsRefused) {
  setAPI("default", svc.url());
  svc.on("GET", "/rest/user/me").json(kUserMe);
  ASSERT_EQ(run({"auth", "login", "--profile", "default", "--token-stdin"}, kPAT + "\n").exit, 0);
  const fs::path copy = home.path() / "copy.json";
  fs::create_hard_link(credentialFile(), copy);

  RunResult out = run({"auth", "logout"});
  expectError(out, 12, "CREDENTIAL_STORE",
              "file credential store is unusable; its directory must be writable and private and the file a regular "
              "0600 file");
  EXPECT_NE(readFile(credentialFile()).find(kPAT), std::string::npos) << "nothing was changed";
  RunResult status = run({"auth", "status"});
  EXPECT_EQ(status.exit, 12) << status.out;
}

TEST_F(LocalFilesE2E, AHandEditedOriginWithUserInformationIsInvalidAndNeverShown) {
  setAPI("default", svc.url());
  const std::string withPassword = "http://ops:s3cretpw@127.0.0.1:" + std::to_string(svc.port());
  writeFile(configFile(),
            R"({"schema_version":1,"active_profile":"default","profiles":{"default":")" + withPassword + "\"}}\n");
  ::chmod(configFile().c_str(), 0600);
  options.env["VANTREL_TOKEN"] = "tok";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"runner", "list"}, {"config", "profiles"}, {"config", "show"}, {"auth", "status"}}) {
    for (const char* mode : {"json", "human", "jsonl"}) {
      std::vector<std::string> command = args;
      command.insert(command.end(), {"--output", mode});
      SCOPED_TRACE(command[0] + " " + command[1] + " " + mode);
      RunResult r = runVantrel(command, options);
      EXPECT_EQ(r.exit, 12) << r.out;
      EXPECT_NE((r.out + r.err).find("config file is invalid"), std::string::npos) << r.out;
      EXPECT_EQ((r.out + r.err).find("s3cretpw"), std::string::npos) << r.out;
    }
  }
  EXPECT_TRUE(svc.requests().empty());
}

// A hand-written origin is kept as written; --api-url matches it in normal form, and the requests
// go to the origin it names.
TEST_F(LocalFilesE2E, ApiURLMatchesAHandWrittenOriginInNormalForm) {
  const std::string apiURL = svc.url();
  setAPI("default", apiURL);
  const std::string hostPort = apiURL.substr(std::string("http://").size());
  options.env["VANTREL_TOKEN"] = "tok";
  std::size_t listed = 0;
  for (const std::string& written : {apiURL + "/", "HTTP://" + hostPort + "/v1/"}) {
    SCOPED_TRACE(written);
    writeFile(configFile(), R"({"schema_version":1,"profiles":{"default":")" + written + "\"}}\n");
    ::chmod(configFile().c_str(), 0600);
    svc.on("GET", "/rest/runner").json("[]");
    svc.on("GET", "/rest/external-runner").json("[]");
    RunResult r = run({"--api-url", apiURL, "runner", "list"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(svc.requests("GET", "/rest/runner").size(), ++listed);
    expectError(run({"--api-url", "http://127.0.0.1:1", "runner", "list"}), 2, "USAGE",
                "--api-url must match the selected profile's configured origin");
  }
}

TEST_F(LocalFilesE2E, AHandEditedOriginWithAPortAbove65535IsInvalid) {
  setAPI("default", svc.url());
  options.env["VANTREL_TOKEN"] = "tok";
  for (const char* origin : {"http://127.0.0.1:65536", "https://ops.example:99999/", "http://[::1]:70000"}) {
    SCOPED_TRACE(origin);
    writeFile(configFile(), std::string(R"({"schema_version":1,"profiles":{"default":")") + origin + "\"}}\n");
    ::chmod(configFile().c_str(), 0600);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"runner", "list"}, {"config", "show"}}) {
      expectError(run(args), 12, "CONFIG", "config file is invalid");
    }
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(LocalFilesE2E, ParallelProfileChangesAllReachTheFile) {
  setAPI("base", "https://base.example");
  constexpr int kProfiles = 40;
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < kProfiles; ++i) {
    commands.push_back({"config", "set-api", "--profile", "q" + std::to_string(i), "--url",
                        "https://q" + std::to_string(i) + ".example"});
  }
  for (int i = 0; i < 5; ++i) {
    commands.push_back({"auth", "use", "base"});
    commands.push_back({"org", "use", "--clear", "--profile", "base"});
  }
  std::vector<RunResult> results(commands.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = run(commands[i]); });
  }
  for (auto& t : threads) t.join();

  RunResult listed = run({"config", "profiles"});
  ASSERT_EQ(listed.exit, 0) << listed.out;
  std::set<std::string> names;
  std::string active;
  const json profiles = envelope(listed)["data"]["profiles"];
  for (const auto& p : profiles) {
    names.insert(p["name"].get<std::string>());
    if (p["active"] == true) active = p["name"];
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i][0] + " " + commands[i][1] + " " + commands[i][2]);
    EXPECT_EQ(results[i].exit, 0) << results[i].out;
    if (results[i].exit == 0 && commands[i][1] == "set-api") {
      SCOPED_TRACE(commands[i][3]);
      EXPECT_EQ(names.count(commands[i][3]), 1u) << "reported success, but the change is lost";
    }
  }
  EXPECT_EQ(names.size(), kProfiles + 2u);  // with "base" and "default"
  EXPECT_EQ(active, "base");
}

}  // namespace
}  // namespace vantrel::testing
