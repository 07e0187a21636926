/*
 * Checks the shape of a personal access token and cuts out its selector, without contacting the
 * service. A strict and a looser reading share one prefix, selector and separator test and differ
 * in what they demand of the rest.
 */
#include "auth/token_form.h"

#include <algorithm>

#include "api/token.h"

namespace vantrel::auth {

namespace {

constexpr std::size_t kPrefixLength = api::kTokenPrefix.size();
constexpr std::size_t kSeparator = kPrefixLength + kSelectorLength;  // byte 29

// The size test must come before the separator is indexed and the selector cut out, since both
// would reach past the end of a short token.
bool prefixedSelector(std::string_view token) {
  return token.substr(0, kPrefixLength) == api::kTokenPrefix && token.size() > kSeparator && token[kSeparator] == '_' &&
         validSelector(token.substr(kPrefixLength, kSelectorLength));
}

}  // namespace

bool validPATPart(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool validSelector(std::string_view text) { return text.size() == kSelectorLength && validPATPart(text); }

std::optional<std::string> selectorFromPAT(std::string_view token) {
  // 73 bytes less the 30 up to and including the separator leave 43 for the last part.
  if (token.size() != kPATLength || !prefixedSelector(token)) return std::nullopt;
  if (!validPATPart(token.substr(kSeparator + 1))) return std::nullopt;
  return std::string(token.substr(kPrefixLength, kSelectorLength));
}

std::optional<std::string> revocableSelector(std::string_view token) {
  // kSeparator + 2 is 31, so at least one byte must follow the separator.
  if (token.size() < kSeparator + 2 || !prefixedSelector(token)) return std::nullopt;
  return std::string(token.substr(kPrefixLength, kSelectorLength));
}

}  // namespace vantrel::auth
