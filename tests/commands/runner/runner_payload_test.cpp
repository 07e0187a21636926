/*
 * Checks how runner data is written in the Human, Json and Jsonl forms, and how a watchdog map
 * turns into a one-line summary. The first tests pin the wording and the places where the summary
 * applies. Later ones compare the typed payloads, which write straight from runner records, with
 * the generic payload built from their own value() map. That map is the reference, so a member
 * added to a record must come out the same by both routes. Hostile texts are used there because
 * the two routes must also agree on escaping.
 */
#include "commands/runner/runner_payload.h"

#include <gtest/gtest.h>

#include "output/command_output.h"
#include "output/json_text.h"
#include "support/runner_sample.h"

namespace vantrel::commands::runner {
namespace {

// The summary is built in parts: on or off with the minutes, the restart count, the last restart
// with its result, then the reason for switching off. A part whose value is null, missing or empty
// is left out, except that a restart time without a usable result reads "in progress".
TEST(WatchdogTest, DescribesEachPart) {
  struct Case {
    const char* name;
    json::Value watchdog;
    std::string want;
  };
  // The cases cover the points where the wording branches. One restart is singular, while 0, 2 and
  // 11 are plural. RESTART_LIMIT has a sentence of its own, whereas PROVIDER_ERROR is merely put
  // in lower case with a space for the underscore. The text "true" is not the boolean, so that
  // watchdog counts as off.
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
  // One map is used in several places below, so a difference in the output can come only from
  // where the map stands, not from what it holds.
  const json::Value wd = {{"enabled", true}, {"timeoutMinutes", 15}, {"restarts", 0}};
  // The runners list mixes a normal runner, one whose watchdog is null and a plain text. Neither
  // of the last two may upset the summarizing: the null member vanishes from the human text and
  // the text is printed as it is.
  json::Value data = json::sortedObject({
      {"runners", json::Value::array({{{"id", 1}, {"watchdog", wd}}, {{"id", 2}, {"watchdog", nullptr}}, "x"})},
      {"runner", {{"watchdog", wd}}},
      {"items", json::Value::array({{{"watchdog", wd}}})},
  });
  const output::Data payload = runnerData(data);

  // The map under Items stays spelled out member by member, while those under Runner and Runners
  // become one line. Keys are printed as titles in sorted order.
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

  // The Json form must equal the encoding of the untouched input, which shows that the summary is
  // made for the human text and doesn't replace the stored data.
  EXPECT_EQ(output::formText(payload.payload(), output::Form::Json), json::encode(data));
  // Only the element of items gets a line here; the runner and runners members add none, although
  // they are in the same map.
  EXPECT_EQ(output::formText(payload.payload(), output::Form::Jsonl),
            R"({"watchdog":{"enabled":true,"restarts":0,"timeoutMinutes":15}})"
            "\n");

  // Data that is no map has no runners to summarize.
  EXPECT_EQ(output::formText(runnerData(json::Value::array({{{"watchdog", wd}}})).payload(), output::Form::Human),
            "-\n  Watchdog:\n    Enabled: true\n    Restarts: 0\n    Timeout Minutes: 15\n");
}

// The summary is put together from values that came with the data, so it has to pass through the
// same escaping as ordinary texts. Otherwise a line feed in lastRestartAt would break the output
// into a false extra line.
TEST(RunnerPayloadTest, HumanSuccessShowsTheSummarySanitized) {
  json::Value runner = {{"name", "a\u200bb"},
                        {"watchdog",
                         {{"enabled", true},
                          {"timeoutMinutes", 15},
                          {"restarts", 1},
                          {"lastRestartAt", "2024-05-01T10:00:00Z\n"},
                          {"lastRestartResult", "RESUMED"}}}};
  io::StringWriter sink;
  // The two callbacks supply settings as texts; the first selects the human form, which is the one
  // that holds the summary.
  output::CommandOutput out{sink, [] { return std::string("human"); }, [] { return std::string(); }};
  output::SuccessEnvelope env{true, "runner.get", runnerData({{"runner", runner}}), {}, {}};
  // A null result means that the write succeeded; without it the text in the sink would not be
  // worth comparing.
  ASSERT_EQ(out.success(env), nullptr);
  // The zero-width space in the name and the line feed in the time both show up as visible
  // escapes, and the summary still fits on one line.
  EXPECT_EQ(sink.text(),
            "runner.get\n"
            "Runner:\n"
            "  Name: a\\u200Bb\n"
            "  Watchdog: on (15 min), 1 restart, last 2024-05-01T10:00:00Z\\u000A (resumed)\n");
}

// A runner with every member filled, its texts the hostile ones: escapes, control and format
// characters, line separators, invalid UTF-8, and the characters only files escape.
SafeRunner hostileRunner(const std::string& id, const std::string& text) {
  // Starting from a decoded sample gives valid values to the members that aren't overwritten
  // below, so the texts and optional parts are the things that vary.
  auto r = decodeRunner(testing::runnerSample(id, "plain"));
  EXPECT_TRUE(r.ok());
  SafeRunner out = *r;
  out.Name = text;
  out.Executor = text;
  out.IPv4 = text + "4";
  out.StateDescription = text;
  out.LocationCountry = text;
  out.GitlabHost = std::nullopt;
  out.SSHKeyIDs = {"1", text};
  // Besides the hostile text, the labels hold a quote inside a value, a non-ASCII letter and an
  // empty label, so the list separators and the quoting are tested within one list.
  out.Labels = {text, "team=a\"b", "\u00fc", ""};
  out.MetricsConnectionID = "3";
  out.MetricsConnectionName = text;
  out.MetricsStatus = MetricsStatus{"OK\n", "2024-05-01T10:00:00Z"};
  out.MonthlyPrice = MonthlyPrice{"12.49", text, "month", "<excl>"};
  out.CacheName = text;
  out.Platform = "GITHUB";
  out.GitHub = GitHubScope{text, std::nullopt, "group"};
  out.Burst = BurstReference{"5", "6", "RUNNER", text};
  // This watchdog has all its optional parts, so its summary is the longest one, with the restart
  // limit sentence at the end.
  out.Watchdog = RunnerWatchdog{false, 15, 1, "2024-05-01T10:00:00Z", "RESUME_FAILED", "RESTART_LIMIT"};
  out.Provider = "digitalocean";
  out.DigitalOceanConnectionID = "8";
  return out;
}

// Every form writes the bytes the data map gives in it, on hostile texts, with and without
// external runners, for an empty list too.
TEST(RunnerListPayloadTest, EveryFormIsTheDataMapsBytes) {
  // The list ends up with seven runners: six hostile ones with ids 12 to 17, one for each text,
  // and the plain sample with id 99.
  std::vector<SafeRunner> runners;
  const char* texts[] = {"plain",
                         "tab\there \"quoted\" <b>&amp;",
                         "\u00e9\u4e2d \x7f\x01",
                         "bad \xFF byte cut \xE2\x82",
                         "zero\u200bwidth line\u2028sep bidi\u202e esc\x1b[31m",
                         ""};
  int id = 12;
  for (const char* text : texts) runners.push_back(hostileRunner(std::to_string(id++), text));
  runners.push_back(*decodeRunner(testing::runnerSample("99", "sample")));  // the optional members left out
  // A watchdog that never restarted covers the other extreme: its three optional members are
  // empty, so the record and the map must agree on leaving them out of the summary.
  runners.back().Watchdog = RunnerWatchdog{true, 30, 0, std::nullopt, std::nullopt, std::nullopt};

  // External runners are passed through as ready-made JSON rather than records. The second has
  // members given out of order, a null and a watchdog map of its own, so ordering and summarizing
  // are compared for these entries too.
  const json::Value externals = json::Value::array(
      {json::sortedObject({{"runnerId", "9"}, {"name", "<x>\u2028"}, {"labels", json::Value::array()}}),
       json::Value{{"watchdog", {{"enabled", true}}}, {"b", nullptr}, {"a", 1}}});
  struct Case {
    const char* name;
    std::vector<SafeRunner> runners;
    std::optional<json::Value> externals;
  };
  // A missing external list and an empty one are separate cases, since the first must leave the
  // member out while the second still has a list to write. Both are also tried without ordinary
  // runners.
  const Case cases[] = {
      {"runners", runners, std::nullopt},
      {"runners and external runners", runners, externals},
      {"empty external list", runners, json::Value::array()},
      {"nothing", {}, std::nullopt},
      {"external runners only", {}, externals},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first text holds a non-ASCII letter and a line feed, so the members outside the list
    // also go through the escaping.
    RunnerListPayload payload("pro\u00f1le\n", "https://api.example", c.runners, c.externals);
    // The reference comes from the payload itself, so what is tested is that direct writing and
    // writing by way of the map agree, not that the map has the right content.
    const json::Value map = payload.value();
    const output::ValuePayload generic(map);
    const RunnerPayload viaMap(map);
    // Json and Jsonl keep the watchdog map and are therefore compared with the generic payload.
    // The human form replaces it by the summary, so it needs RunnerPayload as its partner; the
    // generic one would print the map in full.
    EXPECT_EQ(output::formText(payload, output::Form::Json), output::formText(generic, output::Form::Json));
    EXPECT_EQ(output::formText(payload, output::Form::Jsonl), output::formText(generic, output::Form::Jsonl));
    EXPECT_EQ(output::formText(payload, output::Form::Human), output::formText(viaMap, output::Form::Human));
  }
  // The one literal check in this test: with nothing given, the texts and the list are still
  // written, while no member for external runners appears.
  EXPECT_EQ(output::formText(RunnerListPayload({}, {}, {}, std::nullopt), output::Form::Json),
            R"({"origin":"","profile":"","runners":[]})");
}

// There are two versions of describeWatchdog, one for the record and one for its JSON map. The
// wording is pinned by the test on maps above, so agreement here carries it over to records.
TEST(WatchdogTest, TheRecordsSummaryIsThatOfItsMap) {
  // The fourth case has an empty result, which reads as in progress, and the last has a result
  // without a restart time together with an empty reason. These are the spots where an empty
  // optional and an empty text could be treated differently.
  const RunnerWatchdog cases[] = {
      {true, 15, 1, "2024-05-01T10:00:00Z", "RESUMED", std::nullopt},
      {false, 15, 1, "t", "RESUME_FAILED", "RESTART_LIMIT"},
      {true, 30, 0, std::nullopt, std::nullopt, std::nullopt},
      {true, 5, 11, "t", "", std::nullopt},
      {false, 5, 2, std::nullopt, std::nullopt, "PROVIDER_ERROR"},
      {true, 5, 2, std::nullopt, "SUCCEEDED", ""},
  };
  for (const RunnerWatchdog& w : cases) {
    const json::Value map = json::toValue(w, kRunnerWatchdogFields);
    // The records have no case names, so the dumped map identifies the one that failed.
    SCOPED_TRACE(map.dump());
    EXPECT_EQ(describeWatchdog(w), describeWatchdog(map));
  }
}

// The one-runner data of get, watch, wait and a change writes the bytes of its data map in every
// form, whichever members sort before and after "runner".
TEST(OneRunnerPayloadTest, EveryFormIsTheDataMapsBytes) {
  // The second state ends in a line separator, so the extra members need escaping as well as the
  // runner.
  const json::Value observations = json::Value::array({{{"state", "CREATING"}}, {{"state", "READY\u2028"}}});
  struct Case {
    const char* name;
    json::Value rest;
  };
  // The runner has to be slotted into the other members in sorted order. In "change", name and
  // profile come before it, runnerId and state after it; with "nothing else" it stands alone. The
  // items list is there because Jsonl writes the elements of such a list line by line.
  const Case cases[] = {
      {"get", json::sortedObject({{"profile", "p\x1b"}, {"origin", "https://o"}})},
      {"watch", json::sortedObject({{"profile", "p"}, {"origin", "o"}, {"observations", observations}})},
      {"change", json::sortedObject({{"profile", "p"},
                                     {"origin", "o"},
                                     {"runnerId", "12"},
                                     {"name", "n<&>"},
                                     {"state", "READY"},
                                     {"idempotencyKey", "k"},
                                     {"paid_resource_effect", "runs"}})},
      {"nothing else", json::Value::object()},
      {"a list key", json::sortedObject({{"items", json::Value::array({1, {{"b", 1}, {"a", 2}}})}})},
  };
  for (const Case& c : cases) {
    // Each set of members is tried with a harmless runner and with one holding an invalid byte, a
    // tab and a zero-width space, so a failure shows whether placing or escaping is at fault.
    for (const char* text : {"plain", "bad \xFF byte\ttab \u200b"}) {
      SCOPED_TRACE(std::string(c.name) + " " + text);
      OneRunnerPayload payload(c.rest, hostileRunner("12", text));
      const json::Value map = payload.value();
      const output::ValuePayload generic(map);
      EXPECT_EQ(output::formText(payload, output::Form::Json), output::formText(generic, output::Form::Json));
      EXPECT_EQ(output::formText(payload, output::Form::Jsonl), output::formText(generic, output::Form::Jsonl));
      // As with the list payload, the human text is compared by way of RunnerPayload, because the
      // generic payload wouldn't shorten the watchdog.
      EXPECT_EQ(output::formText(payload, output::Form::Human),
                output::formText(RunnerPayload(map), output::Form::Human));
    }
  }
}

}  // namespace
}  // namespace vantrel::commands::runner
