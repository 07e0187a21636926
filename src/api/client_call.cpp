// One call of the client: requests, attempts, and the reading of answers.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>

#include "api/client.h"
#include "api/scope.h"

namespace vantrel::api {

namespace {

// "x-request-id" -> "X-Request-Id"; a name that is no HTTP token stays as it is.
std::string canonicalHeaderName(std::string name) {
  if (!platform::validHeaderName(name)) return name;
  bool upper = true;
  for (char& c : name) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The letter after a hyphen is raised and the others are lowered, so "X-Request-ID" becomes
    // "X-Request-Id"; sameName treats both as one name.
    upper = c == '-';
  }
  return name;
}

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal would otherwise read past the end of a shorter
  // `b`. The casts are needed since std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void setHeader(platform::HttpHeaders& headers, const std::string& name, std::string value) {
  // Every earlier header of that name goes, in whatever case it was written, so the last call
  // decides and the name is sent once.
  std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
  headers.emplace_back(name, std::move(value));
}

// A cap one byte above the limit lets handleResponse tell a full body from one that is too long.
// The largest size stays as it is, because adding one would wrap to 0.
std::size_t plusOne(std::size_t n) { return n == std::numeric_limits<std::size_t>::max() ? n : n + 1; }

}  // namespace

std::shared_ptr<Error> refuseHeaders(const platform::HttpHeaders& headers, std::shared_ptr<const Redactor> redactor) {
  // A control character would end a header line early: nothing of such a request is sent.
  for (const auto& [name, value] : headers) {
    if (platform::validHeaderName(name) && platform::validHeaderValue(value)) continue;
    // The first header that fails decides the message. The texts are fixed and do not quote the
    // value, which may be the token itself.
    if (sameName(name, "Authorization")) {
      return makeClientError("usage", "INVALID_HEADER", "token contains a control character", std::move(redactor));
    }
    return makeClientError("usage", "INVALID_HEADER", "invalid request header", std::move(redactor));
  }
  return nullptr;
}

Result<std::string> Client::joinUrl(std::string_view path) const {
  if (base_.scheme.empty()) return makeError("missing base");
  auto ref = parseUrl(path);
  if (!ref) return ref.error();
  // A full URL, or one such as "//other/x", would take the request and its bearer token to another
  // host, so only a path with an optional query gets through.
  if (!ref->scheme.empty() || ref->hasAuthority || ref->isOpaque) {
    return makeError("path must be relative");
  }
  std::string p = ref->rawPath;
  // "items?x=1" and "/items?x=1" thus give the same URL; without the slash the path would run into
  // the host name.
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  std::string url = base_.scheme + "://" + base_.host + escapePath(removeDotSegments(p));
  if (!ref->rawQuery.empty() || ref->forceQuery) url += "?" + escapeQuery(ref->rawQuery);
  return url;
}

Result<platform::HttpRequest> Client::newRequest(std::string_view method, std::string_view path,
                                                 const json::Value* body, const std::string& requestId) const {
  auto url = joinUrl(path);
  if (!url) return clientError("usage", "INVALID_URL", "invalid request path");
  platform::HttpRequest req;
  req.method = std::string(method);
  req.url = std::move(*url);
  if (body != nullptr) {
    // Encoding can throw, while callers of the client expect failures as a Status, so the
    // exception is turned into an error here.
    try {
      req.body = json::encodeEscaped(*body);
    } catch (const std::exception&) {
      return clientError("usage", "INVALID_BODY", "invalid request body");
    }
  }
  if (!token_.empty()) setHeader(req.headers, "Authorization", "Bearer " + token_);
  setHeader(req.headers, "Accept", "application/json");
  setHeader(req.headers, "User-Agent", userAgent_);
  setHeader(req.headers, "X-Request-ID", requestId);
  // A null `body` leaves req.body unset, and the content type is then left out.
  if (req.body) setHeader(req.headers, "Content-Type", "application/json");
  return req;
}

