// Building a client and the convenience calls over doLimited.
#include "api/client.h"

#include <thread>

#include "api/request_id.h"
#include "platform/trim.h"

namespace vantrel::api {

namespace {

using namespace std::chrono_literals;

constexpr auto kDefaultTimeout = 30s;
constexpr auto kDefaultMaxRetryWait = 30s;

// A scheme other than the two named here is refused outright, and plain HTTP passes only when the
// host name itself is loopback.
bool allowedOrigin(const Url& url) {
  if (url.scheme == "https") return true;
  return url.scheme == "http" && platform::isLoopbackHost(url.hostname());
}

// Sleeps for `wait` unless the context ends first; slices keep a cancellation noticed.
Status sleepWithin(const Context& ctx, std::chrono::nanoseconds wait) {
  // A plain sum of the clock and a huge wait could overflow to a time in the past and end the
  // sleep at once.
  const auto end = saturatingAdd(Clock::now(), wait);
  while (true) {
    if (auto err = ctx.err()) return err;
    const auto now = Clock::now();
    // The context is asked before the clock, so one that ended during the last slice is reported
    // as an error and not as a finished wait.
    if (now >= end) return nullptr;
    auto slice = std::min<Clock::duration>(end - now, 50ms);
    // The last slice stops at the deadline: with 120 ms left of a 200 ms wait the slices are about
    // 50, 50 and 20 ms, and then ctx.err() reports the end. The test against `now` keeps a passed
    // deadline from giving a negative slice.
    if (auto dl = ctx.deadline(); dl && *dl > now) slice = std::min<Clock::duration>(slice, *dl - now);
    std::this_thread::sleep_for(slice);
  }
}

}  // namespace

Result<Client> newClient(ClientOptions o) {
  if (platform::isBlank(o.baseUrl)) return makeError("api: base URL is required");
  auto url = parseUrl(o.baseUrl);
  if (!url || url->isOpaque) return makeError("api: invalid base URL");
  if (!allowedOrigin(*url)) return makeError("api: HTTPS is required except for loopback origins");

  Client c;
  // The redactor must be built while o.token still holds its text, because the token is moved into
  // the client further down.
  Redactor redactor = Redactor::forClient(o.token, *url);
  if (!o.secrets.empty()) {
    // The literals the redactor already holds are carried over, since the new one replaces it and
    // would otherwise no longer cover the token.
    std::vector<std::string> secrets = redactor.secrets();
    for (std::string& s : o.secrets) {
      if (!s.empty()) secrets.push_back(std::move(s));
    }
    redactor = Redactor(std::move(secrets));
  }
  c.redactor_ = std::make_shared<const Redactor>(std::move(redactor));
  // Only these three parts of the base URL are kept, so a query given with it never reaches a
  // request.
  c.base_.scheme = url->scheme;
  c.base_.host = url->host;
  c.base_.rawPath = url->rawPath;
  c.token_ = std::move(o.token);
  const auto timeout = o.timeout > 0ns ? o.timeout : std::chrono::nanoseconds(kDefaultTimeout);
  c.http_ = o.http.value_or(platform::HttpClient{});
  // A positive time-out that came with the caller's HttpClient wins over o.timeout, which only
  // fills a gap.
  if (c.http_.timeout <= 0ns) c.http_.timeout = timeout;
  c.userAgent_ = o.userAgent.empty() ? "vantrel-cli" : std::move(o.userAgent);
  // An absent function stays empty here, unlike the clock and the ID source: waitRetry takes that
  // as the sign to use sleepWithin.
  c.sleep_ = std::move(o.sleep);
  c.now_ = o.now ? std::move(o.now) : [] { return std::chrono::system_clock::now(); };
  c.newRequestId_ = o.newRequestId ? std::move(o.newRequestId) : randomRequestId;
  c.maxRetryWait_ = o.maxRetryWait > 0ns ? o.maxRetryWait : kDefaultMaxRetryWait;
  return c;
}

// A returned error means the context has ended, and doLimited then gives up its remaining
// attempts. An injected sleep cannot be cut short, so the context is asked again after it.
Status Client::waitRetry(const Context& ctx, std::chrono::nanoseconds wait) const {
  if (auto err = ctx.err()) return err;
  if (wait <= 0ns) return nullptr;
  if (!sleep_) return sleepWithin(ctx, wait);
  sleep_(wait);
  return ctx.err();
}

// The error shares ownership of the redactor, so it stays usable after the client is gone.
std::shared_ptr<Error> Client::clientError(std::string type, std::string code, std::string message) const {
  return makeClientError(std::move(type), std::move(code), std::move(message), redactor_);
}

// Both sides are checked because a transport time-out can expire while the context is still
// running; that gives false, and mapTransportError then does not report TIMEOUT.
bool causedByDeadline(const Context& ctx, const ErrorPtr& failure) {
  if (!platform::deadlineOrCancel(failure)) return false;
  const ErrorPtr ended = ctx.err();
  const auto* e = dynamic_cast<const ContextError*>(ended.get());
  return e != nullptr && e->kind() == ContextError::Kind::DeadlineExceeded;
}

Context withRequestId(const Context& ctx, std::string id) { return ctx.withRequestId(std::move(id)); }

Status Client::get(const Context& ctx, std::string_view path, Output* out) const {
  return doLimited(ctx, "GET", path, nullptr, out, {}, 0, 3, kDefaultBodyLimit);
}

Status Client::getWithLimit(const Context& ctx, std::string_view path, Output* out, std::size_t limit) const {
  return doLimited(ctx, "GET", path, nullptr, out, {}, 0, 3, limit);
}

// With one attempt the retry branch of doLimited is not entered, so a 503 comes back at once as
// the service's error.
Status Client::getOnce(const Context& ctx, std::string_view path, Output* out) const {
  return doLimited(ctx, "GET", path, nullptr, out, {}, 0, 1, kDefaultBodyLimit);
}

// One attempt is all a POST can have: doLimited repeats GET alone, whatever count is passed.
Status Client::post(const Context& ctx, std::string_view path, const json::Value* body, Output* out) const {
  return doLimited(ctx, "POST", path, body, out, {}, 0, 1, kDefaultBodyLimit);
}

Status Client::postWithIdempotencyKey(const Context& ctx, std::string_view path, const json::Value* body, Output* out,
                                      const std::string& key) const {
  HeaderMap headers;
  // The key is checked with the other headers in refuseHeaders, so one holding a control character
  // stops the call before anything is sent.
  if (!key.empty()) headers["Idempotency-Key"] = {key};
  return doLimited(ctx, "POST", path, body, out, headers, 0, 1, kDefaultBodyLimit);
}

Status Client::put(const Context& ctx, std::string_view path, const json::Value* body, Output* out) const {
  return doLimited(ctx, "PUT", path, body, out, {}, 0, 1, kDefaultBodyLimit);
}

Status Client::del(const Context& ctx, std::string_view path) const {
  // Without an output the answer is judged by its status alone; a malformed or oversized success
  // body does not fail the call.
  return doLimited(ctx, "DELETE", path, nullptr, nullptr, {}, 0, 1, kDefaultBodyLimit);
}

Status Client::deleteInto(const Context& ctx, std::string_view path, Output* out) const {
  return doLimited(ctx, "DELETE", path, nullptr, out, {}, 0, 1, kDefaultBodyLimit);
}

Status Client::deleteNoContent(const Context& ctx, std::string_view path) const {
  // Another 2xx gives UNEXPECTED_STATUS although the service may already have carried out the
  // deletion.
  return doLimited(ctx, "DELETE", path, nullptr, nullptr, {}, 204, 1, kDefaultBodyLimit);
}

}  // namespace vantrel::api
