/*
 * Covers the single-read runner commands, get and ssh-keys, together with the helpers they share
 * with polling: the mapping of read errors, the list of terminal states and the pause that a
 * context can cut short. The helpers are called directly, while the commands run as whole command
 * lines against scripted readers that record their calls. Most command tests therefore check two
 * things: what is written, and which requests were made or not made. A command checks its flags
 * first, then the session, and only then reads.
 */
#include "commands/runner/runner_read.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/error.h"
#include "runner_command_fixture.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using testing::readError;
using testing::sampleRunner;
using testing::WantError;

// Builds an error as the API client would give it. The message "service text" appears in none of
// the wanted results, so a mapping that passed the service's own words on would be noticed.
std::shared_ptr<api::Error> apiError(const char* type, const char* code = "", int status = 0) {
  auto e = api::makeClientError(type, code, "service text", nullptr);
  e->httpStatus = status;
  return e;
}

// The rules depend on order: a timed-out mark wins over the type and exit code, a read error
// otherwise keeps its values, an API error is judged by type and then status, and a plain coded
// error by its exit code alone.
TEST(MapRunnerReadError, FirstRuleThatApplies) {
  struct Case {
    const char* name;
    ErrorPtr err;
    WantError want;
  };
  // The conflict cases show that a code is kept only on an exact match: RUNNER_LOCKED survives,
  // while runner_locked becomes CONFLICT. For an unknown type the status decides, so 500 is
  // retryable with exit 8 and 418 falls through to the general failure with exit 70. An error
  // without any exit code counts as an unavailable reader.
  const Case cases[] = {
      {"read error kept",
       readError("conflict", "RUNNER_LOCKED", "runner request conflicted", 6),
       {6, "conflict", "RUNNER_LOCKED", "runner request conflicted"}},
      {"read error network",
       readError("network", "NETWORK", "network error", 9),
       {9, "network", "NETWORK", "network error"}},
      {"read error timed out",
       api::markTimedOut(readError("network", "NETWORK", "network error", 9)),
       {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {"api not found", apiError("not_found", "OTHER", 404), {5, "not_found", "NOT_FOUND", "runner was not found"}},
      {"api conflict locked",
       apiError("conflict", "RUNNER_LOCKED", 409),
       {6, "conflict", "RUNNER_LOCKED", "runner request conflicted"}},
      {"api conflict other",
       apiError("conflict", "runner_locked", 409),
       {6, "conflict", "CONFLICT", "runner request conflicted"}},
      {"api compatibility",
       apiError("compatibility", "INCOMPATIBLE_RESPONSE"),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"}},
      {"api authentication",
       apiError("authentication", "", 401),
       {3, "authentication", "UNAUTHENTICATED", "authentication failed"}},
      {"api unknown type with 5xx", apiError("http", "", 500), {8, "retryable", "RETRYABLE", "request may be retried"}},
      {"api unknown type with 4xx", apiError("http", "", 418), {70, "error", "ERROR", "command failed"}},
      {"api timeout", apiError("timeout"), {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {"coded 13",
       testing::exitError(13),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"}},
      {"lister's incompatible answer",
       incompatibleRunnerList(),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"}},
      {"coded 4", testing::exitError(4), {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {"coded 9 timed out", api::markTimedOut(testing::exitError(9)), {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {"no exit code", makeError("boom"), {12, "config", "CONFIG", "runner reader is unavailable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::CliErrorPtr got = mapRunnerReadError("runner.get", c.err);
    // The checks below read through the pointer, so a null result has to end the test here.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->exit, c.want.exit);
    EXPECT_EQ(got->typ, c.want.type);
    EXPECT_EQ(got->code, c.want.code);
    EXPECT_EQ(got->message(), c.want.message);
    EXPECT_EQ(got->command, "runner.get");
  }
}

// The comparison is byte for byte: lower case or a trailing space is enough to make a state
// non-terminal, and a poll would then carry on.
TEST(TerminalRunnerStates, ExactMatchOnly) {
  for (const char* s : {"READY", "PAUSED", "UNKNOWN", "INVALID_GITLAB_TOKEN", "REGISTRATION_FAILED"})
    EXPECT_TRUE(isTerminalRunnerState(s)) << s;
  for (const char* s : {"ready", "RUNNING", "READY ", ""}) EXPECT_FALSE(isTerminalRunnerState(s)) << s;
}

// The result tells whether the pause ran its course: true means go on, false means that the
// context ended before or during it.
TEST(SleepWithContext, WithASleepFunction) {
  std::vector<std::chrono::nanoseconds> slept;
  auto sleep = [&](std::chrono::nanoseconds d) { slept.push_back(d); };
  EXPECT_TRUE(sleepWithContext(Context{}, 2s, sleep));
  EXPECT_EQ(slept, std::vector<std::chrono::nanoseconds>{2s});

  // The context is checked before the sleep function is called, which is why the count below stays
  // at one.
  auto [ended, cancel] = Context{}.withCancel();
  cancel();
  EXPECT_FALSE(sleepWithContext(ended, 2s, sleep));
  EXPECT_EQ(slept.size(), 1u) << "no sleep once the context has ended";

  auto [live, cancelDuring] = Context{}.withCancel();
  // Cancelling from inside the sleep shows that the context is checked again afterwards; a single
  // check up front would return true here.
  EXPECT_FALSE(sleepWithContext(live, 2s, [&](std::chrono::nanoseconds) { cancelDuring(); }));
}

// Without a sleep function the pause waits on real time and must wake early when the context ends,
// whether by its own timeout or by a cancel from another thread.
TEST(SleepWithContext, OwnTimerRacesTheContext) {
  auto start = Clock::now();
  EXPECT_TRUE(sleepWithContext(Context{}, 30ms, nullptr));
  EXPECT_GE(Clock::now() - start, 30ms);

  // The pause asks for 60s but the context lasts 30ms, so returning within 5s proves that the wait
  // was cut short and not slept out.
  auto [short_, cancelShort] = Context{}.withTimeout(30ms);
  start = Clock::now();
  EXPECT_FALSE(sleepWithContext(short_, 60s, nullptr));
  EXPECT_LT(Clock::now() - start, 5s);

  auto [cancelled, cancel] = Context{}.withCancel();
  // The cancel has to come from a second thread, since this one is blocked in the pause. The delay
  // gives the pause time to begin first.
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(30ms);
    cancel();
  });
  start = Clock::now();
  EXPECT_FALSE(sleepWithContext(cancelled, 60s, nullptr));
  EXPECT_LT(Clock::now() - start, 5s);
  // The thread uses cancel by reference, so it must have finished before that goes out of scope;
  // destroying a thread that is still joinable would also end the program.
  canceller.join();
  // Called only now, so the false result for the short context came from its timeout and not from
  // a cancel.
  cancelShort();
}

class RunnerGetTest : public testing::RunnerCommandFixture {};

// Covers both selectors, none, ids that aren't canonical, and two that are given but empty. All
// must give the same usage error.
TEST_F(RunnerGetTest, RefusesSelectorsBeforeAnyRequest) {
  const std::vector<std::vector<std::string>> lines = {
      {"--id", "7", "--name", "build"}, {}, {"--id", "07"}, {"--id", "0"}, {"--id", "+7"}, {"--id", "", "--name", ""},
  };
  for (const auto& extra : lines) {
    std::vector<std::string> args = {"runner", "get", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(::testing::PrintToString(extra));
    testing::expectError(run(args), {2, "usage", "USAGE", "exactly one valid --id or --name is required"});
  }
  // Looked at after the loop, so a request made for any one of the lines would show up.
  EXPECT_TRUE(lister->calls.empty());
  EXPECT_TRUE(getter->calls.empty());
}

// An id needs no listing: one read with that id and the session's token is enough, and the lister
// stays untouched.
TEST_F(RunnerGetTest, ByIdReadsOnceAndWritesTheRunner) {
  getter->script.push(sampleRunner("7", "build"));
  auto r = run({"runner", "get", "--id", "7", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["profile"], "default");
  EXPECT_EQ(data["origin"], testing::kDefaultOrigin);
  EXPECT_EQ(data["runner"], toJson(sampleRunner("7", "build")));
  // Together with the three members checked above, the size rules out any further member, such as
  // the observations of watch.
  EXPECT_EQ(data.size(), 3u);
  ASSERT_EQ(getter->calls.size(), 1u);
  EXPECT_EQ(getter->calls[0].argument, "7");
  EXPECT_EQ(getter->calls[0].token, "tok");
  EXPECT_TRUE(lister->calls.empty());
}

// A name takes two steps: the list is searched for it, then the match is read again by its id, so
// the output comes from the getter and not from the list entry.
TEST_F(RunnerGetTest, ByNameMatchesByteForByteThenReadsTheId) {
  // The neighbours differ only by a capital letter and a trailing space. If matching folded case
  // or trimmed, the name would be ambiguous instead of leading to id 5.
  lister->script.push({sampleRunner("3", "Build"), sampleRunner("5", "build"), sampleRunner("6", "build ")});
  getter->script.push(sampleRunner("5", "build"));
  auto r = run({"runner", "get", "--name", "build", "--org", "acme", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  ASSERT_EQ(getter->calls.size(), 1u);
  EXPECT_EQ(getter->calls[0].argument, "5");
  // The organization named by --org is resolved to its id once given, and both the listing and the
  // read must carry it.
  EXPECT_EQ(getter->calls[0].organization, "10");
  EXPECT_EQ(lister->calls.at(0).organization, "10");
}

// In each case the search by name fails, so the read by id must not happen.
TEST_F(RunnerGetTest, ByNameFailures) {
  struct Case {
    const char* name;
    std::vector<SafeRunner> runners;
    ErrorPtr listing;
    WantError want;
  };
  // Two equal names are a conflict rather than a silent choice of the first, and a failed listing
  // goes through the same error mapping as a failed read.
  const Case cases[] = {
      {"two runners",
       {sampleRunner("3", "build"), sampleRunner("4", "build")},
       nullptr,
       {6, "conflict", "AMBIGUOUS", "runner name is ambiguous"}},
      {"other case only", {sampleRunner("3", "Build")}, nullptr, {5, "not_found", "NOT_FOUND", "runner was not found"}},
      {"listing failed",
       {},
       incompatibleRunnerList(),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *lister = {};
    // The reset above drops the previous case's answers. A case with an error then scripts a
    // failed listing, the others a list of runners.
    if (c.listing)
      lister->script.fail(c.listing);
    else
      lister->script.push(c.runners);
    testing::expectError(run({"runner", "get", "--name", "build", "--json"}), c.want);
  }
  // The getter isn't reset between the cases, so this covers all of them.
  EXPECT_TRUE(getter->calls.empty());

  // A missing lister gives the same message as a missing getter, so the output doesn't tell which
  // of the two readers was absent.
  inv.RunnerLister = nullptr;
  testing::expectError(run({"runner", "get", "--name", "build", "--json"}),
                       {12, "config", "CONFIG", "runner reader is unavailable"});
}

TEST_F(RunnerGetTest, ReadFailuresAreMapped) {
  getter->script.fail(readError("not_found", "NOT_FOUND", "runner was not found", 5));
  testing::expectError(run({"runner", "get", "--id", "7", "--json"}),
                       {5, "not_found", "NOT_FOUND", "runner was not found"});
  // The reader is removed after the fixture set it up, so this is the path where the command finds
  // nothing to call.
  inv.RunnerGetter = nullptr;
  testing::expectError(run({"runner", "get", "--id", "7", "--json"}),
                       {12, "config", "CONFIG", "runner reader is unavailable"});
}

TEST_F(RunnerGetTest, SessionFailureComesFirst) {
  // With the token gone from the environment the command can't form a session, and it must fail
  // there, before the reader is called.
  inv.Env->erase("VANTREL_TOKEN");
  testing::expectError(run({"runner", "get", "--id", "7", "--json"}),
                       {3, "authentication", "UNAUTHENTICATED", "authentication failed"});
  EXPECT_TRUE(getter->calls.empty());
}

class RunnerSSHKeysTest : public testing::RunnerCommandFixture {};

// Pins the output in three forms, and the behaviour of an empty list, which differs between them.
TEST_F(RunnerSSHKeysTest, ListsTheKeys) {
  // The second key has an empty name, which must still be written as an empty text and not left
  // out.
  keys->script.push({{12, "laptop"}, {13, ""}});
  auto r = run({"runner", "ssh-keys", "--id", "7", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(r.out,
            testing::successLine("runner.ssh-keys", R"({"origin":"https://api.vantrel.dev","profile":"default",)"
                                                    R"("sshKeys":[{"id":12,"name":"laptop"},{"id":13,"name":""}]})"));
  // The id reaches the lister as the text that was typed, not as a number.
  EXPECT_EQ(keys->calls.at(0).argument, "7");

  // Clearing the script removes the two keys, so that the empty list pushed next is the answer for
  // both runs below.
  keys->script = {};
  keys->script.push({});
  auto empty = runAsGiven({"runner", "ssh-keys", "--id", "7", "--output", "jsonl"});
  EXPECT_EQ(empty.exit, 0);
  // Jsonl writes one line per key, so no keys means no output at all, with a successful exit; the
  // human form says "(none)" instead.
  EXPECT_EQ(empty.out, "");
  auto human = runAsGiven({"runner", "ssh-keys", "--id", "7"});
  EXPECT_EQ(human.out, "runner.ssh-keys\nOrigin: https://api.vantrel.dev\nProfile: default\nSsh Keys:\n  (none)\n");
}

TEST_F(RunnerSSHKeysTest, Failures) {
  // Each of these fails the check for a positive id without leading zeros, the empty text
  // included.
  for (const char* id : {"0", "007", "x", ""}) {
    SCOPED_TRACE(id);
    testing::expectError(run({"runner", "ssh-keys", "--id", id, "--json"}),
                         {2, "usage", "USAGE", "a positive canonical --id is required"});
  }
  EXPECT_TRUE(keys->calls.empty());
  // The same error mapping serves this command: a read error keeps its type, code, message and
  // exit code 4.
  keys->script.fail(readError("authorization", "FORBIDDEN", "authorization failed", 4));
  testing::expectError(run({"runner", "ssh-keys", "--id", "7", "--json"}),
                       {4, "authorization", "FORBIDDEN", "authorization failed"});
  // The missing key lister is reported in the same words as the other readers, with exit 12.
  inv.RunnerSSHKeyLister = nullptr;
  testing::expectError(run({"runner", "ssh-keys", "--id", "7", "--json"}),
                       {12, "config", "CONFIG", "runner reader is unavailable"});
}

}  // namespace
}  // namespace vantrel::commands::runner
