/*
 * Runs the `runner metrics` command against scripted data sources and checks its exit code, errors
 * and printed text. The fixture's lister and reader answer from their scripts and record calls, so
 * a test can show what was requested and that a refused command requested nothing. Flags are
 * checked first; with a selector, the runner is then looked up in the listing before the
 * monitoring batch is read. The result joins both sources: metrics come from the batch, names from
 * the listing. Scripts must be filled before the command runs, and a test that replaces an answer
 * clears the old script first.
 */
#include "commands/runner/runner_metrics.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "runner_command_fixture.h"

namespace vantrel::commands::runner {
namespace {

using testing::readError;
using testing::sampleRunner;
using testing::WantError;

// Builds one batch entry. Without receivedAt, Latest stays unset, which the command prints as
// "latest":null and treats as not stale.
RunnerMonitoring entry(const std::string& id, std::optional<std::string> receivedAt = std::nullopt) {
  RunnerMonitoring m;
  m.RunnerID = id;
  if (receivedAt) {
    m.Latest = MetricsLatest{};
    m.Latest->ReceivedAt = *receivedAt;
  }
  // An empty history means "no samples in range", while an unset one would need an error text to
  // explain it. Tests of the second state reset this field and fill HistoryError themselves.
  m.History = std::vector<MetricsBucket>{};
  return m;
}

// Wraps entries in a batch with a fixed one-day window and 300-second buckets. The window does not
// follow the range argument: a "7d" batch still spans one day, so expected from and to values stay
// the same in these tests.
RunnerMonitoringBatch batchOf(std::vector<RunnerMonitoring> runners, std::vector<std::string> available = {"24h"},
                              const std::string& range = "24h") {
  return {range, "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z", 300, std::move(available), std::move(runners)};
}

// Fixes the clock and the listing for the tests below. Runner 7 is "build" and runner 8 is
// "deploy" in state PAUSED; tests that need other runners clear the lister's script and push their
// own.
class RunnerMetricsTest : public testing::RunnerCommandFixture {
 protected:
  RunnerMetricsTest() {
    // Staleness depends on this instant, so it must stay fixed. It lies exactly 180 seconds after
    // the end of the batch window, which puts a sample taken at 2026-01-02T00:00:00Z right on the
    // limit.
    inv.Now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767312180)); };  // 00:03:00Z
    lister->script.push({sampleRunner("7", "build"), sampleRunner("8", "deploy", "PAUSED")});
  }
  json::Value data(const testing::CommandRun& r) { return testing::envelope(r)["data"]; }
};

// Bad flags end in exit code 2 before organizations, listing or monitoring are contacted. An id
// must be a positive number without leading zeros, so "0" and "07" both fail. Ranges are matched
// exactly, which is why "24H" is refused.
TEST_F(RunnerMetricsTest, RefusesSelectorsAndRangesBeforeAnyRequest) {
  const std::string selector = "at most one valid --id or --name is allowed";
  const std::string range = "--range must be one of 1h, 24h, 7d, 30d, 90d";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--id", "7", "--name", "build"}, selector},
      {{"--id", "0"}, selector},
      {{"--id", "07"}, selector},
      {{"--id", ""}, selector},
      {{"--name", ""}, selector},
      {{"--id", "", "--name", "b"}, selector},
      {{"--range", "2h"}, range},
      {{"--range", "24H"}, range},
      {{"--range", ""}, range},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"runner", "metrics"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    testing::expectError(run(args), {2, "usage", "USAGE", message});
  }
  // The call lists are checked once after the loop because they add up over all cases, so a single
  // stray request in any of them would show here.
  EXPECT_TRUE(organizations->calls.empty());
  EXPECT_TRUE(lister->calls.empty());
  EXPECT_TRUE(reader->calls.empty());
}

