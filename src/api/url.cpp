/*
 * Splits a URL into its parts and prepares path and query for the wire. parseUrl refuses control
 * characters, then cuts off one piece at a time: the fragment, the scheme, the query and the
 * authority, with the path as what remains. parseAuthority and parseHost take the authority apart,
 * and unescape decodes text under the rules of the Mode it is given. Host, user, password and
 * fragment are stored decoded, while path and query stay as written, the form escapePath and
 * escapeQuery work on. The first error ends the parse, so no partly filled Url comes out.
 */
#include "api/url.h"

#include <cstring>
#include <vector>

namespace vantrel::api {

namespace {

enum class Mode { Path, Host, Zone, UserPassword, Fragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  // strchr also matches the zero that ends its list, so without the test before it a zero byte
  // would count as allowed.
  if ((mode == Mode::Host || mode == Mode::Zone) && c != 0 && std::strchr("!$&'()*+,;=:[]<>\"", c) != nullptr) {
    return false;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::Path:
          return c == '?';
        case Mode::UserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::Fragment:
          return false;
        default:
          return true;
      }
    default:
      break;
  }
  if (mode == Mode::Fragment && c != 0 && std::strchr("!()*", c) != nullptr) return false;
  return true;
}

// Decodes each escape once and tests plain characters in Host and Zone mode only; a "+" stays a
// plus. In a path "%41" gives "A", and "%2541" gives "%41", not "A".
Result<std::string> unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Two digits must follow: with "%4" at the end, i + 2 equals the size and reading the second
      // digit would run past the view.
      if (i + 2 >= s.size()) return makeError("invalid URL escape");
      const int hi = unhex(s[i + 1]);
      const int lo = unhex(s[i + 2]);
      if (hi < 0 || lo < 0) return makeError("invalid URL escape");
      // In a host an escape may only stand for a non-ASCII byte, or be "%25" before a zone.
      if (mode == Mode::Host && hi < 8 && s.substr(i, 3) != "%25") {
        return makeError("invalid URL escape");
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 3;
      continue;
    }
    // Bytes from 0x80 up pass, so a host may hold UTF-8 text as written; a space or "^" is
    // refused.
    if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode)) {
      return makeError("invalid character in host name");
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

// Takes the port with its colon, or nothing: "", ":" and ":8080" pass, ":80a" does not.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAlnum(c)) continue;
    // "%" is let through here because parseAuthority decodes the parts afterwards, and unescape
    // refuses a bad escape.
    if (c == 0 || std::strchr("-._:~!$&'()*+,;=%@", c) == nullptr) return false;
  }
  return true;
}

Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return makeError("missing ']' in host");
    if (!validOptionalPort(host.substr(close + 1))) return makeError("invalid port after host");
    // With a zone, the pieces are decoded under different rules: "[fe80::1%25en0]:80" splits into
    // "[fe80::1", "%25en0" and "]:80", which join to "[fe80::1%en0]:80".
    const auto zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto a = unescape(host.substr(0, zone), Mode::Host);
      auto b = unescape(host.substr(zone, close - zone), Mode::Zone);
      auto c = unescape(host.substr(close), Mode::Host);
      if (!a) return a.error();
      if (!b) return b.error();
      if (!c) return c.error();
      return *a + *b + *c;
    }
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return makeError("invalid port after host");
  }
  return unescape(host, Mode::Host);
}

Status parseAuthority(std::string_view authority, Url& url) {
  const auto at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  url.host = std::move(*host);
  if (at == std::string_view::npos) return nullptr;
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return makeError("invalid userinfo");
  url.hasUser = true;
  // Split before decoding, so a "%3A" in the user name does not end it. The first colon counts:
  // "u:p:q" has the password "p:q".
  const auto colon = userinfo.find(':');
  auto name = unescape(userinfo.substr(0, colon), Mode::UserPassword);
  if (!name) return name.error();
  url.username = std::move(*name);
  if (colon != std::string_view::npos) {
    auto password = unescape(userinfo.substr(colon + 1), Mode::UserPassword);
    if (!password) return password.error();
    url.hasPassword = true;
    url.password = std::move(*password);
  }
  return nullptr;
}