Status Client::doLimited(const Context& ctx, std::string_view method, std::string_view path, const json::Value* body,
                         Output* out, const HeaderMap& extraHeaders, int wantStatus, int attempts,
                         std::size_t limit) const {
  // The ID is chosen once, before the loop, so all attempts of a call carry the same one.
  const std::string requestId = ctx.requestId().empty() ? newRequestId_() : ctx.requestId();
  const auto& scope = ctx.scope();
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Nothing of this attempt has gone out, so `sent` is false and even a POST is not reported as
    // having an unknown outcome.
    if (auto ended = ctx.err()) return mapTransportError(ctx, method, ended, false);

    // The request is built anew in each attempt because send takes the previous one over.
    auto req = newRequest(method, path, body, requestId);
    if (!req) return req.error();
    for (const auto& [name, values] : extraHeaders) {
      // Values are appended rather than set, so that a name with several values keeps them all.
      for (const auto& value : values) req->headers.emplace_back(canonicalHeaderName(name), value);
    }
    // Coming after the extra headers, this replaces an X-Organization-Id the caller may have
    // passed.
    if (scope && !scope->id.empty()) setHeader(req->headers, "X-Organization-Id", scope->id);
    // The check comes last so that it covers the extra and scope headers too.
    if (auto refused = refuseHeaders(req->headers, redactor_)) return refused;

    std::atomic<bool> sent{false};
    // The callback refers to a local of this attempt and must not be run after the iteration ends.
    req->onWritten = [&sent] { sent.store(true); };
    req->bodyCap = plusOne(std::max(kDefaultBodyLimit, limit));
    req->errorBodyCap = plusOne(kDefaultBodyLimit);
    auto response = http_.send(ctx, std::move(*req));
    if (!response) {
      // An expired or cancelled exchange counts as sent even if the callback did not run: a POST
      // cut off midway is then reported as unknown, not as surely unsent.
      const bool counted = sent.load() || platform::deadlineOrCancel(response.error());
      return mapTransportError(ctx, method, response.error(), counted);
    }

    if (method == "GET" && isTransient(response->status) && attempt < attempts) {
      // With the default cap, a Retry-After of 120 seconds is waited for 30 seconds only.
      const auto wait = capWait(retryAfter(response->header("Retry-After").value_or(""), now_()), maxRetryWait_);
      if (auto ended = waitRetry(ctx, wait)) return mapTransportError(ctx, method, ended, true);
      continue;
    }
    Status outcome = handleResponse(ctx, std::move(*response), out, wantStatus, limit, requestId);
    // The scope sees only the final answer; refused requests, transport failures and answers that
    // are retried do not reach it.
    if (scope) scope->observe(outcome);
    return outcome;
  }
  // Reached only when `attempts` is 0 or less, since the last attempt never takes the retry
  // branch.
  auto exhausted = clientError("rate_limited", "RETRY_EXHAUSTED", "exhausted retries");
  exhausted->retryable = true;
  return exhausted;
}

std::shared_ptr<const Redactor> Client::redactorFor(const Context& ctx) const {
  if (!ctx.secrets()) return redactor_;
  std::vector<std::string> secrets = redactor_->secrets();
  // The client's redactor is const and shared, so a longer list goes into a new one, with secrets
  // it already holds left out.
  for (std::string& s : ctx.secrets()->list()) {
    if (std::find(secrets.begin(), secrets.end(), s) == secrets.end()) secrets.push_back(std::move(s));
  }
  return std::make_shared<const Redactor>(std::move(secrets));
}

Status Client::handleResponse(const Context& ctx, platform::HttpResponse&& response, Output* out, int wantStatus,
                              std::size_t limit, const std::string& requestId) const {
  const int status = response.status;
  const bool errorStatus = status < 200 || status > 299;
  const std::size_t readLimit = errorStatus ? kDefaultBodyLimit : std::max(kDefaultBodyLimit, limit);
  const std::string_view body = response.body;
  const std::string_view kept = body.substr(0, readLimit);

  if (errorStatus) {
    // An error body over the limit is cut to its first 64 KiB rather than refused, so the status
    // still reaches the caller.
    auto err = errorFromResponse(status, kept, requestId, redactorFor(ctx));
    if (status == 429) {
      if (auto delay = retryDelay(response.header("Retry-After").value_or(""))) {
        err->retryAfter = *delay;
      }
    }
    return err;
  }
  // clientError knows nothing of the answer, so the status and request ID are added here for each
  // mismatch.
  auto compatibility = [&](std::string code, std::string message) {
    auto err = clientError("compatibility", std::move(code), std::move(message));
    err->httpStatus = status;
    err->requestId = requestId;
    return err;
  };
  // This comes before decoding, so an answer with the wrong status leaves `out` untouched.
  if (wantStatus != 0 && wantStatus != status) {
    return compatibility("UNEXPECTED_STATUS", "response status is incompatible");
  }
  if (out != nullptr && !body.empty()) {
    // The extra byte allowed by bodyCap shows here: with a limit of 65536, a body cut at 65537
    // bytes is refused instead of being parsed in part.
    if (body.size() > readLimit) {
      return compatibility("RESPONSE_TOO_LARGE", "response body exceeds the size limit");
    }
    // The body fits the limit, so it is all kept: the document takes it over instead of a copy.
    auto doc = json::Document::parse(std::move(response.body));
    // `out` is assigned only after a successful parse, so invalid JSON leaves its old content.
    if (!doc) return compatibility("INVALID_JSON", "response JSON could not be decoded");
    *out = std::move(doc).value();
  }
  return nullptr;
}

ErrorPtr Client::mapTransportError(const Context& ctx, std::string_view method, const ErrorPtr& failure,
                                   bool sent) const {
  // This test must come first: a POST whose deadline passes after sending may have taken effect,
  // and a plain TIMEOUT would invite a repeat.
  if (sent && method != "GET") {
    auto err = clientError("unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly");
    err->unknownOutcome = true;
    return err;
  }
  if (causedByDeadline(ctx, failure)) {
    return clientError(
        "timeout", "TIMEOUT",
        sent ? "deadline expired before the response was received" : "deadline expired before the request was sent");
  }
  return clientError("network", "NETWORK", "network error before the request was accepted");
}

}  // namespace vantrel::api
