/*
 * Checks the two texts a caller supplies for a profile, its name and its organization id, with
 * plain ASCII comparisons that do not depend on the locale.
 */
#include "config/profile.h"

#include <algorithm>

#include "config/error.h"
#include "platform/trim.h"

namespace vantrel::config {

namespace {

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

bool validName(std::string_view name) {
  if (name.empty() || name.size() > 64 || !asciiLetter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return asciiLetter(c) || asciiDigit(c) || c == '_' || c == '-'; });
}

}  // namespace

Result<std::string> validateProfile(std::string_view name) {
  // Trimming comes first, so surrounding space does not count toward the 64 characters.
  std::string_view trimmed = platform::trimSpace(name);
  if (!validName(trimmed)) return configError("profile name is invalid");
  return std::string(trimmed);
}

bool validOrganizationID(std::string_view id) {
  // The empty test is needed because `all_of` is true for an empty range.
  return !id.empty() && id.size() <= 20 && std::all_of(id.begin(), id.end(), asciiDigit);
}

}  // namespace vantrel::config
