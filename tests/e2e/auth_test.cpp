// Logging in, checking and logging out with the real binary against the scripted service.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "support/envelope.h"
#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The selector has 22 characters and itself contains an underscore, so cutting the token at its
// first underscore would give the wrong selector. The whole token is 7 + 22 + 1 + 43 = 73
// characters.
const std::string kSelector = "AbCdEfGhIjKlMnOpQr-_09";
const std::string kPAT = "vtrlpat" + kSelector + "_" + std::string(43, 'z');

// The expiry carries a fraction of .999 on purpose: the import test expects 03:04:05Z, so the
// fraction must be cut off, not rounded up to 06.
std::string userMe(const std::string& selector = kSelector) {
  return R"({"id":7,"username":"alice","givenName":"Alice","familyName":"Liddell","credential":{)"
         R"("type":"personal_access_token","selector":")" +
         selector + R"(","scopes":["profile:read"],"expiresAt":"2030-01-02T03:04:05.999Z"}})";
}

// One user's home with the default profile aimed at the fake service and the file store.
class AuthE2E : public ::testing::Test {
 protected:
  // Home and store must be set before the first run, because run() copies `options` as they stand.
  // Later runs then find the saved address and use the file store.
  AuthE2E() {
    options.home = (home.path() / "home").string();
    options.env["VANTREL_CREDENTIAL_STORE"] = "file";
    RunResult set = run({"config", "set-api", "--profile", "default", "--url", svc.url()});
    EXPECT_EQ(set.exit, 0) << set.out;
  }

  // Works on a copy of `options`, so the input text of one run does not reach the next. The --json
  // flag goes last, after the subcommand's own arguments.
  RunResult run(std::vector<std::string> args, const std::string& stdinText = "") {
    args.push_back("--json");
    RunOptions o = options;
    o.stdinText = stdinText;
    return runVantrel(args, o);
  }

  // Valid only while options.home is set, which the constructor does.
  std::string credentialFile() const { return *options.home + "/.config/vantrel/credentials.json"; }

  FakeService svc;
  TempDir home;
  RunOptions options;
};

