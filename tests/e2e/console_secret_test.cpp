// Secrets given on standard input at a console: the built binary reads one line without echo,
// does not wait for the end of input, and leaves the console as it found it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <thread>

#include "platform/pseudo_terminal.h"
#include "support/service_e2e.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// Also searched for in everything the binary prints and the terminal shows.
constexpr const char* kSecret = "Sec-Typed-4711";

class ConsoleSecretE2E : public ServiceE2E {
 protected:
  // Runs `args` with standard input on the pseudo-terminal, typing `keys` once echo is off.
  RunResult atConsole(std::vector<std::string> args, const std::string& keys) {
    RunOptions options;
    options.home = home.path().string();
    options.env = {{"VANTREL_TOKEN", token}};
    // Only standard input is the terminal; output and errors are still captured separately in the
    // result.
    options.stdinFd = pty.slave();
    options.timeoutSeconds = 10;
    // Typing needs its own thread because runVantrel returns only when the binary has ended.
    // Waiting for echo to go off matters: earlier keys would be shown by the terminal.
    std::thread person([&] {
      EXPECT_TRUE(pty.waitForEchoOff());
      pty.type(keys);
    });
    RunResult r = runVantrel(std::move(args), options);
    // The thread uses `keys` by reference, so it has to finish before this function returns.
    person.join();
    return r;
  }

  PseudoTerminal pty;
  // Must stay below `pty`: members are initialized in the order they are declared, and this
  // records the mode before any run can change it.
  const struct termios before = pty.mode();
};

TEST_F(ConsoleSecretE2E, EachSecretFromStandardInputIsOneLineTypedWithoutEcho) {
  const std::string connection =
      R"({"id":"5","name":"prod","endpoint":"https://otlp.example","headers":[{"name":"Authorization"}],)"
      R"("created":"2026-01-01T00:00:00Z","updated":"2026-01-01T00:00:00Z","usedBy":[],"externalRunners":[]})";
  // Each row is a command that takes its secret from standard input by a different option or
  // provider.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* method;
    const char* path;
    std::string answer;
    std::string sent;  // how the secret appears in the request body
  };
  // The two providers expect the token under different member names, so those rows search for name
  // and value together. The other rows look only for the value.
  const Case cases[] = {
      {"hetzner keys",
       {"provider", "hetzner", "ssh-keys", "--token-stdin"},
       "POST",
       "/rest/provider/hetzner/sshkeys",
       "[]",
       std::string(R"("hetznerAuthToken":")") + kSecret + '"'},
      {"digitalocean keys",
       {"provider", "digitalocean", "ssh-keys", "--token-stdin"},
       "POST",
       "/rest/provider/digitalocean/sshkeys",
       "[]",
       std::string(R"("providerAuthToken":")") + kSecret + '"'},
      {"cache test",
       {"cache", "test", "--server-address", "s3.example", "--bucket", "b", "--region", "r", "--access-key-id", "AK",
        "--secret-key-stdin"},
       "POST",
       "/rest/caches/test",
       R"({"success":true,"code":"OK","step":null,"message":"ok"})",
       kSecret},
      {"metrics create",
       {"metrics", "create", "--name", "prod", "--endpoint", "https://otlp.example", "--header-stdin", "Authorization"},
       "POST",
       "/rest/metrics-connections",
       connection,
       kSecret},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc.on(c.method, c.path).json(c.answer);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    // Only a line break follows the secret and the terminal stays open. A binary that read to the
    // end of input would hang until the 10 second limit.
    RunResult r = atConsole(args, std::string(kSecret) + "\n");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "\n");  // the line break the console did not show
    auto sent = svc.requests(c.method, c.path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find(c.sent), std::string::npos) << sent[0].body;
    EXPECT_EQ(r.out.find(kSecret), std::string::npos) << r.out;
    EXPECT_EQ(pty.shown().find(kSecret), std::string::npos);
    // Checked after each run, since the next one uses the same terminal and would inherit a mode
    // left changed.
    EXPECT_TRUE(sameMode(pty.mode(), before));
  }
}

// Nothing is typed here. The signal arrives while the binary waits for the secret, so it must
// restore the terminal on its way out.
TEST_F(ConsoleSecretE2E, AnInterruptWhileTheSecretIsTypedRestoresEchoAndSendsNothing) {
  RunOptions options;
  options.home = home.path().string();
  options.env = {{"VANTREL_TOKEN", token}};
  options.stdinFd = pty.slave();
  options.timeoutSeconds = 10;
  options.signal = SIGINT;
  // Ties the signal to the moment echo is off; sent earlier, it would end the run before there was
  // anything to restore.
  options.signalWhenEchoOff = true;
  RunResult r = runVantrel({"provider", "hetzner", "ssh-keys", "--token-stdin", "--json"}, options);
  // SIGINT is 2, so the expected exit is 130. Standard output stays empty, without even an error
  // envelope.
  EXPECT_EQ(r.exit, 128 + SIGINT) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

}  // namespace
}  // namespace vantrel::testing
