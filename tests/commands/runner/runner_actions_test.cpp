// runner pause, resume, duplicate, delete and forget against scripted adapters: the refusals
// before anything is sent, the one call, the completion with and without --wait, the errors.
#include "commands/runner/runner_actions.h"

#include <gtest/gtest.h>

#include "commands/core/mutation_errors.h"
#include "commands/core/parse_fixture.h"
#include "commands/runner/http_runner.h"
#include "runner_command_fixture.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::AdapterCall;
using testing::expectError;
using testing::Script;

// One scripted adapter for the five changes; records each call with its extra argument.
class FakeRunnerChanges final : public RunnerPauser,
                                public RunnerResumer,
                                public RunnerDuplicator,
                                public RunnerDeleter,
                                public RunnerForgetter {
 public:
  // The flag becomes the text "force" or an empty string, so one record layout serves all five
  // actions and a test compares extra the same way for each.
  Result<RunnerMutationResult> Pause(const Context& ctx, const std::string& origin, const std::string& token,
                                     const std::string& id, bool force) override {
    return record("pause", ctx, origin, token, id, force ? "force" : "");
  }
  Result<RunnerMutationResult> Resume(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& id) override {
    return record("resume", ctx, origin, token, id, "");
  }
  // The idempotency key goes into extra because the command may have made it up itself; a test can
  // then read it back and compare it with the key in the output.
  Result<RunnerMutationResult> Duplicate(const Context& ctx, const std::string& origin, const std::string& token,
                                         const std::string& id, const std::string& key) override {
    return record("duplicate", ctx, origin, token, id, key);
  }
  Result<RunnerMutationResult> Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& id) override {
    return record("delete", ctx, origin, token, id, "");
  }
  Result<RunnerMutationResult> Forget(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& id) override {
    return record("forget", ctx, origin, token, id, "");
  }

  // What one action handed over. The fields that the read fakes also record sit in call; extra
  // holds what only pause and duplicate add, and stays empty for the other three.
  struct Call {
    std::string what;
    AdapterCall call;
    std::string extra;  // "force" or the idempotency key
  };
  // Grows over the whole test, across several runs. A test that looks at calls[0] in a loop has to
  // clear it first.
  std::vector<Call> calls;
  Script<RunnerMutationResult> script;

 private:
  // All five overrides end here, so they share one call list and one queue of answers: the next
  // scripted result goes to whichever action is called next. The call is stored before the answer
  // is taken, so an action that fails still counts as sent.
  Result<RunnerMutationResult> record(const char* what, const Context& ctx, const std::string& origin,
                                      const std::string& token, const std::string& id, std::string extra) {
    calls.push_back({what, testing::callOf(ctx, origin, token, id), std::move(extra)});
    return script.next();
  }
};

// Builds the error a change adapter would return. Its message is the same fixed text whatever the
// failure, so any specific wording a test expects in the output has to come from the command's own
// mapping of exit, typ and details.
ErrorPtr mutationFailure(int exit, core::ServiceDetails details = {}, std::string typ = "") {
  return std::make_shared<core::ServiceError>(std::string(core::kRunnerMutationErrorKind), std::move(typ), "",
                                              "runner mutation failed", exit, std::move(details));
}

class RunnerActionsTest : public testing::RunnerCommandFixture {
 protected:
  // One object fills all five slots, so a command that reached the wrong adapter would show up
  // under another name in the same list. The members declared below are already initialised when
  // this body runs, which is why changes can be handed out here.
  RunnerActionsTest() {
    inv.RunnerPauser = changes;
    inv.RunnerResumer = changes;
    inv.RunnerDuplicator = changes;
    inv.RunnerDeleter = changes;
    inv.RunnerForgetter = changes;
    // A fake clock: time stands still until the command sleeps, and then moves by exactly the
    // pause asked for. A ten-minute wait thus ends at once, and the time-out arithmetic can be
    // checked to the second through sleeps.
    inv.Now = [this] { return now; };
    inv.Sleep = [this](nanoseconds d) {
      sleeps.push_back(d);
      // The system clock may tick in units coarser than nanoseconds, and such a narrowing
      // conversion has to be written out to compile.
      now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    };
  }
  // Uses EXPECT and not ASSERT, since the fatal form returns without a value and cannot stand in a
  // function that has one. After a failed run the caller therefore goes on with whatever data the
  // envelope holds.
  json::Value data(const testing::CommandRun& r) {
    EXPECT_EQ(r.exit, 0) << r.out;
    return testing::envelope(r)["data"];
  }

