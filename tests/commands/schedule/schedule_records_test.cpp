/*
 * Fixes the rules for schedule values in decoded answers, in the check of values, in zone names
 * and in clock text. The check has a strict form for flags and a lenient one that matches what
 * decoding accepts. Zone names other than UTC depend on files below zoneDirectory, a global that
 * one test points elsewhere for its duration.
 */
#include "commands/schedule/schedule_records.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel::commands::schedule {
namespace {

// The order of the keys matters, because a test compares the encoded schedule with this text byte
// for byte.
const std::string kValid = R"({"scheduleId":3,"zoneId":"UTC","startTime":{"hour":8,"minute":0},"stopTime":null,)"
                           R"("durationMinutes":60,"daysOfWeek":["Mon","Fri"],"enabled":true})";

// Replaces a member or adds a new one. The value is JSON text, so a string needs its own quotes:
// null gives a JSON null, not the word.
std::string with(const std::string& key, const std::string& value) {
  json::Value v = json::Value::parse(kValid);
  v[key] = json::Value::parse(value);
  return json::encode(v);
}

// Both unreadable text and a schedule that is refused come back as nullopt.
std::optional<RunnerSchedule> decode(const std::string& text) {
  auto doc = json::Document::parse(std::string(text));
  if (!doc) return std::nullopt;
  return decodeRunnerSchedule(doc->root());
}

TEST(DecodeRunnerScheduleTest, SevenExactKeysAndTheLenientRule) {
  auto s = decode(kValid);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->ScheduleID, 3);
  EXPECT_FALSE(s->StopTime.has_value());
  EXPECT_EQ(s->DurationMinutes, 60);
  EXPECT_EQ(json::encode(toJson(*s)), kValid);

