#pragma once
// Named API profiles and the rules for their names and organization ids.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::config {

// The profile that exists with or without a configuration file.
inline constexpr const char* kDefaultProfile = "default";

// One profile as `Repository::show` and `Repository::list` report it; built fresh per call.
struct Profile {
  std::string Name;
  std::string Origin;
  bool Active = false;
  std::string Organization;  // the stored organization id; empty when none

  bool operator==(const Profile&) const = default;
};

// The trimmed name when it is a letter followed by up to 63 letters, digits, "_" or "-";
// otherwise the configuration error "profile name is invalid".
Result<std::string> validateProfile(std::string_view name);

// 1 to 20 decimal digits, kept as text.
bool validOrganizationID(std::string_view id);

}  // namespace vantrel::config