// Renders the same batch three ways. One entry has a sample, an empty history and a listed name;
// the other has no sample, a history error and an id missing from the listing. One scripted batch
// serves all three runs.
TEST_F(RunnerMetricsTest, AllRunnersInEveryOutputMode) {
  RunnerMonitoring deploy = entry("8", "2026-01-02T00:02:00Z");
  deploy.Latest->CPU = 1.5;
  deploy.Latest->JobsRunning = 1;
  // Runner 99 is not in the listing, so its name comes out as an empty string and the entry is
  // kept. Without a selector, an unlisted runner is neither dropped nor an error.
  RunnerMonitoring unlisted = entry("99");
  unlisted.History.reset();
  unlisted.HistoryError = "no history";
  reader->script.push(batchOf({deploy, unlisted}));

  // Metrics that were not measured must appear as null, not be left out or shown as 0, so that a
  // consumer can tell "unknown" from "zero".
  const std::string latest =
      R"({"receivedAt":"2026-01-02T00:02:00Z","cpu":1.5,"memoryUsed":null,"memoryTotal":null,"swapUsed":null,)"
      R"("swapTotal":null,"jobsRunning":1,"disks":[],"cpuLogical":null,"cpuCores":null,"agentVersion":null})";
  auto json = runAsGiven({"runner", "metrics", "--json"});
  ASSERT_EQ(json.exit, 0) << json.out;
  // The text is compared byte for byte, which also pins the key order: here range comes first and
  // the latest sample starts with receivedAt, unlike the JSON Lines output below.
  EXPECT_EQ(json.out,
            testing::successLine("runner.metrics",
                                 R"({"profile":"default","origin":"https://api.vantrel.dev","range":"24h",)"
                                 R"("from":"2026-01-01T00:00:00Z","to":"2026-01-02T00:00:00Z","bucketSeconds":300,)"
                                 R"("availableRanges":["24h"],"runners":[)"
                                 R"({"runnerId":"8","name":"deploy","stale":false,"latest":)" +
                                     latest +
                                     R"(,"history":[],"historyError":null},)"
                                     R"({"runnerId":"99","name":"","stale":false,"latest":null,"history":null,)"
                                     R"("historyError":"no history"}]})"));
  // No --range was given, so this shows that 24h is the default sent to the reader.
  EXPECT_EQ(reader->calls.at(0).argument, "24h");

  auto lines = runAsGiven({"runner", "metrics", "--output", "jsonl"});
  ASSERT_EQ(lines.exit, 0);
  // One line per runner, with keys in alphabetical order. The batch fields (range, from, to,
  // bucketSeconds, availableRanges) are repeated on both lines so that a line can be read alone;
  // profile and origin are not included.
  EXPECT_EQ(lines.out,
            R"({"availableRanges":["24h"],"bucketSeconds":300,"from":"2026-01-01T00:00:00Z","history":[],)"
            R"("historyError":null,"latest":{"agentVersion":null,"cpu":1.5,"cpuCores":null,"cpuLogical":null,)"
            R"("disks":[],"jobsRunning":1,"memoryTotal":null,"memoryUsed":null,"receivedAt":"2026-01-02T00:02:00Z",)"
            R"("swapTotal":null,"swapUsed":null},"name":"deploy","range":"24h","runnerId":"8","stale":false,)"
            R"("to":"2026-01-02T00:00:00Z"})"
            "\n"
            R"({"availableRanges":["24h"],"bucketSeconds":300,"from":"2026-01-01T00:00:00Z","history":null,)"
            R"("historyError":"no history","latest":null,"name":"","range":"24h","runnerId":"99","stale":false,)"
            R"("to":"2026-01-02T00:00:00Z"})"
            "\n");

  auto human = runAsGiven({"runner", "metrics"});
  ASSERT_EQ(human.exit, 0);
  // The three history states read differently for people: an empty history gives "no samples in
  // range", an error gives "unavailable" with its text. The 300 seconds are shown as 5m, and
  // unknown values become a dash.
  EXPECT_EQ(human.out,
            "runner.metrics\n"
            "Profile: default\n"
            "Origin: https://api.vantrel.dev\n"
            "Range: 24h (2026-01-01T00:00:00Z to 2026-01-02T00:00:00Z, 5m buckets)\n"
            "Available ranges: 24h\n"
            "\n"
            "Runner 8 deploy\n"
            "  Latest: 2026-01-02T00:02:00Z\n"
            "  METRIC  DEVICE  USED  TOTAL  AVAILABLE\n"
            "  CPU     -       1.5%  -      -\n"
            "  RAM     -       -     -      -\n"
            "  Jobs    -       1     2      -\n"
            "  History: no samples in range\n"
            "\n"
            "Runner 99 \n"
            "  Latest: no data yet\n"
            "  History: unavailable (no history)\n");
}

