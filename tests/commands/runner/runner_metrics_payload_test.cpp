/*
 * Checks what RunnerMetricsPayload writes as json, jsonl and human text when it is sent through
 * CommandOutput. A plain and a hostile set of records are built as typed data, written() wraps a
 * set in a success envelope with one warning, and the result is compared byte for byte with the
 * expected text. The forms differ in more than layout: json keeps the field order of the records,
 * jsonl sorts the keys and repeats the range on each runner's line, and human rounds numbers and
 * escapes more characters.
 */
#include "commands/runner/runner_metrics_payload.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "commands/runner/runner_metrics_human.h"
#include "output/command_output.h"

namespace vantrel::commands::runner {
namespace {

// Two records with opposite gaps: the managed runner has latest values and an empty history, the
// external one has neither and carries an error instead. That covers the difference between an
// empty history, written as [], and an unset one, written as null.
RunnerMetricsData metricsData() {
  RunnerMetricsRecord managed;
  managed.RunnerID = "12";
  managed.Name = "alpha";
  managed.Concurrency = 4;  // shown by the human view only
  MetricsLatest latest;
  latest.ReceivedAt = "2024-05-01T10:00:00Z";
  latest.CPU = 12.5;
  latest.JobsRunning = 1;
  managed.Latest = latest;
  managed.History = std::vector<MetricsBucket>{};

  RunnerMetricsRecord external;
  external.RunnerID = "34";
  // The external key is written when true and left out otherwise, so runner 12 has no such key in
  // the expected lines.
  external.External = true;
  external.Stale = true;
  external.HistoryError = "unavailable";
  // Filled by position: profile, origin, range, from, to, bucket length in seconds, available
  // ranges, runners. The neighbouring strings share a type, so the compiler would not notice two
  // that were swapped.
  return RunnerMetricsData{
      "default",     "https://example.test", "24h", "2024-04-30T10:00:00Z", "2024-05-01T10:00:00Z", 300,
      {"1h", "24h"}, {managed, external}};
}

// data is taken by value and moved into a shared payload, so a caller's named object stays as it
// was. The envelope's warning shows up in each mode: as a member of the warnings array in json,
// and as a last line of its own in jsonl and human.
std::string written(const std::string& mode, RunnerMetricsData data) {
  io::StringWriter sink;
  output::CommandOutput out{sink, [mode] { return mode; }, [] { return std::string(); }};
  output::SuccessEnvelope env{true,
                              "runner.metrics",
                              output::Data(std::make_shared<RunnerMetricsPayload>(std::move(data))),
                              {"1", "1.11.0", "1", "", ""},
                              {{"RANGE_EXCEEDS_HISTORY", "short"}}};
  EXPECT_EQ(out.success(env), nullptr);
  return sink.text();
}

TEST(RunnerMetricsPayloadTest, JSONLWritesOneLinePerRunnerWithTheRange) {
  // Keys are alphabetical in the line and in its latest object. Profile and origin do not appear,
  // and unset values are written as null rather than omitted.
  EXPECT_EQ(written("jsonl", metricsData()),
            R"({"availableRanges":["1h","24h"],"bucketSeconds":300,"from":"2024-04-30T10:00:00Z",)"
            R"("history":[],"historyError":null,"latest":{"agentVersion":null,"cpu":12.5,"cpuCores":null,)"
            R"("cpuLogical":null,"disks":[],"jobsRunning":1,"memoryTotal":null,"memoryUsed":null,)"
            R"("receivedAt":"2024-05-01T10:00:00Z","swapTotal":null,"swapUsed":null},)"
            R"("name":"alpha","range":"24h","runnerId":"12","stale":false,"to":"2024-05-01T10:00:00Z"})"
            "\n"
            R"({"availableRanges":["1h","24h"],"bucketSeconds":300,"external":true,)"
            R"("from":"2024-04-30T10:00:00Z","history":null,"historyError":"unavailable","latest":null,)"
            R"("name":"","range":"24h","runnerId":"34","stale":true,"to":"2024-05-01T10:00:00Z"})"
            "\n"
            R"({"code":"RANGE_EXCEEDS_HISTORY","message":"short","type":"warning"})"
            "\n");

  // No runner: no data line, the warnings still follow.
  RunnerMetricsData none = metricsData();
  none.Runners.clear();
  EXPECT_EQ(written("jsonl", none), R"({"code":"RANGE_EXCEEDS_HISTORY","message":"short","type":"warning"})"
                                    "\n");
}

// Texts that need escapes, invalid UTF-8, terminal controls and format characters, the characters
// only files escape, and numbers at the edges of their forms.
RunnerMetricsData hostileData() {
  MetricsLatest latest;
  // The fraction and the +01:00 offset must come through as given; no mode turns the time into
  // UTC.
  latest.ReceivedAt = "2026-01-02T00:02:00.5+01:00";
  latest.CPU = 3.141592653589793;
  latest.MemoryUsed = std::int64_t{1} << 30;
  // The JSON forms must print this as an integer, since a double cannot hold 9223372036854775807
  // exactly. The human view rounds it to 2^63 / 2^30 = 8589934592.0 GiB.
  latest.MemoryTotal = std::numeric_limits<std::int64_t>::max();
  latest.SwapUsed = 0;
  latest.SwapTotal = std::int64_t{2} << 30;
  latest.JobsRunning = 2;
  latest.Disks = {{"d\x01",
                   "/dev/\xE2\x80\xAE"
                   "ab",
                   "/mnt/\"q\" \\", std::int64_t{160'000'000'000}, std::nullopt, 0},
                  {"sda1", "", "/", std::nullopt, std::numeric_limits<std::int64_t>::min(), -1}};
  latest.CPULogical = 8;
  latest.AgentVersion = "1.4 <beta>&\n\x1b[31m";

  MetricsBucket full;
  full.At = "2026-01-01T00:00:00Z";
  full.Generation = -3;
  full.Count = 10;
  full.CPUAverage = 0.1;
  // Very large and very small doubles take exponent form in JSON, 1e+20 here and 1e-07 in the next
  // bucket; human writes this peak out with 21 digits before the point.
  full.CPUPeak = 1e20;
  full.MemoryAverage = 3'000'000'000;
  full.MemoryPeak = 4'000'000'000;
  full.SwapAverage = 0;
  full.SwapPeak = 1048576;
  // The sign of negative zero survives as -0.0 in JSON. With JobsSamples at 0 this average has no
  // weight, so the human average comes from the other bucket alone: 1e-7, shown as 0.0.
  full.JobsAverage = -0.0;
  full.JobsPeak = 4;
  full.JobsSamples = 0;
  // By position: id, device, mount, count, total, average used, peak used, average available. The
  // two bytes of the device are invalid UTF-8 and become two replacement characters.
  full.Disks = {{"caf\xC3\xA9", "\xFF\xFE", "/\u200B", 3, 7, 8, std::nullopt, 9}};
  // Count stays 0 but weighs as 1, so the CPU average is (0.1*10 + 2.0*1) / 11 = 0.27, shown as
  // 0.3%. In JSON the 2.0 keeps its decimal, and the values left unset are null.
  MetricsBucket bare;
  bare.At = "2026-01-01T00:05:00Z";
  bare.CPUAverage = 2.0;
  bare.JobsAverage = 1e-7;

  RunnerMetricsRecord managed;
  managed.RunnerID = "12";
  managed.Name = "tab\there \"quoted\" <b>&amp; \xE2\x80\x8B \x1b[31mred\x7f";
  managed.Concurrency = 4;
  managed.Latest = latest;
  managed.History = std::vector<MetricsBucket>{full, bare};

  RunnerMetricsRecord external;
  external.RunnerID = "34";
  // The two complete three-byte characters pass unchanged; the lone lead byte \xC3 at the end
  // becomes one replacement character.
  external.Name = "\xE4\xB8\xAD\xE6\x96\x87 \xC3";
  external.External = true;
  external.Stale = true;
  external.HistoryError = "timeout \x07 <x> \"y\" \xE2\x80\xA8 \xC3";

  RunnerMetricsRecord quiet;
  quiet.RunnerID = "56";
  MetricsLatest sparse;
  sparse.ReceivedAt = "2026-01-02T00:00:00Z";
  // JSON has no form for NaN, so it is written as null; the human view shows nan%, not the dash of
  // an unset value.
  sparse.CPU = std::numeric_limits<double>::quiet_NaN();
  // The JSON forms keep the 0, but the human table has no Swap row for it.
  sparse.SwapTotal = 0;
  quiet.Latest = sparse;
  quiet.History = std::vector<MetricsBucket>{};

  // The 5400 seconds come out as 1h30m in the human view. The tab and the invalid byte among the
  // ranges check that this list is escaped and repaired like the other texts.
  return RunnerMetricsData{"pro\xC3\xB1le \"p\"",       "https://api.example/<x>&y", "24h",
                           "2026-01-01T00:00:00Z",      "2026-01-02T00:00:00Z",      5400,
                           {"1h", "tab\there", "\xFF"}, {managed, external, quiet}};
}

// The bytes of every mode, as the data map wrote them before the payload wrote its records
// straight into the text.
TEST(RunnerMetricsPayloadTest, EveryModeKeepsItsBytesOnHostileTexts) {
  struct Case {
    const char* mode;
    std::string want;
  };
  // The expected texts mix two kinds of literal. Raw ones hold the output as it reads, with its
  // own backslashes; ordinary ones spell newlines and bytes outside printable ASCII as escapes.
  // Neighbouring literals join into one string, so a break in the middle of a word means nothing
  // in the output.
  const Case cases[] = {
      {"json", R"({"ok":true,"command":"runner.metrics","data":{"profile":"pro)"
               "\xC3\xB1"
               R"(le \"p\"","origin":"https://api.example/<x>&y","range":"24h","from":"2026-01-01T00:00:00Z")"
               R"(,"to":"2026-01-02T00:00:00Z","bucketSeconds":5400,"availableRanges":["1h","tab\there",")"
               "\xEF\xBF\xBD"
               R"("],"runners":[{"runnerId":"12","name":"tab\there \"quoted\" <b>&amp; )"
               "\xE2\x80\x8B"
               R"( \u001b[31mred)"
               "\x7F"
               R"(","stale":false,"latest":{"receivedAt":"2026-01-02T00:02:00.5+01:00","cpu":3.1415926535897)"
               R"(93,"memoryUsed":1073741824,"memoryTotal":9223372036854775807,"swapUsed":0,"swapTotal":2147)"
               R"(483648,"jobsRunning":2,"disks":[{"id":"d\u0001","device":"/dev/)"
               "\xE2\x80\xAE"
               R"(ab","mount":"/mnt/\"q\" \\","total":160000000000,"used":null,"available":0},{"id":"sda1",")"
               R"(device":"","mount":"/","total":null,"used":-9223372036854775808,"available":-1}],"cpuLogic)"
               R"(al":8,"cpuCores":null,"agentVersion":"1.4 <beta>&\n\u001b[31m"},"history":[{"at":"2026-01-)"
               R"(01T00:00:00Z","generation":-3,"count":10,"cpuAverage":0.1,"cpuPeak":1e+20,"memoryAverage":)"
               R"(3000000000,"memoryPeak":4000000000,"swapAverage":0,"swapPeak":1048576,"jobsAverage":-0.0,")"
               R"(jobsPeak":4,"jobsSamples":0,"disks":[{"id":"caf)"
               "\xC3\xA9"
               R"(","device":")"
               "\xEF\xBF\xBD\xEF\xBF\xBD"
               R"(","mount":"/)"
               "\xE2\x80\x8B"
               R"(","count":3,"total":7,"usedAverage":8,"usedPeak":null,"availableAverage":9}]},{"at":"2026-)"
               R"(01-01T00:05:00Z","generation":0,"count":0,"cpuAverage":2.0,"cpuPeak":null,"memoryAverage":)"
               R"(null,"memoryPeak":null,"swapAverage":null,"swapPeak":null,"jobsAverage":1e-07,"jobsPeak":n)"
               R"(ull,"jobsSamples":null,"disks":[]}],"historyError":null},{"runnerId":"34","name":")"
               "\xE4\xB8\xAD\xE6\x96\x87"
               R"( )"
               "\xEF\xBF\xBD"
               R"(","external":true,"stale":true,"latest":null,"history":null,"historyError":"timeout \u0007)"
               R"( <x> \"y\" )"
               "\xE2\x80\xA8"
               R"( )"
               "\xEF\xBF\xBD"
               R"("},{"runnerId":"56","name":"","stale":false,"latest":{"receivedAt":"2026-01-02T00:00:00Z",)"
               R"("cpu":null,"memoryUsed":null,"memoryTotal":null,"swapUsed":null,"swapTotal":0,"jobsRunning)"
               R"(":null,"disks":[],"cpuLogical":null,"cpuCores":null,"agentVersion":null},"history":[],"his)"
               R"(toryError":null}]},"meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},)"
               R"("warnings":[{"code":"RANGE_EXCEEDS_HISTORY","message":"short"}]})"
               "\n"},
      {"jsonl", R"({"availableRanges":["1h","tab\there",")"
                "\xEF\xBF\xBD"
                R"("],"bucketSeconds":5400,"from":"2026-01-01T00:00:00Z","history":[{"at":"2026-01-01T00:00:0)"
                R"(0Z","count":10,"cpuAverage":0.1,"cpuPeak":1e+20,"disks":[{"availableAverage":9,"count":3,")"
                R"(device":")"
                "\xEF\xBF\xBD\xEF\xBF\xBD"
                R"(","id":"caf)"
                "\xC3\xA9"
                R"(","mount":"/)"
                "\xE2\x80\x8B"
                R"(","total":7,"usedAverage":8,"usedPeak":null}],"generation":-3,"jobsAverage":-0.0,"jobsPeak)"
                R"(":4,"jobsSamples":0,"memoryAverage":3000000000,"memoryPeak":4000000000,"swapAverage":0,"sw)"
                R"(apPeak":1048576},{"at":"2026-01-01T00:05:00Z","count":0,"cpuAverage":2.0,"cpuPeak":null,"d)"
                R"(isks":[],"generation":0,"jobsAverage":1e-07,"jobsPeak":null,"jobsSamples":null,"memoryAver)"
                R"(age":null,"memoryPeak":null,"swapAverage":null,"swapPeak":null}],"historyError":null,"late)"
                R"(st":{"agentVersion":"1.4 <beta>&\n\u001b[31m","cpu":3.141592653589793,"cpuCores":null,"cpu)"
                R"(Logical":8,"disks":[{"available":0,"device":"/dev/)"
                "\xE2\x80\xAE"
                R"(ab","id":"d\u0001","mount":"/mnt/\"q\" \\","total":160000000000,"used":null},{"available":)"
                R"(-1,"device":"","id":"sda1","mount":"/","total":null,"used":-9223372036854775808}],"jobsRun)"
                R"(ning":2,"memoryTotal":9223372036854775807,"memoryUsed":1073741824,"receivedAt":"2026-01-02)"
                R"(T00:02:00.5+01:00","swapTotal":2147483648,"swapUsed":0},"name":"tab\there \"quoted\" <b>&a)"
                R"(mp; )"
                "\xE2\x80\x8B"
                R"( \u001b[31mred)"
                "\x7F"
                R"(","range":"24h","runnerId":"12","stale":false,"to":"2026-01-02T00:00:00Z"})"
                "\n"
                R"({"availableRanges":["1h","tab\there",")"
                "\xEF\xBF\xBD"
                R"("],"bucketSeconds":5400,"external":true,"from":"2026-01-01T00:00:00Z","history":null,"hist)"
                R"(oryError":"timeout \u0007 <x> \"y\" )"
                "\xE2\x80\xA8"
                R"( )"
                "\xEF\xBF\xBD"
                R"(","latest":null,"name":")"
                "\xE4\xB8\xAD\xE6\x96\x87"
                R"( )"
                "\xEF\xBF\xBD"
                R"(","range":"24h","runnerId":"34","stale":true,"to":"2026-01-02T00:00:00Z"})"
                "\n"
                R"({"availableRanges":["1h","tab\there",")"
                "\xEF\xBF\xBD"
                R"("],"bucketSeconds":5400,"from":"2026-01-01T00:00:00Z","history":[],"historyError":null,"la)"
                R"(test":{"agentVersion":null,"cpu":null,"cpuCores":null,"cpuLogical":null,"disks":[],"jobsRu)"
                R"(nning":null,"memoryTotal":null,"memoryUsed":null,"receivedAt":"2026-01-02T00:00:00Z","swap)"
                R"(Total":0,"swapUsed":null},"name":"","range":"24h","runnerId":"56","stale":false,"to":"2026)"
                R"(-01-02T00:00:00Z"})"
                "\n"
                R"({"code":"RANGE_EXCEEDS_HISTORY","message":"short","type":"warning"})"
                "\n"},
      {"human", R"(runner.metrics)"
                "\n"
                R"(Profile: pro)"
                "\xC3\xB1"
                R"(le "p")"
                "\n"
                R"(Origin: https://api.example/<x>&y)"
                "\n"
                R"(Range: 24h (2026-01-01T00:00:00Z to 2026-01-02T00:00:00Z, 1h30m buckets))"
                "\n"
                R"(Available ranges: 1h, tab\u0009here, )"
                "\xEF\xBF\xBD\n\n"
                R"(Runner 12 tab\u0009here "quoted" <b>&amp; \u200B \u001B[31mred\u007F)"
                "\n"
                R"(  Latest: 2026-01-02T00:02:00.5+01:00)"
                "\n"
                R"(  METRIC           DEVICE         USED                TOTAL             AVAILABLE)"
                "\n"
                R"(  CPU              -              3.1%                -                 -)"
                "\n"
                R"(  RAM              -              1.0 GiB             8589934592.0 GiB  -)"
                "\n"
                R"(  Swap             -              0 MiB               2.0 GiB           -)"
                "\n"
                R"(  Jobs             -              2                   4                 -)"
                "\n"
                R"(  Disk /mnt/"q" \  /dev/\u202Eab  -                   149.0 GiB         0 MiB)"
                "\n"
                R"(  Disk /                          -8796093022208 MiB  -                 -0 MiB)"
                "\n"
                R"(  History: 2 buckets; CPU avg 0.3% peak 100000000000000000000.0%; RAM avg 2.8 GiB peak 3.7)"
                R"( GiB; Swap avg 0 MiB peak 1 MiB; Jobs avg 0.0 peak 4)"
                "\n\n"
                R"(External runner 34 )"
                "\xE4\xB8\xAD\xE6\x96\x87"
                R"( )"
                "\xEF\xBF\xBD\n"
                R"(  Latest: no data yet)"
                "\n"
                R"(  History: unavailable (timeout \u0007 <x> "y" \u2028 )"
                "\xEF\xBF\xBD"
                R"())"
                "\n\n"
                R"(Runner 56 )"
                "\n"
                R"(  Latest: 2026-01-02T00:00:00Z)"
                "\n"
                R"(  METRIC  DEVICE  USED  TOTAL  AVAILABLE)"
                "\n"
                R"(  CPU     -       nan%  -      -)"
                "\n"
                R"(  RAM     -       -     -      -)"
                "\n"
                R"(  History: no samples in range)"
                "\n"
                R"(Warning [RANGE_EXCEEDS_HISTORY]: short)"
                "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(written(c.mode, hostileData()), c.want);
  }
}

