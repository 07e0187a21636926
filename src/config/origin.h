#pragma once
// API origins: scheme, host and port, lower-case, without the default port. HTTPS is required
// except for loopback hosts where the caller allows plain HTTP.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::config {

// The pieces of an origin text read as a URL reference of the form scheme://authority[path].
struct OriginURL {
  std::string scheme;  // lower-case
  bool hasUserinfo = false;
  std::string hostname;  // as written, without the brackets of an IPv6 literal
  std::string port;      // as written; empty when none
  std::string path;
  std::string query;     // without the "?"
  std::string fragment;  // without the "#"
};

// Nothing when the text is no URL, is opaque (no "//" after the scheme), or lacks a scheme or a
// host. Percent escapes and zone identifiers in the host, and non-ASCII host names, are refused.
std::optional<OriginURL> parseOriginURL(std::string_view text);

// Whether the text's authority (after "//", up to the path, query or fragment) holds user
// information ("user:password@"), whatever else is wrong with it.
bool hasUserinfo(std::string_view origin);

// Whether the text's authority ends in a port of digits above 65535, whatever else is wrong
// with it.
bool hasPortAbove65535(std::string_view origin);

// The normalized origin, or a configuration error with the rule's message. A path is dropped.
Result<std::string> normalizeOrigin(std::string_view origin, bool allowLoopback);
// normalizeOrigin with plain HTTP allowed on loopback hosts.
inline Result<std::string> normalizeOrigin(std::string_view origin) { return normalizeOrigin(origin, true); }

// "localhost" in any letter case, or an IP literal in 127.0.0.0/8 (also IPv4-mapped) or ::1.
// No name is looked up.
bool isLoopbackHost(std::string_view host);

}  // namespace vantrel::config
