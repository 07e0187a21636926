#include "commands/runner/runner_payload.h"

#include <gtest/gtest.h>

#include "output/command_output.h"
#include "output/json_text.h"
#include "support/runner_sample.h"

namespace vantrel::commands::runner {
namespace {

TEST(WatchdogTest, DescribesEachPart) {
  struct Case {
    const char* name;
    json::Value watchdog;
    std::string want;
  };
  const Case cases[] = {
      {"one restart, resumed",
       {{"enabled", true},
        {"timeoutMinutes", 15},
        {"restarts", 1},
        {"lastRestartAt", "2024-05-01T10:00:00Z"},
        {"lastRestartResult", "RESUMED"},
        {"disabledReason", nullptr}},
       "on (15 min), 1 restart, last 2024-05-01T10:00:00Z (resumed)"},
      {"restart limit",
       {{"enabled", false},
        {"timeoutMinutes", 15},
        {"restarts", 1},
        {"lastRestartAt", "2024-05-01T10:00:00Z"},
        {"lastRestartResult", "RESUME_FAILED"},
        {"disabledReason", "RESTART_LIMIT"}},
       "off (15 min), 1 restart, last 2024-05-01T10:00:00Z (resume failed); switched off after too "
       "many restarts, enable it again with --watchdog on"},
      {"never restarted",
       {{"enabled", true}, {"timeoutMinutes", 30}, {"restarts", 0}, {"lastRestartAt", nullptr}},
       "on (30 min), 0 restarts"},
      {"restart in progress",
       {{"enabled", true}, {"timeoutMinutes", 5}, {"restarts", 11}, {"lastRestartAt", "t"}, {"lastRestartResult", ""}},
       "on (5 min), 11 restarts, last t (in progress)"},
      {"result not a text",
       {{"enabled", true}, {"timeoutMinutes", 5}, {"restarts", 2}, {"lastRestartAt", "t"}, {"lastRestartResult", 3}},
       "on (5 min), 2 restarts, last t (in progress)"},
      {"other reason; enabled only when boolean true",
       {{"enabled", "true"}, {"timeoutMinutes", 5}, {"restarts", 2}, {"disabledReason", "PROVIDER_ERROR"}},
       "off (5 min), 2 restarts; switched off: provider error"},
      {"empty reason ignored",
       {{"enabled", true}, {"timeoutMinutes", 5}, {"restarts", 2}, {"disabledReason", ""}},
       "on (5 min), 2 restarts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeWatchdog(c.watchdog), c.want);
  }
}

// In human form the watchdog map of each listed runner and of the one runner shows as its
// summary; other lists, other values and the JSON forms keep the map.
TEST(RunnerPayloadTest, HumanFormSummarizesTheWatchdogsOfRunnersAndRunnerOnly) {
  const json::Value wd = {{"enabled", true}, {"timeoutMinutes", 15}, {"restarts", 0}};
  json::Value data = json::sortedObject({
      {"runners", json::Value::array({{{"id", 1}, {"watchdog", wd}}, {{"id", 2}, {"watchdog", nullptr}}, "x"})},
      {"runner", {{"watchdog", wd}}},
      {"items", json::Value::array({{{"watchdog", wd}}})},
  });
  const output::Data payload = runnerData(data);

  EXPECT_EQ(output::formText(payload.payload(), output::Form::Human),
            "Items:\n"
            "  -\n"
            "    Watchdog:\n"
            "      Enabled: true\n"
            "      Restarts: 0\n"
            "      Timeout Minutes: 15\n"
            "Runner:\n"
            "  Watchdog: on (15 min), 0 restarts\n"
            "Runners:\n"
            "  -\n"
            "    ID: 1\n"
            "    Watchdog: on (15 min), 0 restarts\n"
            "  -\n"
            "    ID: 2\n"
            "  - x\n");

  EXPECT_EQ(output::formText(payload.payload(), output::Form::Json), json::encode(data));
  EXPECT_EQ(output::formText(payload.payload(), output::Form::Jsonl),
            R"({"watchdog":{"enabled":true,"restarts":0,"timeoutMinutes":15}})"
            "\n");

  // Data that is no map has no runners to summarize.
  EXPECT_EQ(output::formText(runnerData(json::Value::array({{{"watchdog", wd}}})).payload(), output::Form::Human),
            "-\n  Watchdog:\n    Enabled: true\n    Restarts: 0\n    Timeout Minutes: 15\n");
}

TEST(RunnerPayloadTest, HumanSuccessShowsTheSummarySanitized) {
  json::Value runner = {{"name", "a\u200bb"},
                        {"watchdog",
                         {{"enabled", true},
                          {"timeoutMinutes", 15},
                          {"restarts", 1},
                          {"lastRestartAt", "2024-05-01T10:00:00Z\n"},
                          {"lastRestartResult", "RESUMED"}}}};
  io::StringWriter sink;
  output::CommandOutput out{sink, [] { return std::string("human"); }, [] { return std::string(); }};
  output::SuccessEnvelope env{true, "runner.get", runnerData({{"runner", runner}}), {}, {}};
  ASSERT_EQ(out.success(env), nullptr);
  EXPECT_EQ(sink.text(),
            "runner.get\n"
            "Runner:\n"
            "  Name: a\\u200Bb\n"
            "  Watchdog: on (15 min), 1 restart, last 2024-05-01T10:00:00Z\\u000A (resumed)\n");
}

TEST(RunnerListPayloadTest, JsonIsTheDataMapsBytes) {
  // Texts that need escapes, non-ASCII and the characters only files escape.
  std::vector<SafeRunner> runners;
  for (const char* name : {"plain", "tab\there \"quoted\" <b>&amp;", "\u00e9\u4e2d \x7f\x01"}) {
    const std::string quoted = json::Value(name).dump();  // the name as a JSON string, quotes included
    auto r = decodeRunner(testing::runnerSample("12", quoted.substr(1, quoted.size() - 2)));
    ASSERT_TRUE(r.ok()) << name;
    runners.push_back(*r);
  }
  runners.back().Labels = {"team=a\"b", "\u00fc"};
  const json::Value externals = json::Value::array({json::sortedObject({{"runnerId", "9"}, {"name", "<x>"}})});
  for (const bool withExternals : {false, true}) {
    RunnerListPayload payload("pro\u00f1le", "https://api.example", runners,
                              withExternals ? std::optional<json::Value>(externals) : std::nullopt);
    std::string viaMap;
    output::appendJson(viaMap, payload.value(), false);
    EXPECT_EQ(output::formText(payload, output::Form::Json), viaMap) << withExternals;
  }
  EXPECT_EQ(output::formText(RunnerListPayload({}, {}, {}, std::nullopt), output::Form::Json),
            R"({"origin":"","profile":"","runners":[]})");
}

}  // namespace
}  // namespace vantrel::commands::runner
