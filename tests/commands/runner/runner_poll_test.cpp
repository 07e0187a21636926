// `runner watch` and `runner wait` with an injected clock and sleep.
#include <gtest/gtest.h>

#include <thread>

#include "api/error.h"
#include "commands/runner/runner_read.h"
#include "runner_command_fixture.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::readError;
using testing::sampleRunner;
using testing::WantError;

// A clock that moves only when the command sleeps; every read and pause is logged in order.
class RunnerPollTest : public testing::RunnerCommandFixture {
 protected:
  // The lambdas capture this, so they read the fixture's current clock and log at each call. Tests
  // that want other behaviour replace them afterwards.
  RunnerPollTest() {
    inv.Now = [this] { return now; };
    inv.Sleep = [this](nanoseconds d) {
      events.push_back("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
      // Moving the clock by exactly the requested pause lets a five-minute poll finish at once and
      // makes the logged sleeps predictable to the millisecond.
      now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    };
    getter->onGet = [this](const Context&) { events.push_back("get"); };
  }
  // Queues one answer per state for successive reads. Tests that poll longer than their list rely
  // on the last answer being given again: a single CREATING serves for four reads in the timeout
  // test.
  void states(std::initializer_list<const char*> list) {
    for (const char* s : list) getter->script.push(sampleRunner("7", "build", s));
  }

  // A fixed start keeps the runs repeatable; the expectations depend on the time that passes, not
  // on this value.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
  std::vector<std::string> events;
};

// A poll that runs out of time exits with 7, unlike a single read that times out, which is mapped
// to exit 9.
const WantError kPollTimeout = {7, "timeout", "TIMEOUT", "runner polling timed out"};

// Both commands must refuse the same lines with the same message, and before anything is looked
// up.
TEST_F(RunnerPollTest, RefusesBadFlagsBeforeTheSession) {
  // The last line shows that the pause limit counts fractions of a millisecond: 10s divided by
  // 999us gives just over 10,000.
  const std::vector<std::vector<std::string>> lines = {
      {"--id", "07", "--timeout", "10s", "--interval", "1s"},
      {"--id", "7", "--interval", "1s"},  // no --timeout anywhere: "0s"
      {"--id", "7", "--timeout", "10s"},  // no --interval
      {"--id", "7", "--timeout", "10s", "--interval", "soon"},
      {"--id", "7", "--timeout", "10s", "--interval=-1s"},
      {"--id", "7", "--timeout", "10s", "--interval", "0s"},
      {"--id", "7", "--timeout", "10s", "--interval", "999us"},  // 10,010 intervals
  };
  for (const char* command : {"watch", "wait"}) {
    for (const auto& extra : lines) {
      std::vector<std::string> args = {"runner", command, "--json"};
      args.insert(args.end(), extra.begin(), extra.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      testing::expectError(run(args), {2, "usage", "USAGE", "valid --id, --timeout, and --interval are required"});
    }
  }
  // Checked once after the loops, so it covers all the lines for both commands: neither a runner
  // read nor an organization lookup was made.
  EXPECT_TRUE(getter->calls.empty());
  EXPECT_TRUE(organizations->calls.empty());
}

// The first read comes before any pause, and no pause follows the read that finds READY. Three
// states therefore take three reads and two sleeps.
TEST_F(RunnerPollTest, WatchReadsAtOnceAndEndsOnATerminalState) {
  states({"CREATING", "STARTING", "READY"});
  auto r = run({"runner", "watch", "--id", "7", "--timeout", "5m", "--interval", "2s", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(events, (std::vector<std::string>{"get", "sleep 2000", "get", "sleep 2000", "get"}));
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["observations"],
            json::Value::parse(R"([{"state":"CREATING"},{"state":"STARTING"},{"state":"READY"}])"));
  EXPECT_EQ(data["runner"]["state"], "READY");
  // Collecting the keys pins the whole set of members, so an extra one would fail the test as well
  // as a missing one.
  std::vector<std::string> keys;
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"observations", "origin", "profile", "runner"}));
}

