/*
 * Splits origin text into pieces by hand and reduces it to a canonical scheme, host and port.
 * normalizeOrigin is the strict path: it trims, calls parseOriginURL for the syntax, then applies
 * the rules on user information, query, fragment, scheme and loopback. hasUserinfo and
 * hasPortAbove65535 do not depend on a successful parse; they cut out the authority themselves and
 * so also answer for text the parser refuses. The work is on ASCII characters and literal
 * addresses only, with no name lookup.
 */
#include "config/origin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "config/error.h"
#include "platform/trim.h"

namespace vantrel::config {

namespace {

// Explicit ranges keep these tests independent of the locale and false for non-ASCII bytes.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// Digits naming a port no higher than 65535 ("" names none).
bool portInRange(std::string_view digits) {
  // Checking the limit after each digit keeps the value from overflowing on long input: "65536"
  // fails at its last digit, and "99999999999" already at its fifth.
  unsigned long value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

// "" or ":" followed by digits only, naming a port no higher than 65535.
bool validOptionalPort(std::string_view port) {
  // A bare ":" passes as well, because an empty digit string satisfies both checks; the port is
  // then empty.
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return allDigits(port.substr(1)) && portInRange(port.substr(1));
}

// What follows "//" up to the path, query or fragment; empty when there is no "//".
std::string_view authorityOf(std::string_view origin) {
  auto start = origin.find("//");
  if (start == std::string_view::npos) return {};
  std::string_view authority = origin.substr(start + 2);
  return authority.substr(0, authority.find_first_of("/?#"));
}

bool validEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both hex digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and it
    // is refused.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// "@" is allowed here because the caller splits at the last one, which can leave earlier ones in
// this part.
bool validUserinfo(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos; });
}

// The characters of a registered host name (letters, digits and the RFC 3986 sub-delimiters).
bool validHostName(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=";
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos; });
}

bool parseHost(std::string_view hostport, OriginURL& url) {
  // A bracketed host must be an IPv6 literal: "[::1]:8080" gives hostname "::1" and port "8080".
  // Brackets are dropped here and put back by normalizeOrigin.
  if (!hostport.empty() && hostport[0] == '[') {
    auto close = hostport.rfind(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = hostport.substr(close + 1);
    if (!validOptionalPort(after)) return false;
    // inet_pton needs a terminated string, which a view into the middle of the text is not.
    std::string inner(hostport.substr(1, close - 1));
    unsigned char addr[16];
    if (inner.find('%') != std::string::npos || ::inet_pton(AF_INET6, inner.c_str(), addr) != 1) {
      return false;
    }
    url.hostname = inner;
    url.port = after.empty() ? "" : std::string(after.substr(1));
    return true;
  }
  std::string_view name = hostport;
  if (auto colon = hostport.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(hostport.substr(colon))) return false;
    name = hostport.substr(0, colon);
    url.port = std::string(hostport.substr(colon + 1));
  }
  // Refusing ":" here is what rejects an IPv6 address without brackets: "::1" splits into port "1"
  // and name ":", and that name fails.
  if (!validHostName(name)) return false;
  url.hostname = std::string(name);
  return true;
}

}  // namespace

std::optional<OriginURL> parseOriginURL(std::string_view raw) {
  // Besides line breaks and tabs this keeps out NUL, at which the C string given to inet_pton
  // would end early.
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  OriginURL url;
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }

  // Scans the scheme: a letter first, then letters, digits, "+", "-" or ".". It must stop at a ":"
  // that is not the first character.
  std::size_t colon = 0;
  for (; colon < rest.size(); ++colon) {
    char c = rest[colon];
    if (isAlpha(c)) continue;
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && colon > 0) continue;
    break;
  }
  if (colon == 0 || colon == rest.size() || rest[colon] != ':') return std::nullopt;
  url.scheme = lower(rest.substr(0, colon));
  rest = rest.substr(colon + 1);

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest = rest.substr(2);
  // Query and fragment are already gone, so only a "/" can end the authority; without one the path
  // stays empty.
  std::string_view authority = rest;
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    url.path = std::string(rest.substr(slash));
  }

  std::string_view hostport = authority;
  // Splitting at the last "@" means that "a@b@host" has the host "host" and the user information
  // "a@b".
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (!validUserinfo(authority.substr(0, at))) return std::nullopt;
    url.hasUserinfo = true;
    hostport = authority.substr(at + 1);
  }
  if (hostport.empty() || !parseHost(hostport, url)) return std::nullopt;
  if (!validEscapes(url.path) || !validEscapes(url.fragment)) return std::nullopt;
  return url;
}

bool hasUserinfo(std::string_view origin) { return authorityOf(origin).find('@') != std::string_view::npos; }

bool hasPortAbove65535(std::string_view origin) {
  std::string_view hostport = authorityOf(origin);
  // User information goes first, or the password in "user:99999@host" would be taken for a port.
  if (auto at = hostport.rfind('@'); at != std::string_view::npos) hostport = hostport.substr(at + 1);
  auto colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return false;
  // The colons of an IPv6 literal are no port separator.
  if (auto close = hostport.rfind(']'); close != std::string_view::npos && close > colon) return false;
  std::string_view digits = hostport.substr(colon + 1);
  // "host:70000" is true. "host:7x" and "host:" are false, as neither has digits that exceed the
  // limit.
  return allDigits(digits) && !portInRange(digits);
}

Result<std::string> normalizeOrigin(std::string_view origin, bool allowLoopback) {
  std::string_view text = platform::trimSpace(origin);
  if (text.empty()) return configError("origin is required");
  auto url = parseOriginURL(text);
  if (!url) return configError("origin is invalid");
  if (url->hasUserinfo) return configError("origin must not include userinfo");
  if (!url->query.empty() || !url->fragment.empty()) {
    return configError("origin must not include query or fragment");
  }
  std::string host = lower(url->hostname);
  if (host.empty()) return configError("origin is invalid");
  std::string port = url->port;
  if (url->scheme == "https") {
    if (port == "443") port.clear();
  } else if (url->scheme == "http") {
    if (!allowLoopback || !isLoopbackHost(host)) return configError("HTTPS origin is required");
    if (port == "80") port.clear();
  } else {
    return configError("origin is invalid");
  }
  std::string out = url->scheme + "://";
  // Only an IPv6 literal can contain a colon at this point, and without brackets its last group
  // would read as a port.
  out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

bool isLoopbackHost(std::string_view host) {
  std::string name = lower(host);
  if (name == "localhost") return true;
  unsigned char v4[4];
  // Text that parses as IPv4 is decided here by its first byte. inet_pton takes only the full
  // four-part form, so "127.1" is not accepted as loopback.
  if (::inet_pton(AF_INET, name.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (::inet_pton(AF_INET6, name.c_str(), v6) != 1) return false;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6, kLoopback, 16) == 0) return true;
  return std::memcmp(v6, kMapped, 12) == 0 && v6[12] == 127;
}

}  // namespace vantrel::config