// The scheme and the rest; no scheme when the text does not begin with one.
Result<std::pair<std::string, std::string_view>> splitScheme(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" has none and meets the colon test in parseUrl
      // instead.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return makeError("missing protocol scheme");
      std::string scheme(text.substr(0, i));
      for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return std::pair{scheme, text.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string(), text};
}

// Printable ASCII stays as it is, except what would end or break the component; every other
// byte is escaped. Existing escapes are kept.
std::string escapeBytes(std::string_view raw, std::string_view mustEscape) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    // "%" is in neither caller's list, so "%2F" does not become "%252F". A space becomes "%20".
    if (c > 0x20 && c < 0x7f && mustEscape.find(ch) == std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string Url::hostname() const {
  std::string_view h = host;
  // The last colon starts a port only if nothing but digits follows: "[::1]:80" loses ":80", while
  // in "[::1]" the text ":1]" is no port and stays. The brackets go afterwards, and both give
  // "::1".
  if (const auto colon = h.rfind(':'); colon != std::string_view::npos && validOptionalPort(h.substr(colon)) &&
                                       (h.front() != '[' || h.find(']') < colon)) {
    h = h.substr(0, colon);
  }
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

Result<Url> parseUrl(std::string_view text) {
  // A space passes here; a host refuses it later, and escapePath writes it as "%20".
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return makeError("invalid control character in URL");
  }
  Url url;
  std::string_view rest = text;
  // The fragment goes first, so that a "?", ":" or "/" inside it is not taken for a delimiter.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = unescape(rest.substr(hash + 1), Mode::Fragment);
    if (!fragment) return fragment.error();
    url.fragment = std::move(*fragment);
    rest = rest.substr(0, hash);
  }
  auto scheme = splitScheme(rest);
  if (!scheme) return scheme.error();
  url.scheme = std::move(scheme->first);
  rest = scheme->second;
  // Only a single "?" at the very end counts as the empty query: "/p?" sets forceQuery, "/p?a?"
  // has the query "a?".
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    url.forceQuery = true;
    rest.remove_suffix(1);
  } else if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // With a scheme, a rest without a leading "/" is kept whole and undecoded, and the parse ends
  // here.
  if (rest.empty() || rest.front() != '/') {
    if (!url.scheme.empty()) {
      url.isOpaque = true;
      url.rawPath = std::string(rest);
      return url;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return makeError("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    url.hasAuthority = true;
    if (auto err = parseAuthority(authority, url)) return err;
  }
  // Decoded only to refuse bad escapes. The raw text is stored, so the "%2F" in "/a%2Fb" stays
  // distinct from a separator.
  if (auto path = unescape(rest, Mode::Path); !path) return path.error();
  url.rawPath = std::string(rest);
  return url;
}

// "?" is escaped here but not in escapeQuery: in a path it would start the query, inside a query
// it is ordinary.
std::string escapePath(std::string_view rawPath) { return escapeBytes(rawPath, "\"#<>?\\^`{|}"); }

std::string escapeQuery(std::string_view rawQuery) { return escapeBytes(rawQuery, "\"#<>\\^`{|}"); }

// Keeps a stack of segments that ".." pops: "/a/b/../c" gives "/a/c". The first character is
// skipped unread, so the path must begin with "/".
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  bool trailingSlash = false;
  size_t pos = 1;  // past the leading "/"
  // The equality matters: for "/a/" the last round starts at the end and pushes an empty segment,
  // which keeps the final slash.
  while (pos <= path.size()) {
    auto end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(pos, end - pos);
    const bool last = end == path.size();
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      // At the root there is nothing to pop, so "/../x" gives "/x".
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(segment);
      trailingSlash = false;
    }
    pos = end + 1;
  }
  std::string result;
  for (const auto& segment : out) {
    result.push_back('/');
    result.append(segment);
  }
  // A dot segment at the end names a directory: "/a/b/.." gives "/a/". An empty result becomes
  // "/".
  if (trailingSlash || result.empty()) result.push_back('/');
  return result;
}

}  // namespace vantrel::api