TEST_F(RunnerPollTest, AlreadyTerminalIsOneReadAndNoSleep) {
  states({"READY"});
  auto r = run({"runner", "watch", "--id", "7", "--timeout", "1m", "--interval", "1s", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(events, std::vector<std::string>{"get"});
  EXPECT_EQ(testing::envelope(r)["data"]["observations"], json::Value::parse(R"([{"state":"READY"}])"));
}

// READY alone would end a wait, but once --state names a target, only that state counts here: two
// READY answers are passed over until PAUSED arrives.
TEST_F(RunnerPollTest, WaitForAStatePassesOverOtherTerminalStates) {
  states({"READY", "READY", "PAUSED"});
  auto r = run({"runner", "wait", "--id", "7", "--timeout", "5m", "--interval", "10s", "--state", "PAUSED", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(getter->calls.size(), 3u);
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["runner"]["state"], "PAUSED");
  // Wait reports just the final runner; the list of observed states belongs to watch.
  EXPECT_FALSE(data.contains("observations"));

  events.clear();
  *getter = {};
  // The reset above also cleared the hook set by the constructor, so it must be installed again or
  // the event log would stay empty.
  getter->onGet = [this](const Context&) { events.push_back("get"); };
  states({"READY"});
  // Without --state the same READY answer is enough, and the wait ends after a single read.
  ASSERT_EQ(run({"runner", "wait", "--id", "7", "--timeout", "5m", "--interval", "10s"}).exit, 0);
  EXPECT_EQ(events, std::vector<std::string>{"get"});
}

// The last pause is cut to the time left. With a 10s limit and 3s intervals, reads fall at 0, 3, 6
// and 9 seconds, then 1s remains. The deadline is reached after that sleep, so no fifth read
// follows.
TEST_F(RunnerPollTest, TimesOutWithAShorterLastSleep) {
  states({"CREATING"});
  testing::expectError(run({"runner", "wait", "--id", "7", "--timeout", "10s", "--interval", "3s", "--json"}),
                       kPollTimeout);
  EXPECT_EQ(events, (std::vector<std::string>{"get", "sleep 3000", "get", "sleep 3000", "get", "sleep 3000", "get",
                                              "sleep 1000"}));
}

// The limit given before the command drives the poll just as a local one would: of 5m, two pauses
// of 2m use up four minutes and the last is cut to 60s.
TEST_F(RunnerPollTest, TheGlobalTimeoutIsTheFallBack) {
  states({"CREATING"});
  testing::expectError(run({"--timeout", "5m", "runner", "wait", "--id", "7", "--interval", "2m", "--json"}),
                       kPollTimeout);
  EXPECT_EQ(events, (std::vector<std::string>{"get", "sleep 120000", "get", "sleep 120000", "get", "sleep 60000"}));
}

TEST_F(RunnerPollTest, AtMostTenThousandAndOneReads) {
  // With a sleep that doesn't advance the clock, the deadline by time is never reached, so the
  // count of reads is the only thing that can stop the loop.
  inv.Sleep = [](nanoseconds) {};  // the clock never moves
  states({"CREATING"});
  testing::expectError(run({"runner", "wait", "--id", "7", "--timeout", "10s", "--interval", "1ms", "--json"}),
                       kPollTimeout);
  // 10s at 1ms allows 10,000 pauses, and one more read than pauses gives 10,001.
  EXPECT_EQ(getter->calls.size(), 10'001u);
}

TEST_F(RunnerPollTest, ReadFailuresWhileTheContextLivesAreMapped) {
  getter->script.push(sampleRunner("7", "build", "CREATING"));
  // The second read fails with time to spare, so its own error must come through and not the poll
  // timeout.
  getter->script.fail(readError("not_found", "NOT_FOUND", "runner was not found", 5));
  auto r = run({"runner", "watch", "--id", "7", "--timeout", "1m", "--interval", "1s", "--json"});
  testing::expectError(r, {5, "not_found", "NOT_FOUND", "runner was not found"});
  EXPECT_EQ(getter->calls.size(), 2u);
  // The CREATING state seen by the first read is dropped: a failed watch gives no partial list.
  EXPECT_EQ(r.out.find("observations"), std::string::npos);

  // A missing reader is reported as a configuration error and not called.
  inv.RunnerGetter = nullptr;
  testing::expectError(run({"runner", "watch", "--id", "7", "--timeout", "1m", "--interval", "1s", "--json"}),
                       {12, "config", "CONFIG", "runner reader is unavailable"});
}

TEST_F(RunnerPollTest, AReadCutOffByTheDeadlineIsThePollTimeout) {
  // Real time: the command-local --timeout ends the context during the first read.
  inv.Now = nullptr;
  // With neither function set, the command uses real time and its own timer, so the limits in this
  // test are kept to milliseconds.
  inv.Sleep = nullptr;
  // The read holds on until the context has ended, which makes sure that the failure below arrives
  // after the deadline. It also needs that deadline: with a context that never ends, the loop
  // would not return.
  getter->onGet = [](const Context& ctx) {
    while (!ctx.done()) std::this_thread::sleep_for(1ms);
  };
  // On its own this error would map to exit 9. Because the context is over by the time it arrives,
  // the command reports the poll timeout with exit 7 instead.
  getter->script.fail(api::markTimedOut(readError("network", "NETWORK", "network error", 9)));
  testing::expectError(run({"runner", "wait", "--id", "7", "--timeout", "50ms", "--interval", "1ms", "--json"}),
                       kPollTimeout);
}

// Here the reads succeed at once and the time runs out between them: with 80ms and pauses of 30ms,
// reads are due at about 0, 30 and 60ms, and the limit falls in the pause after the third.
TEST_F(RunnerPollTest, TheContextEndingDuringAPauseIsThePollTimeout) {
  inv.Now = nullptr;
  inv.Sleep = nullptr;
  states({"CREATING"});
  auto start = Clock::now();
  testing::expectError(run({"runner", "watch", "--id", "7", "--timeout", "80ms", "--interval", "30ms", "--json"}),
                       kPollTimeout);
  // Only two reads are demanded, and the upper bound is generous, so a slow machine doesn't fail
  // the test.
  EXPECT_GE(getter->calls.size(), 2u);
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace vantrel::commands::runner