// Follows one token through its life: import, status, a revocation that fails, one that succeeds,
// and a status with nothing stored. Each step starts from the file the one before it left.
TEST_F(AuthE2E, ImportCheckAndRevoke) {
  // Two reads are expected, one from login and one from status. The count at the end of the test
  // proves that the last status makes no third.
  svc.on("GET", "/rest/user/me").json(userMe()).times(2);
  RunResult login = run({"auth", "login", "--profile", "default", "--token-stdin"}, kPAT + "\n");
  ASSERT_EQ(login.exit, 0) << login.out;
  EXPECT_EQ(login.err, "");
  json e = envelope(login);
  EXPECT_EQ(e["data"]["origin"], svc.url());
  EXPECT_EQ(e["data"]["credentialStore"], "file");
  EXPECT_EQ(e["data"]["identity"]["id"], "7");
  EXPECT_EQ(e["data"]["credential"]["expiresAt"], "2030-01-02T03:04:05Z");
  EXPECT_EQ(e["warnings"][0]["code"], "FILE_CREDENTIAL_STORE");
  // The full token must not appear in the output, although the selector, which is part of it, may.
  EXPECT_EQ(login.out.find(kPAT), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(credentialFile().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  RunResult status = run({"auth", "status"});
  ASSERT_EQ(status.exit, 0) << status.out;
  EXPECT_EQ(envelope(status)["data"]["credential"]["source"], "file");
  EXPECT_EQ(envelope(status)["data"]["credential"]["selector"], kSelector);
  // The token was checked at login and read back from the file for status, so both requests must
  // carry it unchanged.
  for (const auto& r : svc.requests("GET", "/rest/user/me")) EXPECT_EQ(r.header("Authorization"), "Bearer " + kPAT);

  // An unconfirmed revocation keeps the token; a confirmed one removes it.
  svc.on("DELETE", "/rest/user/personal-access-tokens/" + kSelector).status(404);
  // Even a 404, which might mean the token is already gone, counts as unconfirmed, so the stored
  // copy has to stay for another try.
  RunResult kept = run({"auth", "logout", "--revoke"});
  EXPECT_EQ(kept.exit, 11) << kept.out;
  EXPECT_EQ(envelope(kept)["error"]["code"], "REVOCATION_UNCONFIRMED");
  EXPECT_NE(readFile(credentialFile()).find(kPAT), std::string::npos);

  svc.on("DELETE", "/rest/user/personal-access-tokens/" + kSelector).status(204);
  RunResult out = run({"auth", "logout", "--revoke"});
  ASSERT_EQ(out.exit, 0) << out.out;
  // Compares the whole object, so an additional member in data would fail the test too.
  EXPECT_EQ(envelope(out)["data"], json::parse(R"({"origin":")" + svc.url() + R"(","profile":"default"})"));
  EXPECT_EQ(readFile(credentialFile()).find(kPAT), std::string::npos);

  // With no stored token, status fails with exit 3 before it contacts the service.
  RunResult gone = run({"auth", "status"});
  EXPECT_EQ(gone.exit, 3);
  EXPECT_EQ(svc.requests("GET", "/rest/user/me").size(), 2u);
}

TEST_F(AuthE2E, RejectedTokenIsNotStored) {
  svc.on("GET", "/rest/user/me").status(401).json(R"({"detail":"bad token"})");
  RunResult r = run({"auth", "login", "--profile", "default", "--token-stdin"}, "tok\n");
  EXPECT_EQ(r.exit, 3);
  EXPECT_EQ(envelope(r)["error"]["message"], "authentication failed");
  // access() returns 0 when the file exists. A rejected login must not even create the file, so
  // storing has to come after the check.
  EXPECT_NE(::access(credentialFile().c_str(), F_OK), 0);
}

// Standard input is plain text here, not a terminal. The "alice" line must not be taken as an
// answer to a prompt, and each command has to stop before it sends a request.
TEST_F(AuthE2E, WithoutAConsoleNothingIsAsked) {
  RunResult login = run({"auth", "login", "--profile", "default"}, "alice\n");
  EXPECT_EQ(login.exit, 2);
  EXPECT_EQ(envelope(login)["error"]["message"], "username prompt failed");
  EXPECT_EQ(login.err, "");
  // With --agent the refusal has its own message, different from the failed prompt above.
  RunResult agent = run({"--agent", "auth", "login", "--profile", "default"});
  EXPECT_EQ(envelope(agent)["error"]["message"], "interactive login is unavailable in non-interactive mode");
  RunResult setup = run({"setup"}, "alice\n");
  EXPECT_EQ(setup.exit, 2);
  EXPECT_EQ(envelope(setup)["error"]["message"], "setup requires an interactive terminal");
  // This also covers the constructor's set-api call, which must not contact the service either.
  EXPECT_TRUE(svc.requests().empty());
}

// The binary with standard input and standard error on a pseudo-terminal and standard output on
// a pipe; `person` answers at the terminal.
class Console {
 public:
  // Keeps the descriptor without owning it: runAtConsole closes it after the last call to shown().
  // There is no lock, so one thread at a time may use a Console.
  explicit Console(int master) : master_(master) {}
  // Waits until the terminal has shown `text` and echo is off; false after a few seconds.
  bool waitForHiddenPrompt(const std::string& text) {
    // The steady clock keeps the 10 second limit right even if the system time changes. Each round
    // first collects new output, then tests it.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      drain();
      struct termios mode {};
      // Both conditions are needed. A prompt can appear a moment before echo is switched off, and
      // keys typed in that gap would show on the terminal and break the check that secrets stay
      // hidden.
      if (shown_.find(text) != std::string::npos && tcgetattr(master_, &mode) == 0 && !(mode.c_lflag & ECHO)) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // For prompts whose answer may be visible. It searches everything shown so far, so text that has
  // already appeared matches at once; waiting for a second copy of the same prompt would not work.
  bool waitFor(const std::string& text) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      drain();
      if (shown_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // A short write counts as a failure. The ASSERT leaves only this method, so the person's script
  // carries on after it.
  void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  const std::string& shown() {
    drain();
    return shown_;
  }

 private:
  // Polls with a zero timeout, so it takes what is there and never waits. A closed terminal ends
  // the loop, either through a read of zero or less or because POLLIN is no longer set.
  void drain() {
    char buf[4096];
    struct pollfd p = {master_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      shown_.append(buf, static_cast<std::size_t>(n));
    }
  }
  int master_;
  std::string shown_;
};

RunResult runAtConsole(const std::vector<std::string>& args, const RunOptions& options,
                       const std::function<void(Console&)>& person, std::string* shown) {
  int outPipe[2];
  if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    std::vector<std::string> argvStore = {VANTREL_BINARY};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // The pointers refer into argvStore, so they are taken only once it is complete; adding a
    // string later could move the others. execve needs the null pointer at the end.
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is built from nothing, so no token or setting of the person running the
    // tests leaks in. Test values from options.env are added to it.
    std::vector<std::string> envStore = {"PATH=/usr/bin:/bin", "HOME=" + *options.home,
                                         "XDG_CONFIG_HOME=" + *options.home + "/.config", "LANG=C.UTF-8"};
    for (const auto& [k, v] : options.env) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(VANTREL_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  Console console(master);
  // Answers on a second thread because this one must keep emptying the pipe. If one thread did
  // both, waiting for a prompt could leave the binary stuck on a full pipe.
  std::thread answering([&] { person(console); });
  RunResult result;
  char buf[4096];
  // read() returns 0 only when every write end is closed, which is why the parent closed its own
  // copy above. With it open, the loop would not end after the child exits.
  ssize_t n;
  while ((n = ::read(outPipe[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
  // The join has to come before shown() is called below, as both threads would otherwise use the
  // console at once.
  answering.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  *shown = console.shown();
  ::close(outPipe[0]);
  ::close(master);
  // Follows the shell's convention: a child killed by signal 2 gives 130. A failed execve shows up
  // as 127.
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Covers the whole exchange: password for a session token, MFA, creation of a personal access
// token, a check of that token and logout of the session. The answer mfaEnabled:true is what makes
// the third prompt appear.
TEST_F(AuthE2E, InteractiveLoginAtAConsole) {
  svc.on("POST", "/rest/auth/token").json(R"({"token":"jwt-1","mfaEnabled":true})");
  svc.on("POST", "/rest/auth/mfa").json(R"({"status":"ok"})");
  svc.on("POST", "/rest/user/personal-access-tokens")
      .json(R"({"token":")" + kPAT + R"(","selector":")" + kSelector + R"("})");
  svc.on("GET", "/rest/user/me").json(userMe());
  svc.on("POST", "/rest/auth/logout").json(R"({"status":"ok"})");

  // Taken before the binary starts, so the expiry it computes can be bounded from both sides.
  const auto started = std::chrono::system_clock::now();
  std::string shown;
  RunResult r = runAtConsole(
      {"auth", "login", "--profile", "default", "--scope", "runners:write", "--json"}, options,
      [](Console& c) {
        // The username may be echoed, so the text is enough; the password and the MFA code must
        // wait for echo to be off.
        EXPECT_TRUE(c.waitFor("Username: "));
        c.type("alice\n");
        EXPECT_TRUE(c.waitForHiddenPrompt("Password: "));
        c.type("s3cret pass\n");
        EXPECT_TRUE(c.waitForHiddenPrompt("MFA code: "));
        c.type("654321\n");
      },
      &shown);
  ASSERT_EQ(r.exit, 0) << r.out << shown;
  json e = envelope(r);
  EXPECT_EQ(e["command"], "auth.login");
  EXPECT_EQ(e["data"]["credential"]["selector"], kSelector);
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("654321"), std::string::npos) << shown;
  // Prompts belong on the terminal. One on standard output would spoil the JSON.
  EXPECT_EQ(r.out.find("Username"), std::string::npos);

  auto token = svc.requests("POST", "/rest/auth/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_FALSE(token[0].hasHeader("Authorization"));
  EXPECT_EQ(json::parse(token[0].body), json::parse(R"({"username":"alice","password":"s3cret pass"})"));
  EXPECT_EQ(json::parse(svc.requests("POST", "/rest/auth/mfa")[0].body)["code"], "654321");
  auto pat = svc.requests("POST", "/rest/user/personal-access-tokens");
  ASSERT_EQ(pat.size(), 1u);
  json body = json::parse(pat[0].body);
  EXPECT_EQ(body["name"], "vantrel-cli");
  // The scope given with --scope is added after six default ones and does not replace them. Array
  // comparison also fixes the order.
  EXPECT_EQ(body["scopes"], json::parse(R"(["profile:read","runners:read","schedules:read","products:read",)"
                                        R"("providers:ssh-keys:read","subscriptions:read","runners:write"])"));
  // strptime stops after the seconds, so what follows them is ignored. timegm reads the fields as
  // UTC; mktime would shift them by the local time zone.
  std::tm tm{};
  ASSERT_NE(::strptime(body["expiresAt"].get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr);
  const auto expiry = std::chrono::system_clock::from_time_t(::timegm(&tm));
  // 720 hours are 30 days. The 5 seconds below allow for the dropped fraction of a second, the 60
  // above for the time the run takes.
  EXPECT_GT(expiry, started + std::chrono::hours(720) - 5s);
  EXPECT_LT(expiry, started + std::chrono::hours(720) + 60s);
  // These three requests use the session token, while the check of the user uses the new personal
  // token, which is the one stored.
  for (const char* path : {"/rest/auth/mfa", "/rest/user/personal-access-tokens", "/rest/auth/logout"}) {
    EXPECT_EQ(svc.requests("POST", path)[0].header("Authorization"), "Bearer jwt-1") << path;
  }
  EXPECT_EQ(svc.requests("GET", "/rest/user/me")[0].header("Authorization"), "Bearer " + kPAT);
  EXPECT_NE(readFile(credentialFile()).find(kPAT), std::string::npos);
}

TEST_F(AuthE2E, ASignInThatOutlastsTheTimeoutIsATimeOutNotAnUnknownOutcome) {
  // The answer takes 5 seconds against a limit of 1, so the binary has to give up first.
  svc.on("POST", "/rest/auth/token").delay(5s).json(R"({"token":"jwt-1","mfaEnabled":false})");
  std::string shown;
  RunResult r = runAtConsole(
      {"--timeout", "1s", "auth", "login", "--profile", "default", "--json"}, options,
      [](Console& c) {
        EXPECT_TRUE(c.waitFor("Username: "));
        c.type("alice\n");
        EXPECT_TRUE(c.waitForHiddenPrompt("Password: "));
        c.type("s3cret\n");
      },
      &shown);
  // Exit 9 is the timeout; an unknown outcome would be exit 10, as in the autoscaling tests. A
  // sign-in that got no answer is not reported as a change that may have happened.
  EXPECT_EQ(r.exit, 9) << r.out << shown;
  json e = envelope(r)["error"];
  EXPECT_EQ(e["type"], "timeout");
  EXPECT_EQ(e["code"], "TIMEOUT");
  // One request means that the timeout caused no retry.
  EXPECT_EQ(svc.requests("POST", "/rest/auth/token").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(credentialFile()));
}

}  // namespace
}  // namespace vantrel::testing
