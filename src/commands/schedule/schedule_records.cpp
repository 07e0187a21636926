/*
 * Turns schedule data from a JSON answer or from clock text into typed values and holds the rule
 * those values must meet. decodeRunnerSchedule lets the field table refuse wrong shapes first,
 * then runs validScheduleValues with strict off for what spans several fields. That rule reaches
 * the file system through knownTimeZone, so one answer may decode on one host and not on another.
 * A refusal carries no reason: callers get false or an empty optional.
 */
#include "commands/schedule/schedule_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/trim.h"

namespace vantrel::commands::schedule {

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Walks the name part by part. The loop also runs with start equal to the size, so a trailing
// slash leaves an empty last part: in "Europe/" the slash is at 6, start becomes 7 and the part is
// refused.
bool zoneNameForm(std::string_view zone) {
  if (zone.empty() || zone.front() == '/') return false;
  std::size_t start = 0;
  while (start <= zone.size()) {
    const std::size_t end = std::min(zone.find('/', start), zone.size());
    const std::string_view part = zone.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '+';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

// A regular file that begins with the zone file's magic. Links inside the database (UTC to
// Etc/UTC) are followed: the name form keeps the path inside it.
bool zoneFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, and the type is then checked on the
  // descriptor that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  char magic[4] = {};
  const bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, magic, 4) == 4 && std::string_view(magic, 4) == "TZif";
  ::close(fd);
  return ok;
}

// from_chars accepts a leading minus but no plus, so the plus is stripped by hand. The number must
// use up the whole text, and empty text fails.
std::optional<std::int64_t> signedNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // one sign only
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

constexpr std::int64_t minuteOfDay(const ScheduleTime& t) { return t.Hour * 60 + t.Minute; }

}  // namespace

bool knownTimeZone(std::string_view zone) {
  if (zone == "UTC") return true;
  return zoneNameForm(zone) && zoneFile(zoneDirectory + "/" + std::string(zone));
}

bool validScheduleValues(std::string_view zone, const ScheduleTime& start, const std::optional<ScheduleTime>& stop,
                         const std::optional<std::int64_t>& duration, const std::vector<std::string>& days,
                         bool strict) {
  if (zone.empty() || platform::trimSpace(zone).size() != zone.size() || !knownTimeZone(zone)) return false;
  if (!validScheduleTime(start.Hour, start.Minute)) return false;
  // Equal has_value() results mean both ends were given or neither was.
  if (strict && (days.empty() || stop.has_value() == duration.has_value())) return false;
  // Equal times are refused, and so is a span over midnight: 22:00 to 06:00 compares 1320 with
  // 360.
  if (stop && (!validScheduleTime(stop->Hour, stop->Minute) || minuteOfDay(start) >= minuteOfDay(*stop))) return false;
  if (duration && !validScheduleDuration(*duration)) return false;
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (std::find(kDayNames.begin(), kDayNames.end(), days[i]) == kDayNames.end()) return false;
    // Searches only the days before i, so a hit is a repeat: for Mon, Tue, Mon the search at i = 2
    // stops at 0.
    if (std::find(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(i), days[i]) !=
        days.begin() + static_cast<std::ptrdiff_t>(i))
      return false;
  }
  return true;
}

std::optional<RunnerSchedule> decodeRunnerSchedule(json::JsonRef answer) {
  if (!answer.isObject()) return std::nullopt;
  auto s = json::decoded(answer, kRunnerScheduleFields);
  if (!s || !validScheduleValues(s->ZoneID, s->StartTime, s->StopTime, s->DurationMinutes, s->DaysOfWeek, false))
    return std::nullopt;
  return s;
}

std::optional<ScheduleTime> parseScheduleClock(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  auto hour = signedNumber(text.substr(0, 2));
  auto minute = signedNumber(text.substr(3, 2));
  // A negative half gets through signedNumber and is stopped by this range check: "-5:00" gives
  // hour -5.
  if (!hour || !minute || !validScheduleTime(*hour, *minute)) return std::nullopt;
  return ScheduleTime{*hour, *minute};
}

}  // namespace vantrel::commands::schedule
