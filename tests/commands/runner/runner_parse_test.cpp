// The parse steps of the runner read commands: argv in, options or a usage error out.
#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/runner/runner_metrics.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using testing::expectUsage;
using testing::parseLine;
using Words = std::vector<std::string>;

// The id must be canonical: 42 passes, while 042, 0 and the empty text are refused with the same
// message as giving both selectors or neither. The selector that wasn't given comes back as an
// empty text, not as a missing value.
TEST(RunnerParseTest, GetTakesExactlyOneOfIdAndName) {
  struct Case {
    Words args;
    const char* id;  // null: the usage error
    const char* name;
  };
  const Case cases[] = {
      {{"runner", "get", "--id", "42"}, "42", ""},
      {{"runner", "get", "--name", "build box"}, "", "build box"},
      {{"runner", "get", "--name", "x", "--id", "42"}, nullptr, nullptr},
      {{"runner", "get"}, nullptr, nullptr},
      {{"runner", "get", "--id", "042"}, nullptr, nullptr},
      {{"runner", "get", "--id", "0"}, nullptr, nullptr},
      {{"runner", "get", "--id", ""}, nullptr, nullptr},
  };
  // The printed argument list serves as the case name, so a failure shows the exact command line.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = parseLine(parseRunnerGet, c.args);
    // A refused line has no options to compare, so the loop moves on before anything reads through
    // the result.
    if (c.id == nullptr) {
      expectUsage(got.error(), "runner.get", "exactly one valid --id or --name is required");
      continue;
    }
    // This has to be an ASSERT, since the lines below dereference the result, which holds options
    // only on success.
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->id, c.id);
    EXPECT_EQ(got->name, c.name);
  }
}

// --timeout is the command's own flag when given after it, else the global one; both are the
// command's deadline as well, so the pre-run check refuses a bad one first.
TEST(RunnerParseTest, PollTakesTheTimeoutTheIntervalAndTheTargetState) {
  struct Case {
    Words args;
    // Zero can mark the refused cases because a timeout of zero is itself no valid value, so no
    // accepted line could yield it.
    std::chrono::nanoseconds timeout;  // zero: the usage error below
    std::chrono::nanoseconds interval;
    const char* state;
    const char* error = "valid --id, --timeout, and --interval are required";
  };
  // The two 10m lines sit on either side of the pause limit. 10m is 600,000ms, which at 60ms makes
  // exactly 10,000 pauses and passes; at 59ms it makes about 10,169 and is refused. The last line
  // has its own message because an unreadable timeout is caught before the parser looks at the
  // three flags together.
  const Case cases[] = {
      {{"runner", "wait", "--id", "7", "--timeout", "10s", "--interval", "2s", "--state", "PAUSED"}, 10s, 2s, "PAUSED"},
      {{"runner", "wait", "--id", "7", "--timeout", "1m", "--interval", "1s"}, 1min, 1s, ""},
      {{"--timeout", "90s", "runner", "wait", "--id", "7", "--interval", "1s"}, 90s, 1s, ""},  // the global one
      {{"runner", "wait", "--id", "7", "--interval", "1s", "--timeout", "5m", "--state", ""}, 5min, 1s, ""},
      {{"runner", "wait", "--id", "7", "--timeout", "10m", "--interval", "60ms"}, 10min, 60ms, ""},  // 10,000 pauses
      {{"runner", "wait", "--id", "7", "--timeout", "10m", "--interval", "59ms"}, 0s, 0s, nullptr},
      {{"runner", "wait", "--id", "7", "--interval", "1s"}, 0s, 0s, nullptr},
      {{"runner", "wait", "--id", "x", "--timeout", "10s", "--interval", "1s"}, 0s, 0s, nullptr},
      {{"runner", "wait", "--id", "7", "--timeout", "soon", "--interval", "1s"},
       0s,
       0s,
       nullptr,
       "--timeout must be a positive duration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = parseLine(parseRunnerWait, c.args);
    // Refused lines check only the error; which message is wanted comes from the case, with the
    // three-flag text as the default.
    if (c.timeout == 0s) {
      expectUsage(got.error(), "runner.wait", c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->id, "7");
    EXPECT_EQ(got->timeout, c.timeout);
    EXPECT_EQ(got->interval, c.interval);
    EXPECT_EQ(got->state, c.state);
    // Wait and watch fill the same kind of options, and this flag tells them apart: wait leaves it
    // false, watch sets it below.
    EXPECT_FALSE(got->observations);
  }

  // Watch takes the same id, interval and timeout, and its state stays empty, which is also what
  // wait gives when --state is left out or empty.
  auto watch = parseLine(parseRunnerWatch, {"runner", "watch", "--id", "7", "--interval", "1s", "--timeout", "3s"});
  ASSERT_TRUE(watch.ok()) << watch.error()->message();
  EXPECT_TRUE(watch->observations);
  EXPECT_EQ(watch->state, "");
  EXPECT_EQ(watch->timeout, 3s);
}

// Unlike get, metrics accepts a line with no selector at all, so "not given" and "given but empty"
// must be told apart: the bare command passes, while an empty --id or --name is refused.
TEST(RunnerParseTest, MetricsTakesAtMostOneSelectorAndAKnownRange) {
  struct Case {
    Words args;
    const char* id;  // null: the usage error below
    const char* name;
    const char* range;
    const char* error = "at most one valid --id or --name is allowed";
  };
  // The range falls back to 24h when the flag is absent, with or without a selector. The 2d line
  // has no selector problem, so its error can come only from the range.
  const Case cases[] = {
      {{"runner", "metrics"}, "", "", "24h"},
      {{"runner", "metrics", "--id", "9", "--range", "7d"}, "9", "", "7d"},
      {{"runner", "metrics", "--name", "edge"}, "", "edge", "24h"},
      {{"runner", "metrics", "--id", "9", "--name", "edge"}, nullptr, nullptr, nullptr},
      {{"runner", "metrics", "--id", ""}, nullptr, nullptr, nullptr},    // given, so it must be valid
      {{"runner", "metrics", "--name", ""}, nullptr, nullptr, nullptr},  // given, so not empty
      {{"runner", "metrics", "--range", "2d"},
       nullptr,
       nullptr,
       nullptr,
       "--range must be one of 1h, 24h, 7d, 30d, 90d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = parseLine(parseRunnerMetrics, c.args);
    // A null id marks a refusal. An accepted case without an id uses the empty text instead, so
    // the two can't be confused.
    if (c.id == nullptr) {
      expectUsage(got.error(), "runner.metrics", c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(got->id, c.id);
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->range, c.range);
  }
}

}  // namespace
}  // namespace vantrel::commands::runner