  std::shared_ptr<FakeRunnerChanges> changes = std::make_shared<FakeRunnerChanges>();
  std::chrono::system_clock::time_point now{};
  std::vector<nanoseconds> sleeps;
};

TEST(RunnerActionParseTest, TheIdMustBeCanonical) {
  // One sample for each way to miss the form: a leading zero, zero itself, a sign, a trailing
  // letter and no text. "09" is refused although it would read as the number 9.
  for (const char* id : {"09", "0", "-1", "9x", ""}) {
    SCOPED_TRACE(id);
    // These three share parseRunnerAction, so the command name in the usage error has to follow
    // the words given. Delete has a parser of its own and is checked separately below.
    for (const char* command : {"pause", "resume", "duplicate"}) {
      testing::expectUsage(testing::parseLine(parseRunnerAction, {"runner", command, "--id", id}).error(),
                           std::string("runner.") + command, "a positive canonical --id is required");
    }
    // There is no --confirm here either, yet the message expected is the one about the id.
    testing::expectUsage(testing::parseLine(parseRunnerDelete, {"runner", "delete", "--id", id, "--yes"}).error(),
                         "runner.delete", "a positive canonical --id is required");
  }
  // An interval as long as the timeout is the upper edge that still parses: one minute for both.
  auto pause = testing::parseLine(
      parseRunnerAction, {"runner", "pause", "--id", "9", "--force", "--wait", "--timeout", "1m", "--interval", "1m"});
  ASSERT_TRUE(pause.ok());
  EXPECT_TRUE(pause->force);
  EXPECT_TRUE(pause->wait.wait);
  EXPECT_EQ(pause->wait.timeout, 1min);
  EXPECT_EQ(pause->wait.interval, 1min);
  // Without the wait flags the durations still get their defaults, ten minutes and two seconds,
  // while waiting itself stays off.
  auto defaults = testing::parseLine(parseRunnerAction, {"runner", "resume", "--id", "9"});
  EXPECT_EQ(defaults->wait.timeout, 10min);
  EXPECT_EQ(defaults->wait.interval, 2s);
  EXPECT_FALSE(defaults->wait.wait);
}

