#include "output/human.h"

#include <gtest/gtest.h>

namespace vantrel::output {
namespace {

std::string render(const json::Value& v, std::string_view indent = "") {
  io::StringWriter w;
  EXPECT_EQ(humanValue(w, v, indent), nullptr);
  return w.text();
}

TEST(HumanValueTest, SortsRawKeysAndSkipsNulls) {
  json::Value data = json::Value::object();
  data["runners"] = json::Value::array();
  data["profile"] = "default";
  data["origin"] = nullptr;
  EXPECT_EQ(render(data), "Profile: default\nRunners:\n  (none)\n");

  // Raw keys in byte order ("Zone" < "id" < "monitoringEnabled"), not the order of the labels.
  json::Value mixed = json::Value::object();
  mixed["monitoringEnabled"] = true;
  mixed["id"] = 7;
  mixed["Zone"] = "x";
  EXPECT_EQ(render(mixed), "Zone: x\nID: 7\nShow in dashboard: true\n");
}

TEST(HumanValueTest, NestsMapsAndListsWithTwoBlankIndents) {
  json::Value runner = json::Value::object();
  runner["name"] = "alpha";
  runner["labels"] = json::Value::array({"gpu", "arm64"});
  runner["burst"] = json::Value::object();
  runner["monthlyPrice"] = {{"currency", "EUR"}, {"amount", 4.5}};
  runner["sshKeyIds"] = json::Value::array({json::Value::array({1}), json::Value::array()});
  json::Value data = {{"runners", json::Value::array({runner, "plain"})}};
  EXPECT_EQ(render(data),
            "Runners:\n"
            "  -\n"
            "    Burst:\n"
            "    Labels:\n"
            "      - gpu\n"
            "      - arm64\n"
            "    Monthly Price:\n"
            "      Amount: 4.5\n"
            "      Currency: EUR\n"
            "    Name: alpha\n"
            "    Ssh Key Ids:\n"
            "      -\n"
            "        - 1\n"
            "      -\n"
            "        (none)\n"
            "  - plain\n");
}

TEST(HumanValueTest, PrintsScalarsPlainAndSanitized) {
  json::Value data = json::Value::object();
  data["big"] = 10000000000LL;
  data["neg"] = -3;
  data["ratio"] = 0.25;
  data["off"] = false;
  data["text"] = "two\nlines\u202e";
  data["bad\tkey"] = "v";
  EXPECT_EQ(render(data, "> "),
            "> Bad\\u0009key: v\n"
            "> Big: 10000000000\n"
            "> Neg: -3\n"
            "> Off: false\n"
            "> Ratio: 0.25\n"
            "> Text: two\\u000Alines\\u202E\n");
}

TEST(HumanValueTest, EmptyMapWritesNothing) {
  io::StringWriter w;
  w.setFail(true);  // no write is attempted for empty output
  EXPECT_EQ(humanValue(w, json::Value::object(), ""), nullptr);
  EXPECT_NE(humanValue(w, json::Value{{"a", 1}}, ""), nullptr);
}

TEST(HumanLabelTest, Labels) {
  struct Case {
    const char* key;
    const char* label;
  };
  const Case cases[] = {
      {"runnerId", "Runner ID"},
      {"externalRunners", "External Runners"},
      {"sshKeyIds", "Ssh Key Ids"},
      {"dry_run", "Dry run"},
      {"paid_resource_effect", "Paid resource effect"},
      {"ipv4", "Ipv4"},
      {"id", "ID"},
      {"ID", "ID"},
      {"monitoringEnabled", "Show in dashboard"},
      {"metricsConnectionId", "Metrics destination ID"},
      {"metricsConnectionName", "Metrics destination"},
      {"github", "GitHub"},
      {"digitalOceanConnectionId", "Digital Ocean Connection ID"},
      {"cpuURL", "Cpu URL"},
      {"id_token", "ID token"},
      {"previous-version", "Previous version"},
      {"__a__b", "A b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(humanLabel(c.key), c.label);
  }
}

TEST(SanitizeHumanTest, EscapesControlsFormatCharactersAndSeparators) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain text", "runner-1 <ok> & done", "runner-1 <ok> & done"},
      {"line feed", "a\nb", "a\\u000Ab"},
      {"tab", "a\tb", "a\\u0009b"},
      {"NUL and DEL", std::string("\0\x7f", 2), "\\u0000\\u007F"},
      {"C1 control", "\xc2\x9f", "\\u009F"},
      {"right-to-left override", "\xe2\x80\xae", "\\u202E"},
      {"zero width space", "\xe2\x80\x8b", "\\u200B"},
      {"soft hyphen", "\xc2\xad", "\\u00AD"},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"byte order mark", "\xef\xbb\xbf", "\\uFEFF"},
      {"language tag beyond 16 bits", "\xf3\xa0\x80\x81", "\\uE0001"},
      {"invalid byte",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"truncated sequence",
       "\xe2\x82"
       "x",
       "\xef\xbf\xbd\xef\xbf\xbdx"},
      {"encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"printable non-ASCII kept", "h\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5 \xf0\x9f\x9a\x80 \xef\xbf\xbd",
       "h\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5 \xf0\x9f\x9a\x80 \xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitizeHuman(c.in), c.want);
  }
}

TEST(SanitizeHumanTest, FormatCategoryBoundaries) {
  struct Case {
    char32_t cp;
    bool format;
  };
  const Case cases[] = {
      {0xAC, false},   {0xAD, true},     {0x5FF, false},  {0x600, true},    {0x605, true},    {0x606, false},
      {0x61C, true},   {0x890, true},    {0x892, false},  {0x180E, true},   {0x200A, false},  {0x200B, true},
      {0x200F, true},  {0x2010, false},  {0x2065, false}, {0x2066, true},   {0x206F, true},   {0x2070, false},
      {0xFEFF, true},  {0xFFFB, true},   {0xFFFC, false}, {0x110BD, true},  {0x13440, false}, {0x1343F, true},
      {0x1D17A, true}, {0xE0000, false}, {0xE007F, true}, {0xE0080, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    EXPECT_EQ(isFormatCharacter(c.cp), c.format);
  }
}

TEST(HumanWarningsTest, OneSanitizedLinePerWarning) {
  io::StringWriter w;
  ASSERT_EQ(humanWarnings(w, {{"FILE_CREDENTIAL_STORE", "kept\nin a file"}, {"", ""}}), nullptr);
  EXPECT_EQ(w.text(), "Warning [FILE_CREDENTIAL_STORE]: kept\\u000Ain a file\nWarning []: \n");
}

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

TEST(WatchdogTest, SummarizesRunnersAndRunnerOnly) {
  json::Value wd = {{"enabled", true}, {"timeoutMinutes", 15}, {"restarts", 0}};
  json::Value data = {
      {"runners", json::Value::array({{{"id", 1}, {"watchdog", wd}}, {{"id", 2}, {"watchdog", nullptr}}, "x"})},
      {"runner", {{"watchdog", wd}}},
      {"items", json::Value::array({{{"watchdog", wd}}})},
  };
  json::Value& out = summarizeRunnerWatchdogs(data);
  EXPECT_EQ(&out, &data);
  EXPECT_EQ(data["runners"][0]["watchdog"], "on (15 min), 0 restarts");
  EXPECT_TRUE(data["runners"][1]["watchdog"].is_null());
  EXPECT_EQ(data["runner"]["watchdog"], "on (15 min), 0 restarts");
  EXPECT_EQ(data["items"][0]["watchdog"], wd);

  json::Value notMap = json::Value::array({{{"watchdog", wd}}});
  EXPECT_EQ(summarizeRunnerWatchdogs(notMap)[0]["watchdog"], wd);
}

TEST(NormalizedTest, SortsKeysAtEveryLevel) {
  json::Value v = {{"b", {{"y", 1}, {"x", json::Value::array({{{"d", 1}, {"c", 2}}})}}}, {"a", 1.5}};
  EXPECT_EQ(json::encode(normalized(v)), R"({"a":1.5,"b":{"x":[{"c":2,"d":1}],"y":1}})");
}

}  // namespace
}  // namespace vantrel::output
