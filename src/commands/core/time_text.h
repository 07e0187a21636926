#pragma once
// The written form of a point in time in command data.
#include <string>

#include "platform/wire_values.h"

namespace vantrel::commands::core {

// RFC 3339 in UTC with as many fraction digits as the instant needs (none for a whole second):
// "2026-01-02T03:04:05Z", "2026-01-02T03:04:05.5Z".
std::string formatTimeValue(const platform::UtcTime& t);

}  // namespace vantrel::commands::core