// Several cases break two rules at once, and the message expected tells which check runs first.
// Resume with a zero interval reports the missing --yes; the same line with --yes added reports
// the interval. Duplicate with a short key behaves alike.
TEST_F(RunnerActionsTest, RefusalsComeBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The pause case has two positive durations and is still refused: ten minutes at 59 ms would
  // mean more than 10,000 polls (600000 / 59 is about 10169). A missing --yes reads differently
  // for resume and duplicate, which speak of a paid operation, than for pause.
  const Case cases[] = {
      {{"runner", "resume", "--id", "9", "--interval", "0s"},
       "--yes is required to confirm this paid resource operation"},
      {{"runner", "resume", "--id", "9", "--yes", "--interval", "0s"}, "valid --timeout and --interval are required"},
      {{"runner", "pause", "--id", "9", "--yes", "--timeout", "10m", "--interval", "59ms"},
       "valid --timeout and --interval are required"},
      {{"runner", "resume", "--id", "9", "--yes", "--timeout", "0s"}, "--timeout must be a positive duration"},
      {{"runner", "duplicate", "--id", "9", "--yes", "--idempotency-key", "too-short"}, "idempotency key is invalid"},
      {{"runner", "duplicate", "--id", "9", "--idempotency-key", "too-short"},
       "--yes is required to confirm this paid resource operation"},
      {{"runner", "pause", "--id", "9"}, "--yes is required in non-interactive mode or without a terminal"},
      {{"runner", "delete", "--id", "9", "--yes"}, "--confirm must exactly match --id"},
      {{"runner", "forget", "--id", "9", "--confirm", "8"}, "--confirm must exactly match --id"},
      {{"runner", "delete", "--id", "09", "--yes", "--confirm", "09"}, "a positive canonical --id is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.message);
    expectError(run(c.args), {2, "usage", "USAGE", c.message});
  }
  // Checked once after the loop, so it covers every case above.
  EXPECT_TRUE(changes->calls.empty());
  EXPECT_TRUE(organizations->calls.empty());  // no session was opened
}

TEST_F(RunnerActionsTest, EachActionMakesOneCallAndWritesWhatCameBack) {
  struct Case {
    std::vector<std::string> args;
    RunnerMutationResult answer;
    const char* what;
    const char* extra;
    const char* data;
    const char* warnings;
  };
  // The answers differ in what they leave out. An empty name or state disappears from the data,
  // and a warning that is nullopt or empty gives an empty warnings list. Duplicate reports 43, the
  // id from the answer and not the 9 on the command line. Forget is the one action here without a
  // paid_resource_effect.
  const Case cases[] = {
      {{"runner", "pause", "--id", "9", "--yes", "--force"},
       {"9", "r9", "PAUSING", std::nullopt},
       "pause",
       "force",
       R"({"name":"r9","origin":"https://api.vantrel.dev","paid_resource_effect":"delete","profile":"default",)"
       R"("runnerId":"9","state":"PAUSING"})",
       "[]"},
      {{"runner", "resume", "--id", "9", "--yes"},
       {"9", "", "STARTING", ""},
       "resume",
       "",
       R"({"origin":"https://api.vantrel.dev","paid_resource_effect":"create","profile":"default","runnerId":"9",)"
       R"("state":"STARTING"})",
       "[]"},
      {{"runner", "duplicate", "--id", "9", "--yes", "--idempotency-key", "given-key-0123456789"},
       {"43", "", "", std::nullopt},
       "duplicate",
       "given-key-0123456789",
       R"({"idempotencyKey":"given-key-0123456789","origin":"https://api.vantrel.dev","paid_resource_effect":"create",)"
       R"("profile":"default","runnerId":"43"})",
       "[]"},
      {{"runner", "delete", "--id", "9", "--yes", "--confirm", "9"},
       {"9", "", "", "VM kept for 1 h"},
       "delete",
       "",
       R"({"origin":"https://api.vantrel.dev","paid_resource_effect":"delete","profile":"default","runnerId":"9"})",
       R"([{"code":"RUNNER_WARNING","message":"VM kept for 1 h"}])"},
      {{"runner", "forget", "--id", "9", "--yes", "--confirm", "9"},
       {"9", "", "", std::nullopt},
       "forget",
       "",
       R"({"origin":"https://api.vantrel.dev","profile":"default","runnerId":"9"})",
       "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both resets are needed because the fixture lives through all cases. Script keeps its last
    // result, so without a new one the resume case would be answered with pause's r9, and calls[0]
    // would still be the pause call.
    changes->calls.clear();
    changes->script = {};
    changes->script.push(c.answer);
    auto r = run(c.args);
    ASSERT_EQ(r.exit, 0) << r.out;
    std::string id = c.args[1] == "pause" ? "runner.pause" : "runner." + c.args[1];
    // Compares the whole line as text, so the order of the keys and the closing line feed count
    // too.
    EXPECT_EQ(r.out, testing::successLine(id, c.data, c.warnings));
    ASSERT_EQ(changes->calls.size(), 1u);
    EXPECT_EQ(changes->calls[0].what, c.what);
    EXPECT_EQ(changes->calls[0].extra, c.extra);
    // The adapter is given the id from the command line in each case, also for duplicate, whose
    // answer names another runner.
    EXPECT_EQ(changes->calls[0].call.argument, "9");
    EXPECT_EQ(changes->calls[0].call.token, "tok");
    EXPECT_TRUE(getter->calls.empty());  // no wait
  }
}

TEST_F(RunnerActionsTest, DuplicateMakesAKeyAndWaitsForTheCopy) {
  // The change answers STARTING, the first read says the same and the second says READY, so the
  // wait has to go round exactly once.
  changes->script.push({"43", "copy", "STARTING", std::nullopt});
  getter->script.push(testing::sampleRunner("43", "copy", "STARTING"));
  getter->script.push(testing::sampleRunner("43", "copy", "READY"));
  json::Value d = data(run({"runner", "duplicate", "--id", "9", "--yes", "--wait", "--interval", "5s"}));
  // Uses at() so that a run which never reached the adapter throws here instead of reading past
  // the end of the list.
  const std::string key = changes->calls.at(0).extra;
  // With no --idempotency-key the command makes one: 32 lower-case hexadecimal digits. The same
  // key has to reach both the adapter and the output, or the user could not refer to the request
  // later.
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(d["idempotencyKey"], key);
  EXPECT_EQ(d["runnerId"], "43");
  EXPECT_EQ(d["runner"]["runnerId"], "43");
  EXPECT_EQ(d["runner"]["state"], "READY");
  EXPECT_EQ(d["paid_resource_effect"], "create");
  ASSERT_EQ(getter->calls.size(), 2u);
  EXPECT_EQ(getter->calls[0].argument, "43");  // the copy, not --id
  // Two reads and one pause: the first read follows the accepted change at once, and the pause
  // comes only between reads.
  EXPECT_EQ(sleeps, std::vector<nanoseconds>{5s});
}

TEST_F(RunnerActionsTest, AFailedWaitReplacesTheResultButKeepsWhatReconcilesIt) {
  changes->script.push({"43", "", "STARTING", std::nullopt});
  // One entry is enough for a runner that never gets ready, since Script repeats its last result
  // for each further read.
  getter->script.push(testing::sampleRunner("43", "copy", "STARTING"));
  auto timedOut = run({"runner", "duplicate", "--id", "9", "--yes", "--wait", "--timeout", "10s", "--interval", "3s",
                       "--idempotency-key", "given-key-0123456789"});
  expectError(timedOut, {7, "timeout", "TIMEOUT", "runner polling timed out after mutation was accepted"});
  // The key and the new runner's id are what the user needs to find the copy that was already
  // accepted. The comparison is of the whole object, so an extra field would fail it.
  EXPECT_EQ(testing::envelope(timedOut)["error"]["details"],
            json::Value({{"idempotencyKey", "given-key-0123456789"}, {"runnerId", "43"}}));
  EXPECT_EQ(sleeps, (std::vector<nanoseconds>{3s, 3s, 3s, 1s}));  // the last pause cut to the time left
  // With a 10 s limit and 3 s between reads, the reads fall at 0, 3, 6 and 9 s. The last pause
  // ends at 10 s, where the wait gives up without a fifth read.
  EXPECT_EQ(getter->calls.size(), 4u);

  // Without the reset the repeating STARTING runner would be served first and the scripted failure
  // would come one read later.
  getter->script = {};
  getter->script.fail(testing::readError("not_found", "NOT_FOUND", "runner was not found", 5));
  changes->script = {};
  changes->script.push({"9", "", "PAUSING", std::nullopt});
  auto gone = run({"runner", "pause", "--id", "9", "--yes", "--wait"});
  // The read's own error passes through with its type, code, message and exit; the wait adds only
  // the runner id. Pause has no idempotency key, so none appears in the details.
  expectError(gone, {5, "not_found", "NOT_FOUND", "runner was not found"});
  EXPECT_EQ(testing::envelope(gone)["error"]["details"], json::Value({{"runnerId", "9"}}));
  // The error takes the place of the whole result, so no part of the success data may be left in
  // the output.
  EXPECT_EQ(gone.out.find("paid_resource_effect"), std::string::npos);
}

TEST_F(RunnerActionsTest, FailuresReadInTheMutationWording) {
  struct Case {
    std::vector<std::string> args;
    ErrorPtr failure;
    int exit;
    const char* code;
    const char* message;
    json::Value details;
  };
  const std::string reconcile = "do not retry blindly; reconcile the mutation outcome first";
  // Exit 10 gives the unknown outcome with advice on retrying, plus the key where the action has
  // one. Exit 13 with "accepted" keeps a runner id: pause falls back to the --id value 9, while
  // duplicate reports the 44 from the adapter's details. Exit 5 becomes the not-found wording with
  // an empty details object.
  const Case cases[] = {
      {{"runner", "duplicate", "--id", "9", "--yes", "--idempotency-key", "given-key-0123456789"},
       mutationFailure(10),
       10,
       "UNKNOWN_OUTCOME",
       "mutation outcome is unknown; do not retry blindly",
       {{"idempotencyKey", "given-key-0123456789"}, {"retryGuidance", reconcile}}},
      {{"runner", "resume", "--id", "9", "--yes"},
       mutationFailure(10),
       10,
       "UNKNOWN_OUTCOME",
       "mutation outcome is unknown; do not retry blindly",
       {{"retryGuidance", reconcile}}},
      {{"runner", "pause", "--id", "9", "--yes"},
       mutationFailure(13, {}, "accepted"),
       13,
       "INCOMPATIBLE_RESPONSE",
       "runner mutation response is incompatible",
       {{"runnerId", "9"}}},
      {{"runner", "duplicate", "--id", "9", "--yes", "--idempotency-key", "given-key-0123456789"},
       mutationFailure(13, {{"runnerId", "44"}}, "accepted"),
       13,
       "INCOMPATIBLE_RESPONSE",
       "runner mutation response is incompatible",
       {{"idempotencyKey", "given-key-0123456789"}, {"runnerId", "44"}}},
      {{"runner", "delete", "--id", "9", "--yes", "--confirm", "9"},
       mutationFailure(5),
       5,
       "NOT_FOUND",
       "runner was not found",
       json::Value::object()},
      {{"runner", "forget", "--id", "9", "--yes", "--confirm", "9"},
       testing::exitError(std::nullopt),
       12,
       "CONFIG",
       "runner mutation adapter is unavailable",
       json::Value::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.code);
    // A failure repeats like any other last result, so each case starts from a fresh script.
    changes->script = {};
    changes->script.fail(c.failure);
    auto r = run(c.args);
    EXPECT_EQ(r.exit, c.exit) << r.out;
    json::Value e = testing::envelope(r)["error"];
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["message"], c.message);
    EXPECT_EQ(e["details"], c.details);
  }
}

TEST_F(RunnerActionsTest, AnEmptySlotIsTheUnavailableAdapter) {
  // Only two of the five slots are emptied. The result has to match what the previous test expects
  // when the forget adapter itself fails with exit 12.
  inv.RunnerPauser = nullptr;
  inv.RunnerForgetter = nullptr;
  expectError(run({"runner", "pause", "--id", "9", "--yes"}),
              {12, "config", "CONFIG", "runner mutation adapter is unavailable"});
  expectError(run({"runner", "forget", "--id", "9", "--yes", "--confirm", "9"}),
              {12, "config", "CONFIG", "runner mutation adapter is unavailable"});
}

TEST_F(RunnerActionsTest, AtAConsoleTheQuestionsGoToStandardError) {
  // Claims a terminal for whatever reader it is asked about, so the answers can come from plain
  // text input.
  inv.IsTerminal = [](io::Reader*) { return true; };
  // One answer for four runs: only the first gets through its questions, and the count at the end
  // proves that the other three sent nothing.
  changes->script.push({"42", "", "", std::nullopt});
  // Blanks around the typed id are ignored, so " 42 " matches.
  auto yes = testing::runCommand(inv, {"runner", "delete", "--id", "42", "--json"}, "y\n 42 \n");
  ASSERT_EQ(yes.exit, 0) << yes.out;
  EXPECT_EQ(yes.err, "Continue? [y/N] Enter runner id 42 to confirm: ");
  // The typed id is compared as text: 042 has the same numeric value as 42 and is still refused.
  auto typo = testing::runCommand(inv, {"runner", "delete", "--id", "42", "--json"}, "y\n042\n");
  expectError(typo, {2, "usage", "USAGE", "confirmation does not match runner id"});
  auto paid = testing::runCommand(inv, {"runner", "resume", "--id", "42", "--json"}, "no\n");
  expectError(paid, {2, "usage", "USAGE", "operation was not confirmed"});
  EXPECT_EQ(paid.err, "resume runner 42 and potentially create paid resources? [y/N] ");
  // Agent mode refuses although the terminal check says yes and a "y" is waiting in the input. No
  // question may be written, hence the empty standard error.
  auto agent = testing::runCommand(inv, {"runner", "pause", "--id", "42", "--agent"}, "y\n");
  expectError(agent, {2, "usage", "USAGE", "--yes is required in non-interactive mode or without a terminal"});
  EXPECT_EQ(agent.err, "");
  EXPECT_EQ(changes->calls.size(), 1u);
}

}  // namespace
}  // namespace vantrel::commands::runner
