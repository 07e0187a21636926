/*
 * Holds the helpers around an HTTP exchange: header lookup and checks, proxy choice, failure
 * classification and the hand-over to a transport. Header names are compared with ASCII-only case
 * folding, so the locale has no say. The proxy choice depends on the loopback test, which expects
 * a host without a port. Sending settles the timeout, picks the transport and leaves the exchange
 * to it.
 */
#include "platform/http.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace vantrel::platform {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool isTokenChar(unsigned char c) {
  // The 0x80 bound keeps out bytes that isalnum takes for letters in some locales.
  if (std::isalnum(c) != 0 && c < 0x80) return true;
  // strchr also finds the terminating null, so a null byte needs its own test.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// The first of the variables that is set and not empty.
std::string firstSet(const EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto v = env(name); v && !v->empty()) return *v;
  }
  return "";
}

}  // namespace

std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (equalFoldAscii(n, name)) return v;
  }
  return std::nullopt;
}

bool validHeaderName(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool validHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // Refusing CR and LF keeps a value from starting another header line; tab is refused too,
    // while bytes from 0x80 up pass.
    return u < 0x20 || u == 0x7f;
  });
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  // [::1] becomes ::1, since inet_pton takes no brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string text(host);
  std::array<unsigned char, 16> addr{};
  if (inet_pton(AF_INET, text.c_str(), addr.data()) == 1) return addr[0] == 127;
  if (inet_pton(AF_INET6, text.c_str(), addr.data()) != 1) return false;
  static constexpr std::array<unsigned char, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (addr == kLoopback6) return true;
  // ::ffff:127.x.y.z
  const bool mapped = std::all_of(addr.begin(), addr.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                      addr[10] == 0xff && addr[11] == 0xff;
  return mapped && addr[12] == 127;
}

bool deadlineOrCancel(const ErrorPtr& failure) {
  for (const Error* e = failure.get(); e != nullptr; e = e->cause().get()) {
    // A cancelled context counts here, although chainTimedOut answers false for it.
    if (dynamic_cast<const ContextError*>(e) != nullptr) return true;
    if (auto* h = dynamic_cast<const HttpError*>(e); h && h->kind() == HttpError::Kind::TimedOut) {
      return true;
    }
  }
  return false;
}

ProxyChoice chooseProxy(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  // isLoopbackHost compares localhost exactly, so LOCALHOST has to be lowered first.
  std::string lowered(host);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerAscii);
  if (isLoopbackHost(lowered)) return {};
  ProxyChoice choice;
  choice.proxy =
      scheme == "https" ? firstSet(env, {"HTTPS_PROXY", "https_proxy"}) : firstSet(env, {"HTTP_PROXY", "http_proxy"});
  if (!choice.proxy.empty()) choice.noProxy = firstSet(env, {"NO_PROXY", "no_proxy"});
  return choice;
}

Result<HttpResponse> HttpClient::send(const Context& ctx, HttpRequest request) const {
  // A client timeout above zero replaces the request's own; zero or less leaves that one in force.
  if (timeout > std::chrono::nanoseconds::zero()) request.timeout = timeout;
  const auto& t = transport ? transport : defaultTransport();
  return t->roundTrip(ctx, request);
}

}  // namespace vantrel::platform
