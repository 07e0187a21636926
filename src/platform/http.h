#pragma once
// HTTP exchanges. The program talks to its servers through `HttpTransport`, a seam kept small so
// the HTTP library stays behind it; `HttpClient` pairs a transport with an overall time-out.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, names compared without regard to case.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);

// A header name is an HTTP token; a value holds no control character (CR, LF, NUL, tab, DEL...),
// so neither can end a header line early or smuggle one in.
bool validHeaderName(std::string_view name);
bool validHeaderValue(std::string_view value);

// "localhost" (exactly so) or an IP literal in 127.0.0.0/8 or ::1, IPv4-mapped forms included;
// brackets around an IPv6 literal are allowed. No name is looked up.
bool isLoopbackHost(std::string_view host);

struct HttpResponse;

struct HttpRequest {
  std::string method;  // upper case
  std::string url;     // absolute; https, or http to a loopback host
  HttpHeaders headers;
  std::optional<std::string> body;
  // Overall time-out of the exchange, body included; 0 or less means none beyond the context.
  std::chrono::nanoseconds timeout{0};
  // The most body bytes kept for a 2xx answer and for any other status; reading stops there.
  std::size_t bodyCap = 65536;
  std::size_t errorBodyCap = 65536;
  // Called once the writing of the request has finished, with or without error; not called when
  // writing never began (no connection, refused before sending).
  std::function<void()> onWritten;
  // Limits of the connection phase (name look-up, TCP, proxy and TLS handshakes) and of the wait
  // for the response's headers once the request is on its way; 0 or less means none. A limit
  // that expires fails the exchange as TimedOut.
  std::chrono::nanoseconds connectTimeout{0};
  std::chrono::nanoseconds headerTimeout{0};
  // Idle time before TCP keep-alive probes start on the connection; 0 or less: none.
  std::chrono::seconds keepAlive{0};
  // Called with the status and headers of the final response before any of its body is read;
  // returning false ends the exchange there, and the response comes back without a body.
  std::function<bool(const HttpResponse&)> onHeaders;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;     // of the final response, in arrival order
  std::string body;        // at most the cap for the status
  bool truncated = false;  // the body went on past the cap

  std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
};

// A failed exchange that did not end with its context (which gives the context's own error).
class HttpError final : public Error {
 public:
  enum class Kind {
    Refused,   // not sent: the request breaks the transport's rules (scheme, header, URL)
    TimedOut,  // the overall time-out of the exchange expired
    Network,   // any other failure of connection, TLS or transfer
  };
  HttpError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  std::string message() const override { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

// Whether the failure is, or wraps, an ended context or an expired overall time-out.
bool deadlineOrCancel(const ErrorPtr& failure);

// One HTTP exchange at a time; abstract so the HTTP library can be replaced and faked.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request and reads the answer. Redirects are never followed (a 3xx is the answer).
  // Plain HTTP goes only to loopback hosts. Ends as soon as `ctx` ends, with the context's error.
  virtual Result<HttpResponse> roundTrip(const Context& ctx, const HttpRequest& request) = 0;
};

// The program's transport (libcurl), shared by every client; initialises the library on first
// use, so a command that makes no request never does.
//
// Proxies come from HTTPS_PROXY / HTTP_PROXY (by the URL's scheme) and NO_PROXY, each in upper
// or lower case (upper case first); loopback hosts are never proxied. Server certificates are
// verified against the system's store, or against the bundle named by SSL_CERT_FILE when that is
// set. Requests other than GET go on a connection of their own, so a dead kept-alive connection
// can never make the library send them twice.
std::shared_ptr<HttpTransport> defaultTransport();

// The proxy of one request: `proxy` empty means a direct connection; `noProxy` is handed on.
struct ProxyChoice {
  std::string proxy;
  std::string noProxy;
};
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
ProxyChoice chooseProxy(std::string_view scheme, std::string_view host, const EnvLookup& env);

// A URL reference resolved the way a redirect's Location is, against the absolute URL of the
// request it answered (initialises the HTTP library). `url` leaves out user information and
// fragment; `host` carries ":port" when the URL names a port.
struct ResolvedUrl {
  std::string url;
  std::string scheme;  // lower case
  std::string host;
};
Result<ResolvedUrl> resolveReference(const std::string& base, const std::string& reference);

// An HTTP client: a transport and the overall time-out of each exchange.
struct HttpClient {
  std::shared_ptr<HttpTransport> transport;  // null: defaultTransport()
  std::chrono::nanoseconds timeout{0};       // 0 or less: none

  Result<HttpResponse> send(const Context& ctx, HttpRequest request) const;
};

}  // namespace vantrel::platform
