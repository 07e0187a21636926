#pragma once
// A runner's schedule: a daily start, an end given as a stop time of the same day or as minutes,
// the days it applies to, its time zone and whether it is on. Declared once as tables of their
// fields; the same tables read the service's answers and write the commands' data and bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/json_reader.h"

namespace vantrel::commands::schedule {

// 0 <= hour <= 23 and 0 <= minute <= 59.
constexpr bool validScheduleTime(std::int64_t hour, std::int64_t minute) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

struct ScheduleTime {
  std::int64_t Hour = 0;
  std::int64_t Minute = 0;
};
inline constexpr auto kScheduleTimeFields =
    json::fields<ScheduleTime>(json::field("hour", &ScheduleTime::Hour, json::Key::Exact, json::Read::Required),
                               json::field("minute", &ScheduleTime::Minute, json::Key::Exact, json::Read::Required));

// 1 to 1440 minutes.
constexpr bool validScheduleDuration(std::int64_t minutes) { return minutes >= 1 && minutes <= 1440; }

// A schedule as the service keeps it. An answer may carry both a stop time and a duration, or
// neither, and no day.
struct RunnerSchedule {
  std::int64_t ScheduleID = 0;
  std::string ZoneID{};
  ScheduleTime StartTime{};
  std::optional<ScheduleTime> StopTime{};
  std::optional<std::int64_t> DurationMinutes{};
  std::vector<std::string> DaysOfWeek{};
  bool Enabled = false;
};
// Every key spelled exactly (null counts); other members are ignored.
inline constexpr auto kRunnerScheduleFields = json::fields<RunnerSchedule>(
    json::field("scheduleId", &RunnerSchedule::ScheduleID, json::Key::Exact, json::Read::Required)
        .check([](std::int64_t id) { return id >= 1; }),
    json::field("zoneId", &RunnerSchedule::ZoneID, json::Key::Exact, json::Read::Required),
    json::record("startTime", &RunnerSchedule::StartTime, kScheduleTimeFields, json::Key::Exact, json::Read::Required)
        .check([](const ScheduleTime& t) { return validScheduleTime(t.Hour, t.Minute); }),
    json::record("stopTime", &RunnerSchedule::StopTime, kScheduleTimeFields, json::Key::Exact, json::Read::Nullable)
        .check([](const ScheduleTime& t) { return validScheduleTime(t.Hour, t.Minute); }),
    json::field("durationMinutes", &RunnerSchedule::DurationMinutes, json::Key::Exact, json::Read::Nullable)
        .check(validScheduleDuration),
    json::field("daysOfWeek", &RunnerSchedule::DaysOfWeek, json::Key::Exact, json::Read::Required),
    json::field("enabled", &RunnerSchedule::Enabled, json::Key::Exact, json::Read::Required));

// The body of `schedule set`: every key always written, an absent end as null.
struct RunnerScheduleSetRequest {
  std::string ZoneID{};
  ScheduleTime StartTime{};
  std::optional<ScheduleTime> StopTime{};
  std::optional<std::int64_t> DurationMinutes{};
  std::vector<std::string> DaysOfWeek{};
  bool Enabled = false;
};
inline constexpr auto kRunnerScheduleSetRequestFields = json::fields<RunnerScheduleSetRequest>(
    json::field("zoneId", &RunnerScheduleSetRequest::ZoneID, json::Key::Exact, json::Read::OrZero),
    json::record("startTime", &RunnerScheduleSetRequest::StartTime, kScheduleTimeFields, json::Key::Exact,
                 json::Read::OrZero),
    json::record("stopTime", &RunnerScheduleSetRequest::StopTime, kScheduleTimeFields, json::Key::Exact,
                 json::Read::OrZero),
    json::field("durationMinutes", &RunnerScheduleSetRequest::DurationMinutes, json::Key::Exact, json::Read::OrZero),
    json::field("daysOfWeek", &RunnerScheduleSetRequest::DaysOfWeek, json::Key::Exact, json::Read::OrZero),
    json::field("enabled", &RunnerScheduleSetRequest::Enabled, json::Key::Exact, json::Read::OrZero));

inline json::Value toJson(const RunnerSchedule& s) { return json::toValue(s, kRunnerScheduleFields); }
inline json::Value toJson(const RunnerScheduleSetRequest& r) {
  return json::toValue(r, kRunnerScheduleSetRequestFields);
}

// Whether the host's time-zone database knows the zone. "UTC" always does. Any other name must
// have the form of a database name (letters, digits, "/", "_", "-" and "+", no empty component,
// no leading "/"), so it never names a file outside the database, and the database's file of
// that name must be a zone file.
bool knownTimeZone(std::string_view zone);
// Where the database lies; replaced in tests.
inline std::string zoneDirectory = "/usr/share/zoneinfo";

// The schedule rule. Always: a zone without surrounding white space that knownTimeZone accepts;
// a valid start; a stop, when set, valid and later in the day than the start; a duration, when
// set, of 1 to 1440 minutes; each day one of Mon..Sun (exact case), none twice. Strict (a
// schedule the user gives) also asks for at least one day and exactly one of stop and duration.
bool validScheduleValues(std::string_view zone, const ScheduleTime& start, const std::optional<ScheduleTime>& stop,
                         const std::optional<std::int64_t>& duration, const std::vector<std::string>& days,
                         bool strict);

// An answer object holding the seven keys, every value valid, the lenient rule holding; nothing
// for any deviation.
std::optional<RunnerSchedule> decodeRunnerSchedule(json::JsonRef answer);

// "HH:MM": exactly 5 bytes with ":" third, each half a decimal number that may carry one sign,
// the hour 0 to 23, the minute 0 to 59. So "+7:30" reads as 07:30; "7:30" and "24:00" do not read.
std::optional<ScheduleTime> parseScheduleClock(std::string_view text);

}  // namespace vantrel::commands::schedule