// A warning is due when the requested range is absent from a non-empty list of available ranges.
// With 1h and 24h available, 7d warns; with 7d in the list it does not. An empty list means
// nothing has been collected yet and gives no warning. The exit code stays 0 throughout.
TEST_F(RunnerMetricsTest, EmptyBatchAndRangeWarnings) {
  struct Case {
    const char* name;
    std::vector<std::string> available;
    std::string range;
    std::string warnings;
  };
  const Case cases[] = {
      {"shorter history",
       {"1h"},
       "24h",
       R"([{"code":"RANGE_EXCEEDS_HISTORY","message":"collected history is shorter than 24h; available ranges: 1h"}])"},
      {"two shorter ranges",
       {"1h", "24h"},
       "7d",
       R"([{"code":"RANGE_EXCEEDS_HISTORY","message":"collected history is shorter than 7d; available ranges: 1h, 24h"}])"},
      {"nothing collected yet", {}, "24h", "[]"},
      {"range available", {"1h", "24h", "7d"}, "7d", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's batch, so that this run is answered with its own available ranges.
    reader->script = {};
    reader->script.push(batchOf({}, c.available, c.range));
    auto r = run({"runner", "metrics", "--range", c.range});
    ASSERT_EQ(r.exit, 0) << r.out;
    json::Value e = testing::envelope(r);
    EXPECT_EQ(e["warnings"], json::Value::parse(c.warnings));
    EXPECT_EQ(e["data"]["runners"], json::Value::array());
    EXPECT_EQ(reader->calls.back().argument, c.range);
  }
  reader->script = {};
  // People get the same warning as a final line, after a sentence that takes the place of the
  // empty runner list.
  reader->script.push(batchOf({}, {"1h"}));
  auto human = runAsGiven({"runner", "metrics"});
  EXPECT_EQ(human.out,
            "runner.metrics\nProfile: default\nOrigin: https://api.vantrel.dev\n"
            "Range: 24h (2026-01-01T00:00:00Z to 2026-01-02T00:00:00Z, 5m buckets)\nAvailable ranges: 1h\n"
            "\nNo active or external runners show metrics in the dashboard.\n"
            "Warning [RANGE_EXCEEDS_HISTORY]: collected history is shorter than 24h; available ranges: 1h\n");
}

// The limit itself is not stale. With the clock at 00:03:00Z, a sample from 00:00:00Z is 180
// seconds old and fresh, 23:59:59Z is 181 seconds and stale, and 23:59:59.999 is 180.001 seconds
// and stale, so fractions must not be cut off. 01:00:00+01:00 is the same instant as 00:00:00Z,
// hence fresh. A sample from the future and a missing sample are not stale either.
TEST_F(RunnerMetricsTest, StaleMeansMoreThan180Seconds) {
  reader->script.push(batchOf({entry("1", "2026-01-02T00:00:00Z"), entry("2", "2026-01-01T23:59:59Z"),
                               entry("3", "2026-01-01T23:59:59.999+00:00"), entry("4", "2026-01-02T01:00:00+01:00"),
                               entry("5", "2026-01-02T00:10:00Z"), entry("6")}));
  auto r = run({"runner", "metrics"});
  ASSERT_EQ(r.exit, 0) << r.out;
  std::vector<bool> stale;
  const json::Value runners = data(r)["runners"];
  for (const auto& record : runners) stale.push_back(record["stale"]);
  EXPECT_EQ(stale, (std::vector<bool>{false, true, true, false, false, false}));
  // A time that cannot be parsed counts as not stale instead of raising an error.
  EXPECT_FALSE(staleSample("not a time", std::chrono::system_clock::now()));
}

// The selector is resolved to an id through the listing, then the batch is filtered by that id.
// The batch holds 7, 8 and 7 again: selecting "build" keeps both entries of 7, while id 8 keeps
// one.
TEST_F(RunnerMetricsTest, SelectsOneRunnerBeforeTheMonitoringRead) {
  reader->script.push(batchOf({entry("7", "2026-01-02T00:02:00Z"), entry("8"), entry("7")}));
  auto byName = run({"runner", "metrics", "--name", "build", "--org", "acme"});
  ASSERT_EQ(byName.exit, 0) << byName.out;
  json::Value runners = data(byName)["runners"];
  ASSERT_EQ(runners.size(), 2u) << "every entry of the selected id";
  EXPECT_EQ(runners[0]["runnerId"], "7");
  EXPECT_EQ(runners[0]["name"], "build");
  // Both requests must use the same organization; otherwise the id found in the listing would be
  // looked up in another organization's metrics.
  EXPECT_EQ(reader->calls.at(0).organization, "10");
  EXPECT_EQ(lister->calls.at(0).organization, "10");

  auto byID = run({"runner", "metrics", "--id", "8"});
  ASSERT_EQ(byID.exit, 0) << byID.out;
  EXPECT_EQ(data(byID)["runners"].size(), 1u);
}

// A selector must match exactly one listed runner. Two matches are a conflict (exit 6), even for a
// duplicated id, and no match is not_found (exit 5). Names are case-sensitive, and id "70" does
// not match runner 7.
TEST_F(RunnerMetricsTest, SelectionFailures) {
  // A usable batch is waiting, so the empty call list at the end proves that the command stopped
  // at the selection and not for lack of an answer.
  reader->script.push(batchOf({entry("7")}));
  struct Case {
    const char* name;
    std::vector<SafeRunner> runners;
    std::vector<std::string> args;
    WantError want;
  };
  const Case cases[] = {
      {"name twice",
       {sampleRunner("7", "build"), sampleRunner("9", "build")},
       {"--name", "build"},
       {6, "conflict", "AMBIGUOUS", "runner name is ambiguous"}},
      {"id twice",
       {sampleRunner("7", "a"), sampleRunner("7", "b")},
       {"--id", "7"},
       {6, "conflict", "AMBIGUOUS", "runner name is ambiguous"}},
      {"name in another case",
       {sampleRunner("7", "build")},
       {"--name", "Build"},
       {5, "not_found", "NOT_FOUND", "runner was not found"}},
      {"unlisted id",
       {sampleRunner("7", "build")},
       {"--id", "70"},
       {5, "not_found", "NOT_FOUND", "runner was not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lister->script = {};
    lister->script.push(c.runners);
    std::vector<std::string> args = {"runner", "metrics"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::expectError(run(args), c.want);
  }
  EXPECT_TRUE(reader->calls.empty());
}

// Runner 8 is listed but absent from the batch, so the error is NOT_MONITORED and not NOT_FOUND.
// The details carry the runner's listed state, PAUSED, to help explain the gap. The metrics are
// requested once, without a second try.
TEST_F(RunnerMetricsTest, ASelectedRunnerWithoutMetrics) {
  reader->script.push(batchOf({entry("7")}));
  auto r = run({"runner", "metrics", "--id", "8"});
  testing::expectError(r, {5, "not_found", "NOT_MONITORED",
                           "runner has no metrics in the dashboard; --dashboard is off or the runner is not active"});
  EXPECT_EQ(testing::envelope(r)["error"]["details"],
            json::Value::parse(R"({"monitoringEnabled":true,"runnerId":"8","state":"PAUSED"})"));
  EXPECT_EQ(reader->calls.size(), 1u);
}

// Shows which failures pass through and which are rewritten. A FORBIDDEN from the monitoring read
// becomes SUBSCRIPTION_REQUIRED with a hint, still exit 4; the same refusal from the listing stays
// FORBIDDEN. A network error marked as timed out changes its type and code to timeout but keeps
// exit 9.
TEST_F(RunnerMetricsTest, ReadFailures) {
  struct Case {
    const char* name;
    ErrorPtr listing;  // null: the listing succeeds
    // Null when the case scripts no monitoring failure.
    ErrorPtr batch;
    WantError want;
    // Null means the error's details must be an empty object. The text is pasted into JSON below
    // without escaping, so it must not contain quotes or backslashes.
    const char* hint;
  };
  const Case cases[] = {
      {"monitoring refused",
       nullptr,
       readError("authorization", "FORBIDDEN", "authorization failed", 4),
       {4, "authorization", "SUBSCRIPTION_REQUIRED",
        "reading metrics was refused (HTTP 403), most likely because it requires an active paid subscription"},
       "the same HTTP 403 is returned when the token lacks the runners:read scope"},
      {"monitoring too large",
       nullptr,
       readError("compatibility", "RESPONSE_TOO_LARGE",
                 "monitoring response exceeds the 16 MiB limit; try a shorter --range", 13),
       {13, "compatibility", "RESPONSE_TOO_LARGE",
        "monitoring response exceeds the 16 MiB limit; try a shorter --range"},
       nullptr},
      {"monitoring incompatible",
       nullptr,
       incompatibleRunnerResponse(),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"},
       nullptr},
      {"monitoring timed out",
       nullptr,
       api::markTimedOut(readError("network", "NETWORK", "network error", 9)),
       {9, "timeout", "TIMEOUT", core::kTimeoutMessage},
       nullptr},
      {"listing refused is no subscription error",
       testing::exitError(4),
       nullptr,
       {4, "authorization", "FORBIDDEN", "authorization failed"},
       nullptr},
      {"listing incompatible",
       incompatibleRunnerList(),
       nullptr,
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lister->script = {};
    reader->script = {};
    if (c.listing)
      lister->script.fail(c.listing);
    else
      lister->script.push({sampleRunner("7", "build")});
    if (c.batch) reader->script.fail(c.batch);
    auto r = run({"runner", "metrics"});
    testing::expectError(r, c.want);
    json::Value details = testing::envelope(r)["error"]["details"];
    if (c.hint) {
      EXPECT_EQ(details, json::Value::parse(std::string(R"({"hint":")") + c.hint + "\"}"));
    } else {
      EXPECT_EQ(details, json::Value::object());
    }
  }

  // Either source being absent is a configuration error with the same message. The reader is put
  // back before the lister is removed, so that the second check depends on the lister alone.
  inv.RunnerMonitoringReader = nullptr;
  testing::expectError(run({"runner", "metrics"}), {12, "config", "CONFIG", "runner reader is unavailable"});
  inv.RunnerMonitoringReader = reader;
  inv.RunnerLister = nullptr;
  testing::expectError(run({"runner", "metrics"}), {12, "config", "CONFIG", "runner reader is unavailable"});
}

}  // namespace
}  // namespace vantrel::commands::runner