// JSON writes the metrics data as it is; the human view is made from the typed records, which
// carry what the JSON form does not (each runner's concurrency).
TEST(RunnerMetricsPayloadTest, JSONIsTheDataAndHumanTheMetricsView) {
  const std::string json = written("json", metricsData());
  // The data member must equal what encodeRecord makes of the same records; the envelope just puts
  // its frame around it.
  EXPECT_EQ(json, R"({"ok":true,"command":"runner.metrics","data":)" +
                      json::encodeRecord(metricsData(), kRunnerMetricsDataFields) +
                      R"(,"meta":{"schema_version":"1","cli_version":"1.11.0","api_version":"1"},)"
                      R"("warnings":[{"code":"RANGE_EXCEEDS_HISTORY","message":"short"}]})"
                      "\n");
  // Searching without the first letter catches both Concurrency and concurrency.
  EXPECT_EQ(json.find("oncurrency"), std::string::npos);

  const std::string view = output::formText(RunnerMetricsPayload(metricsData()), output::Form::Human);
  const std::string human = written("human", metricsData());
  // The payload gives the view itself; CommandOutput puts the command name before it and the
  // warning after it.
  EXPECT_EQ(human, "runner.metrics\n" + view + "Warning [RANGE_EXCEEDS_HISTORY]: short\n");
  EXPECT_NE(human.find("  Jobs    -       1      4      -\n"), std::string::npos) << human;
}

}  // namespace
}  // namespace vantrel::commands::runner
