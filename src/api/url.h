#pragma once
// URLs as the API client reads them: an absolute URL or a relative reference, parsed with the
// common rules (control characters, bad escapes, a bad port or host character are refused).
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::api {

struct Url {
  std::string scheme;         // lower case; empty for a relative reference
  bool isOpaque = false;      // a scheme and a colon with no "/" after them ("mailto:x")
  bool hasAuthority = false;  // "//" followed
  bool hasUser = false;
  std::string username;  // unescaped
  bool hasPassword = false;
  std::string password;     // unescaped
  std::string host;         // unescaped, case kept: port and brackets included
  std::string rawPath;      // as written, escapes kept
  bool forceQuery = false;  // a "?" with nothing after it
  std::string rawQuery;
  std::string fragment;

  // The host without port and without the brackets of an IPv6 literal.
  std::string hostname() const;
};

Result<Url> parseUrl(std::string_view text);

// The path as sent on the wire: valid escapes kept, bytes that may not stand in a path escaped.
std::string escapePath(std::string_view rawPath);
// The query as sent on the wire, likewise.
std::string escapeQuery(std::string_view rawQuery);
// An absolute path with its "." and ".." segments resolved.
std::string removeDotSegments(std::string_view path);

}  // namespace vantrel::api