  struct Case {
    const char* name;
    std::string answer;
    bool ok;
  };
  // These three are built by hand because with can set a member but not remove one.
  json::Value noMinute = json::Value::parse(kValid);
  noMinute["startTime"].erase("minute");
  json::Value noKey = json::Value::parse(kValid);
  noKey.erase("durationMinutes");
  json::Value wrongCase = json::Value::parse(kValid);
  wrongCase.erase("enabled");
  wrongCase["Enabled"] = true;
  // All seven keys must be present in their exact spelling, while unknown extra ones are ignored.
  // Having both ends, neither end or no day is accepted here. A number must be written as an
  // integer, so 60.0 is refused although it equals 60.
  const Case cases[] = {
      {"both ends", with("stopTime", R"({"hour":9,"minute":0})"), true},
      {"neither end", with("durationMinutes", "null"), true},
      {"no days", with("daysOfWeek", "[]"), true},
      {"extra members", with("other", "1"), true},
      {"duration 0", with("durationMinutes", "0"), false},
      {"duration 1441", with("durationMinutes", "1441"), false},
      {"scheduleId 0", with("scheduleId", "0"), false},
      {"scheduleId as a string", with("scheduleId", R"("3")"), false},
      {"hour 24", with("startTime", R"({"hour":24,"minute":0})"), false},
      {"no minute", json::encode(noMinute), false},
      {"a key missing", json::encode(noKey), false},
      {"a key spelled otherwise", json::encode(wrongCase), false},
      {"a null zone", with("zoneId", "null"), false},
      {"an unknown zone", with("zoneId", R"("Nowhere/Else")"), false},
      {"a stop before the start", with("stopTime", R"({"hour":7,"minute":0})"), false},
      {"a lower-case day", with("daysOfWeek", R"(["mon"])"), false},
      {"a fraction", with("durationMinutes", "60.0"), false},
      {"null", "null", false},
      {"an array", "[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.answer).has_value(), c.ok);
  }
}

TEST(ValidScheduleValuesTest, TheStrictFormOfFlags) {
  using Stop = std::optional<ScheduleTime>;
  using Minutes = std::optional<std::int64_t>;
  using Days = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string zone;
    ScheduleTime start;
    Stop stop;
    Minutes duration;
    Days days;
    bool strict, lenient;
  };
  // The two forms part in just three rows: both ends, neither end, and no day. A stop must be
  // later than the start on the same day, by as little as one minute, so 22:00 to 06:00 fails in
  // both forms. Durations run from 1 to 1440. The Europe/Berlin row reads the zone data of the
  // host and fails on a host without it.
  const Case cases[] = {
      {"a duration", "UTC", {8, 0}, {}, 480, {"Mon"}, true, true},
      {"a stop a minute later", "UTC", {8, 0}, ScheduleTime{8, 1}, {}, {"Sat", "Sun"}, true, true},
      {"the whole day", "UTC", {0, 0}, {}, 1440, {"Sun"}, true, true},
      {"a zone of the host", "Europe/Berlin", {8, 0}, {}, 60, {"Mon"}, true, true},
      {"across midnight", "UTC", {22, 0}, ScheduleTime{6, 0}, {}, {"Mon"}, false, false},
      {"stop equal to start", "UTC", {8, 0}, ScheduleTime{8, 0}, {}, {"Mon"}, false, false},
      {"both ends", "UTC", {8, 0}, ScheduleTime{9, 0}, 60, {"Mon"}, false, true},
      {"neither end", "UTC", {8, 0}, {}, {}, {"Mon"}, false, true},
      {"no day", "UTC", {8, 0}, {}, 60, {}, false, true},
      {"a day twice", "UTC", {8, 0}, {}, 60, {"Mon", "Mon"}, false, false},
      {"Monday", "UTC", {8, 0}, {}, 60, {"Monday"}, false, false},
      {"1441 minutes", "UTC", {8, 0}, {}, 1441, {"Mon"}, false, false},
      {"no minutes", "UTC", {8, 0}, {}, 0, {"Mon"}, false, false},
      {"a trailing blank", "UTC ", {8, 0}, {}, 60, {"Mon"}, false, false},
      {"an empty zone", "", {8, 0}, {}, 60, {"Mon"}, false, false},
      {"an unknown zone", "Mars/Olympus", {8, 0}, {}, 60, {"Mon"}, false, false},
      {"a directory of the database", "Europe", {8, 0}, {}, 60, {"Mon"}, false, false},
      {"a path out of the database", "../../../etc/passwd", {8, 0}, {}, 60, {"Mon"}, false, false},
      {"an absolute path", "/usr/share/zoneinfo/UTC", {8, 0}, {}, 60, {"Mon"}, false, false},
      {"an empty component", "Europe//Berlin", {8, 0}, {}, 60, {"Mon"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validScheduleValues(c.zone, c.start, c.stop, c.duration, c.days, true), c.strict);
    EXPECT_EQ(validScheduleValues(c.zone, c.start, c.stop, c.duration, c.days, false), c.lenient);
  }
}

TEST(KnownTimeZoneTest, UTCAlwaysOtherNamesOnlyFromTheDatabase) {
  vantrel::testing::TempDir dir;
  // The directory is shared by the whole process, so it is put back at the end for the tests that
  // need the host's data. The checks in between are EXPECT, since an ASSERT would return early and
  // skip that step.
  const std::string saved = zoneDirectory;
  zoneDirectory = dir.path().string();  // a host without zone data
  EXPECT_TRUE(knownTimeZone("UTC"));
  EXPECT_FALSE(knownTimeZone("Europe/Berlin"));
  std::filesystem::create_directories(dir.path() / "Etc");
  // The first bytes of a file decide: TZif marks compiled zone data, while the plain text below is
  // refused. The name also shows that a plus sign is allowed.
  vantrel::testing::writeFile(dir.path() / "Etc" / "GMT+5", "TZif2 and the rest");
  vantrel::testing::writeFile(dir.path() / "Etc" / "Fake", "not a zone file");
  EXPECT_TRUE(knownTimeZone("Etc/GMT+5"));
  EXPECT_FALSE(knownTimeZone("Etc/Fake"));
  // A directory that exists is still not a zone.
  EXPECT_FALSE(knownTimeZone("Etc"));
  // This leads to the same file that was just accepted, but a dot component makes the name
  // invalid.
  EXPECT_FALSE(knownTimeZone("Etc/./GMT+5"));
  zoneDirectory = saved;
}

TEST(ParseScheduleClockTest, FiveBytesWithAColonThird) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> want;
  };
  // The length must be exactly five bytes, so a trailing blank is refused. A plus sign may replace
  // the first digit, giving 7 for "+7", but a minus sign may not, and a sign without a digit is
  // refused.
  const Case cases[] = {
      {"07:30", std::pair{7, 30}},
      {"+7:30", std::pair{7, 30}},
      {"23:59", std::pair{23, 59}},
      {"00:00", std::pair{0, 0}},
      {"7:30", {}},
      {"24:00", {}},
      {"07:60", {}},
      {"07-30", {}},
      {"", {}},
      {"-1:30", {}},
      {"+-:30", {}},
      {"07:30 ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseScheduleClock(c.text);
    // Stops the test on a mismatch, so want is known to hold a value when it is read below.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->Hour, c.want->first);
      EXPECT_EQ(got->Minute, c.want->second);
    }
  }
}

TEST(ScheduleSetRequestTest, EveryKeyIsWritten) {
  // Enabled is left out on purpose of the check: it is written as false, and the missing stop as
  // null, instead of the keys being dropped.
  RunnerScheduleSetRequest r{.ZoneID = "UTC", .StartTime = {8, 0}, .DurationMinutes = 480, .DaysOfWeek = {"Sat"}};
  EXPECT_EQ(json::encode(toJson(r)),
            R"({"zoneId":"UTC","startTime":{"hour":8,"minute":0},"stopTime":null,"durationMinutes":480,)"
            R"("daysOfWeek":["Sat"],"enabled":false})");
}

}  // namespace
}  // namespace vantrel::commands::schedule
