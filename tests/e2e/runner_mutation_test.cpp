// The runner changes as a user meets them: the built binary against a scripted service that
// counts what it received, a token in the environment, no console.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include "platform/pseudo_terminal.h"
#include "support/envelope.h"
#include "support/runner_sample.h"
#include "support/service_e2e.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;
using vantrel::testing::PseudoTerminal;
using vantrel::testing::sameMode;

// Adds a distinctive token to the shared service fixture. The tests script svc, run the binary,
// then check three things together: the exit code, the output, and what svc received. The last one
// matters most here, because a change sent twice or without consent costs the user money or a
// runner.
class RunnerMutationE2E : public ServiceE2E {
 protected:
  // The failure test searches the output for this text, so it must be one that ordinary output
  // does not contain; a short "tok" would already match the word "token".
  RunnerMutationE2E() { token = "tok-0123456789"; }
};

TEST_F(RunnerMutationE2E, PauseInEveryOutputMode) {
  svc.on("POST", "/rest/runner/9/pause").json(R"({"runnerId":"9","state":"PAUSING","warning":"jobs finish first"})");
  auto r = vantrel({"runner", "pause", "--id", "9", "--yes", "--force", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json e = envelope(r);
  // Comparing the whole object also fails on an extra field. The service's warning text must
  // therefore leave data and appear under warnings, as the next check shows.
  EXPECT_EQ(e["data"], json({{"origin", svc.url()},
                             {"paid_resource_effect", "delete"},
                             {"profile", "default"},
                             {"runnerId", "9"},
                             {"state", "PAUSING"}}));
  EXPECT_EQ(e["warnings"], json::parse(R"([{"code":"RUNNER_WARNING","message":"jobs finish first"}])"));
  ASSERT_EQ(svc.requests().size(), 1u);
  // --force travels as a query parameter. The run without it must send an empty query, which the
  // jsonl part checks.
  EXPECT_EQ(svc.requests()[0].query, "force=true");
  EXPECT_FALSE(svc.requests()[0].hasHeader("Content-Type"));

  svc.on("POST", "/rest/runner/9/pause").json(R"({"runnerId":"9","state":"PAUSING"})");
  auto jsonl = vantrel({"runner", "pause", "--id", "9", "--yes", "--output", "jsonl"});
  ASSERT_EQ(jsonl.exit, 0) << jsonl.out;
  EXPECT_NE(jsonl.out.find(R"("runnerId":"9")"), std::string::npos) << jsonl.out;
  // requests() keeps growing during the test, so back() is the request of the latest run and the
  // final count of 3 covers the three runs.
  EXPECT_EQ(svc.requests().back().query, "");

  svc.on("POST", "/rest/runner/9/pause").json(R"({"runnerId":"9","state":"PAUSING"})");
  auto human = vantrel({"runner", "pause", "--id", "9", "--yes"});
  ASSERT_EQ(human.exit, 0) << human.out;
  EXPECT_EQ(human.out.rfind("runner.pause\n", 0), 0u) << human.out;
  EXPECT_NE(human.out.find("PAUSING"), std::string::npos) << human.out;
  EXPECT_EQ(svc.requests().size(), 3u);
}

TEST_F(RunnerMutationE2E, DuplicateSendsAGeneratedKeyOnceAndWaitsForTheCopy) {
  // The answer names the copy, 10. --wait has to poll that id and not the source runner 9, which
  // has no GET answer.
  svc.on("POST", "/rest/runner/9/duplicate").json(R"({"runnerId":"10","name":"copy","state":"CREATING"})");
  svc.on("GET", "/rest/runner/10").json(runnerSample("10", "copy"));
  auto r = vantrel({"runner", "duplicate", "--id", "9", "--yes", "--wait", "--interval", "100ms", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json d = envelope(r)["data"];
  const auto sent = svc.requests("POST", "/rest/runner/9/duplicate");
  ASSERT_EQ(sent.size(), 1u);
  // A missing header becomes an empty string and fails the length check below instead of ending
  // the test with an exception.
  const std::string key = sent[0].header("Idempotency-Key").value_or("");
  EXPECT_EQ(key.size(), 32u);
  // The user gave no key, so the output must show the generated one exactly as it was sent; it is
  // what ties the request to its outcome later.
  EXPECT_EQ(d["idempotencyKey"], key);
  EXPECT_EQ(d["runnerId"], "10");
  EXPECT_EQ(d["runner"]["runnerId"], "10");
  EXPECT_EQ(d["paid_resource_effect"], "create");
}

TEST_F(RunnerMutationE2E, RefusalsSendNothing) {
  // The service has no stub: any request would fail the test.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case breaks one rule of confirmation or key format. The first lacks both --yes and
  // --confirm and gets the --yes message, so --yes is checked first; the second adds --yes and
  // reaches the --confirm check.
  const Case cases[] = {
      {{"runner", "delete", "--id", "9", "--json"}, "--yes is required in non-interactive mode or without a terminal"},
      {{"runner", "delete", "--id", "9", "--yes", "--json"}, "--confirm must exactly match --id"},
      {{"runner", "resume", "--id", "9", "--agent"}, "--yes is required to confirm this paid resource operation"},
      {{"runner", "duplicate", "--id", "9", "--yes", "--idempotency-key", "a/b/c/d/e/f/g/h/i", "--json"},
       "idempotency key is invalid"},
  };
  for (const Case& c : cases) {
    // The cases share one loop body, so the trace tells which of them failed.
    SCOPED_TRACE(c.message);
    auto r = vantrel(c.args);
    EXPECT_EQ(r.exit, 2) << r.out;
    EXPECT_EQ(envelope(r)["error"]["message"], c.message);
    // In JSON output the refusal belongs on stdout, in the envelope, and stderr stays empty.
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(RunnerMutationE2E, AnInterruptWhileAQuestionWaitsSendsNothingAndLeavesTheConsoleAsItWas) {
  PseudoTerminal pty;  // the service has no stub: any request would fail the test
  // Taken before the run, so that the last check can compare the terminal's settings with those
  // the binary left behind.
  const struct termios before = pty.mode();
  RunOptions options;
  options.home = home.path().string();
  options.env = {{"VANTREL_TOKEN", token}};
  // A terminal as stdin, and no --yes, make the binary ask. The signal is sent 200 ms into the
  // run, while the question is waiting for its answer.
  options.stdinFd = pty.slave();
  options.signal = SIGINT;
  options.signalAfterMs = 200;
  auto r = runVantrel({"runner", "delete", "--id", "9"}, options);
  // The usual shell code for a process ended by a signal: SIGINT is 2, so the exit code is 130.
  EXPECT_EQ(r.exit, 128 + SIGINT) << r.out << r.err;
  // The question goes to stderr, so stdout holds nothing that a script could take for a result.
  EXPECT_EQ(r.err, "Continue? [y/N] ");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_TRUE(sameMode(pty.mode(), before));
}

TEST_F(RunnerMutationE2E, AServerFailureIsAnUnknownOutcomeNeverARetry) {
  // After a 503 nobody can tell whether the copy was made. The command must say so and return the
  // key, and the request count of 1 shows that it did not try again, which could create a second
  // paid runner.
  svc.on("POST", "/rest/runner/9/duplicate").status(503).json(R"({"code":"SOMETHING","detail":"tok-0123456789"})");
  auto r =
      vantrel({"runner", "duplicate", "--id", "9", "--yes", "--idempotency-key", "given-key-0123456789", "--json"});
  EXPECT_EQ(r.exit, 10) << r.out;
  json e = envelope(r)["error"];
  EXPECT_EQ(e["type"], "unknown_outcome");
  EXPECT_EQ(e["details"], json({{"idempotencyKey", "given-key-0123456789"},
                                {"retryGuidance", "do not retry blindly; reconcile the mutation outcome first"}}));
  EXPECT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ((r.out + r.err).find("tok-0123456789"), std::string::npos);

  // A 409 with this provider code is a known failure, not an unknown outcome: exit 8 and a message
  // of its own. The provider's detail is shown with the token masked.
  svc.on("DELETE", "/rest/runner/9")
      .status(409)
      .json(R"({"code":"PROVIDER_IP_DELETION_PENDING","provider":"hetzner",)"
            R"("detail":"IP held by tok-0123456789"})");
  auto pending = vantrel({"runner", "delete", "--id", "9", "--yes", "--confirm", "9", "--output", "human"});
  EXPECT_EQ(pending.exit, 8);
  EXPECT_NE(pending.out.find("Hetzner has not released the runner's public IP yet"), std::string::npos) << pending.out;
  EXPECT_NE(pending.out.find("[redacted]"), std::string::npos) << pending.out;
  EXPECT_EQ((pending.out + pending.err).find("tok-0123456789"), std::string::npos);
}

TEST_F(RunnerMutationE2E, AnAcceptedChangeWithAnUnreadableAnswerIsNoSuccess) {
  // The service accepted the change but the answer lacks the state. Reporting success would be a
  // guess, so the command fails with 13 and keeps the runner id in the details for a later look.
  svc.on("POST", "/rest/runner/9/resume").json(R"({"runnerId":"9"})");  // no state
  auto r = vantrel({"runner", "resume", "--id", "9", "--yes", "--json"});
  EXPECT_EQ(r.exit, 13) << r.out;
  json e = envelope(r)["error"];
  EXPECT_EQ(e["message"], "runner mutation response is incompatible");
  EXPECT_EQ(e["details"], json({{"runnerId", "9"}}));
}

}  // namespace
}  // namespace vantrel::testing
