#pragma once
// The one way the program calls the service's REST API: JSON over HTTPS, or plain HTTP to a
// loopback origin. A client is built for one adapter call and keeps nothing between calls.
// Every failure is an api::Error (error.h) whose texts pass through the client's redactor.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/redact.h"
#include "api/retry.h"
#include "api/url.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vantrel::api {

// Extra request headers: name to values, each value sent on a line of its own.
using HeaderMap = std::map<std::string, std::vector<std::string>>;
// Where a success body is decoded; an empty body leaves it as it was.
using Output = std::optional<json::Document>;

inline constexpr std::size_t kDefaultBodyLimit = 65536;

struct ClientOptions {
  std::string baseUrl{};                       // the API origin; required
  std::string token{};                         // bearer token; empty sends no Authorization
  std::optional<platform::HttpClient> http{};  // copied; absent means a new one
  // Further literal secrets the call's redactor replaces: values the request sends (a cloud
  // token, a secret key) that a service text may echo. Empty ones are skipped.
  std::vector<std::string> secrets{};
  // The rest replace defaults, for tests.
  std::string userAgent{};                                // empty: "vantrel-cli"
  std::chrono::nanoseconds timeout{0};                    // 0 or less: 30 s per exchange
  std::chrono::nanoseconds maxRetryWait{0};               // 0 or less: 30 s
  std::function<void(std::chrono::nanoseconds)> sleep{};  // absent: a sleep the context can end
  std::function<SystemTime()> now{};                      // absent: the system clock
  std::function<std::string()> newRequestId{};            // absent: randomRequestId
};

class Client {
 public:
  // One call. `method` is upper case; `path` is relative to the origin and may hold a query;
  // `body` is sent as JSON when given; a success body is decoded into `out` when given;
  // `wantStatus` 0 accepts any 2xx. Only GET makes more than one exchange, up to `attempts`, on
  // 429 and 502-504. A success body may have max(limit, 64 KiB) bytes, an error body 64 KiB.
  Status doLimited(const Context& ctx, std::string_view method, std::string_view path, const json::Value* body,
                   Output* out, const HeaderMap& extraHeaders, int wantStatus, int attempts, std::size_t limit) const;

  // GET, 3 attempts, 64 KiB.
  Status get(const Context& ctx, std::string_view path, Output* out) const;
  // GET, 3 attempts, the caller's limit.
  Status getWithLimit(const Context& ctx, std::string_view path, Output* out, std::size_t limit) const;
  // GET, 1 attempt.
  Status getOnce(const Context& ctx, std::string_view path, Output* out) const;
  Status post(const Context& ctx, std::string_view path, const json::Value* body, Output* out) const;
  // POST with the header Idempotency-Key (left out when the key is empty).
  Status postWithIdempotencyKey(const Context& ctx, std::string_view path, const json::Value* body, Output* out,
                                const std::string& key) const;
  Status put(const Context& ctx, std::string_view path, const json::Value* body, Output* out) const;
  // DELETE, body not read.
  Status del(const Context& ctx, std::string_view path) const;
  Status deleteInto(const Context& ctx, std::string_view path, Output* out) const;
  // DELETE that must be answered 204.
  Status deleteNoContent(const Context& ctx, std::string_view path) const;

  const std::shared_ptr<const Redactor>& redactor() const { return redactor_; }

 private:
  friend Result<Client> newClient(ClientOptions options);
  Client() = default;

  Result<std::string> joinUrl(std::string_view path) const;
  Result<platform::HttpRequest> newRequest(std::string_view method, std::string_view path, const json::Value* body,
                                           const std::string& requestId) const;
  Status handleResponse(const Context& ctx, platform::HttpResponse&& response, Output* out, int wantStatus,
                        std::size_t limit, const std::string& requestId) const;
  // The client's redactor with the secrets the command has read (the context's list) besides.
  std::shared_ptr<const Redactor> redactorFor(const Context& ctx) const;
  Status waitRetry(const Context& ctx, std::chrono::nanoseconds wait) const;
  ErrorPtr mapTransportError(const Context& ctx, std::string_view method, const ErrorPtr& failure, bool sent) const;
  std::shared_ptr<Error> clientError(std::string type, std::string code, std::string message) const;

  Url base_;
  std::string token_;
  platform::HttpClient http_;
  std::string userAgent_;
  std::function<void(std::chrono::nanoseconds)> sleep_;
  std::function<SystemTime()> now_;
  std::function<std::string()> newRequestId_;
  std::chrono::nanoseconds maxRetryWait_{0};
  std::shared_ptr<const Redactor> redactor_;
};

// Fails, with a plain error and no exit code, for a blank base URL ("api: base URL is
// required"), one that is no URL or is opaque ("api: invalid base URL"), and one that is neither
// HTTPS nor HTTP to localhost or a loopback address ("api: HTTPS is required except for loopback
// origins").
Result<Client> newClient(ClientOptions options);

// The client's refusal of request headers that cannot be sent (a name that is no HTTP token, a
// value holding a control character), as an `usage` error that api::requestRefused finds: "token
// contains a control character" for the Authorization header, else "invalid request header".
// Null when every header can be sent.
std::shared_ptr<Error> refuseHeaders(const platform::HttpHeaders& headers, std::shared_ptr<const Redactor> redactor);

// Whether `failure` is, or wraps, an ended context or an expired time-out, and `ctx` itself has
// ended because its deadline passed.
bool causedByDeadline(const Context& ctx, const ErrorPtr& failure);

// A context whose calls send `id` as X-Request-ID.
Context withRequestId(const Context& ctx, std::string id);

}  // namespace vantrel::api
