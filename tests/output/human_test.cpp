/*
 * Checks the plain-text form of JSON values: labels made from keys, indentation, escaping of
 * characters that could disturb a terminal, and warning lines. The value renderer is first pinned
 * against literal text. It then serves as the reference for the streaming writer, which gets the
 * same values as a series of calls and must produce the same bytes however its buffer is cut. A
 * mistake in the renderer can therefore only be caught by the literal tests, not by the
 * comparisons.
 */
#include "output/human.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/replay_value.h"

namespace vantrel::output {
namespace {

// Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which doesn't
// compile in a function that returns a string.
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
  // Sorting by label would give ID, Show in dashboard, Zone, so this order proves that the raw
  // keys are compared.
  EXPECT_EQ(render(mixed), "Zone: x\nID: 7\nShow in dashboard: true\n");
}

// Each level adds two blanks. An empty map leaves its label with nothing below it, while an empty
// list says "(none)", so the two can be told apart. A list inside a list gets a bare "-" with its
// elements one level deeper.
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
  // The given indent is put in front of every line, not just the first.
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
  // The same failing writer does report an error once there is a line to write, so the check above
  // passes because nothing was written and not because errors are lost.
  EXPECT_NE(humanValue(w, json::Value{{"a", 1}}, ""), nullptr);
}

// Camel case gives one capitalised word per part, while underscores and dashes give a sentence
// with only its first word capitalised: sshKeyIds becomes "Ssh Key Ids", dry_run "Dry run". Empty
// parts vanish, so __a__b is "A b". A few keys have fixed labels that the rules would not produce,
// such as monitoringEnabled. A whole word id becomes ID, but Ids stays as it is.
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
  // The entries sit on the edges of the ranges, where an off-by-one would show: 0x600 and 0x605
  // are format characters, 0x5FF and 0x606 are not. 0x2065 is a gap between format characters and
  // must stay false.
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

// The brackets and the colon are written even for an empty code and message, so each warning gives
// exactly one line.
TEST(HumanWarningsTest, OneSanitizedLinePerWarning) {
  io::StringWriter w;
  ASSERT_EQ(humanWarnings(w, {{"FILE_CREDENTIAL_STORE", "kept\nin a file"}, {"", ""}}), nullptr);
  EXPECT_EQ(w.text(), "Warning [FILE_CREDENTIAL_STORE]: kept\\u000Ain a file\nWarning []: \n");
}

TEST(HumanWriterTest, WritesWhatTheValueRendererWrites) {
  struct Case {
    const char* name;
    json::Value value;
  };
  const Case cases[] = {
      {"scalar", "plain"},
      {"null", nullptr},
      {"empty map", json::Value::object()},
      {"empty list", json::Value::array()},
      {"nulls left out of maps, shown in lists", {{"gone", nullptr}, {"list", {1, nullptr, "x"}}}},
      {"nested maps and lists",
       {{"runners",
         {{{"name", "alpha"}, {"labels", {"gpu"}}, {"burst", json::Value::object()}, {"none", json::Value::array()}},
          "plain",
          json::Value::array({json::Value::array()})}},
        {"profile", "default"}}},
      {"labels and texts sanitized", {{"monitoringEnabled", true}, {"runnerId", -7}, {"note\n", "a\u202eb\x01"}}},
      {"numbers", {{"price", 4.5}, {"count", 0}, {"flag", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringWriter sink;
    // A piece size of 1 makes the buffer hand over text at the first chance, so the writer can't
    // rely on going back to text it has already produced.
    io::PieceBuffer out(sink, 1);  // written at every cut
    HumanWriter w(out);
    testing::replayValue(w, c.value, true);
    // finish() has to come before the comparison, since text still held in the buffer reaches the
    // sink only then.
    ASSERT_EQ(out.finish(), nullptr);
    EXPECT_EQ(sink.text(), render(c.value));
  }
}

TEST(NormalizedTest, SortsKeysAtEveryLevel) {
  // The keys are reversed at three depths, one of them inside a list, so a sort that stops at the
  // top or skips lists would fail.
  json::Value v = {{"b", {{"y", 1}, {"x", json::Value::array({{{"d", 1}, {"c", 2}}})}}}, {"a", 1.5}};
  EXPECT_EQ(json::encode(normalized(v)), R"({"a":1.5,"b":{"x":[{"c":2,"d":1}],"y":1}})");
}

// The writer's calls give the renderer's text for the same value, keys in byte order: hostile
// texts, every shape of nesting, empty lists and maps, nulls in maps, lists and at the top.
TEST(HumanWriterTest, GivesTheTextOfTheValueOfTheSameCalls) {
  const json::Value texts = json::Value::array({"quote \" backslash \\ slash /", "tab\tline\nreturn\rbell\x07",
                                                "\x1f\x7f", "caf\xC3\xA9 \xE2\x82\xAC", "bad \xFF byte", "cut \xE2\x82",
                                                "<b>&amp;</b>", "", "zero\u200bwidth", "line\u2028sep", "bidi\u202e"});
  json::Value runner = json::Value::object();
  runner["name"] = "a\u200bb\n";
  runner["monitoringEnabled"] = false;
  runner["runnerId"] = "12";
  runner["labels"] = texts;
  runner["sshKeyIds"] = json::Value::array();
  runner["monthlyPrice"] = nullptr;
  runner["watchdog"] = {{"enabled", true}, {"restarts", 0}, {"lastRestartAt", nullptr}};
  runner["github"] = json::Value::object();
  runner["weird key\x01_with-dashes"] = 1.5;
  const json::Value cases[] = {
      json::Value{{"profile", "p\x1b[31m"}, {"origin", ""}, {"runners", json::Value::array({runner, runner})}},
      json::Value{{"runners", json::Value::array()}, {"nested", json::Value::array({json::Value::array(), texts})}},
      json::Value::array({nullptr, 1, json::Value::array({json::Value::object(), nullptr}), "x"}),
      json::Value::array(),
      json::Value::object(),
      json::Value{{"n", json::Value::array({0.0, -0.0, 1e20, std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<std::int64_t>::min()})}},
      json::Value("top\u2029"),
      json::Value(7),
      json::Value(nullptr),
  };
  for (const json::Value& c : cases) {
    // These cases have no names, so the value itself is the trace. Some texts hold invalid UTF-8,
    // on which dump throws by default; the replace handler keeps the trace from ending the test.
    SCOPED_TRACE(c.dump(-1, ' ', true, json::Value::error_handler_t::replace));
    io::StringWriter w;
    io::PieceBuffer out(w, 64);  // small pieces: cutting changes no byte
    HumanWriter human(out);
    testing::replayValue(human, c, true);
    ASSERT_EQ(out.finish(), nullptr);
    EXPECT_EQ(w.text(), render(c));

    // The second round hands over the value whole, inside an object that is already open, so it
    // must pick up the current depth and the pending label. For the null case the "value" key has
    // to vanish, as a null in a map does, leaving empty text on both sides.
    io::StringWriter generic;
    io::PieceBuffer place(generic);
    HumanWriter inPlace(place);
    inPlace.beginObject();
    inPlace.key("value");
    inPlace.value(c);
    inPlace.endObject();
    ASSERT_EQ(place.finish(), nullptr);
    EXPECT_EQ(generic.text(), render(json::Value{{"value", c}}));
  }
}

}  // namespace
}  // namespace vantrel::output
