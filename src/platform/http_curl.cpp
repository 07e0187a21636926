// The libcurl transport. Each exchange runs on the caller's thread inside curl_easy_perform and
// is bounded by the context: the time-out option carries the nearer of the context's deadline and
// the exchange's own time-out, and the progress callback stops the transfer once the context has
// been cancelled. libcurl is opened by the first exchange (curl_api.h).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/curl_api.h"
#include "platform/http.h"

namespace vantrel::platform {

namespace {

std::optional<std::string> processEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

struct CurlFree {
  const CurlApi* api;
  void operator()(CURL* h) const { api->easyCleanup(h); }
  void operator()(CURLU* u) const { api->urlCleanup(u); }
  void operator()(char* s) const { api->free(s); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlFree>;

struct HeaderList {
  const CurlApi& api;
  curl_slist* head = nullptr;
  explicit HeaderList(const CurlApi& a) : api(a) {}
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { api.slistFreeAll(head); }
  bool add(const std::string& line) {
    curl_slist* next = api.slistAppend(head, line.c_str());
    if (next == nullptr) return false;
    head = next;
    return true;
  }
};

struct Target {
  std::string scheme;
  std::string host;
};

Result<Target> parseTarget(const CurlApi& api, const std::string& url) {
  CurlPtr<CURLU> u(api.url(), CurlFree{&api});
  if (!u || api.urlSet(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::make_shared<HttpError>(HttpError::Kind::Refused, "invalid request URL");
  }
  char* scheme = nullptr;
  char* host = nullptr;
  api.urlGet(u.get(), CURLUPART_SCHEME, &scheme, 0);
  api.urlGet(u.get(), CURLUPART_HOST, &host, 0);
  CurlPtr<char> s(scheme, CurlFree{&api}), h(host, CurlFree{&api});
  return Target{s ? s.get() : "", h ? h.get() : ""};
}

// What the callbacks of one transfer share with the caller.
struct Transfer {
  const Context* ctx = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse response;
  bool writeBegan = false;
  Clock::time_point writeBeganAt;
  bool headersDone = false;  // the final response's headers are all in
  bool stoppedAtCap = false;
  bool stoppedAtHeaders = false;
  bool headerTimedOut = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line starts a new response (an interim 1xx or a proxy's CONNECT answer).
    t.response.headers.clear();
    t.response.status = 0;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos && line.size() >= sp + 4) {
      int status = 0;
      for (size_t i = sp + 1; i < sp + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return n;
        status = status * 10 + (c - '0');
      }
      t.response.status = status;
    }
    return n;
  }
  if (line.empty()) {
    // The end of a final response's headers (1xx answers come before it; trailers after it).
    if (t.response.status >= 200 && !t.headersDone) {
      t.headersDone = true;
      if (t.request->onHeaders && !t.request->onHeaders(t.response)) {
        t.stoppedAtHeaders = true;
        return 0;
      }
    }
    return n;
  }
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
    auto& last = t.response.headers.back().second;
    last += ' ';
    last += trim(line);
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t.response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return n;
}

// A body of announced length is read into one buffer of that size (never beyond the cap)
// rather than grown by doubling, which would copy a large body and briefly hold it twice.
void reserveAnnounced(HttpResponse& response, size_t cap) {
  const auto announced = response.header("Content-Length");
  if (!announced) return;
  unsigned long long length = 0;
  const char* end = announced->data() + announced->size();
  auto [ptr, ec] = std::from_chars(announced->data(), end, length);
  if (ec != std::errc() || ptr != end) return;
  response.body.reserve(static_cast<size_t>(std::min<unsigned long long>(length, cap)));
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  const int status = t.response.status;
  const size_t cap = status >= 200 && status <= 299 ? t.request->bodyCap : t.request->errorBodyCap;
  std::string& body = t.response.body;
  if (body.empty()) reserveAnnounced(t.response, cap);
  if (body.size() + n <= cap) {
    body.append(data, n);
    return n;
  }
  // libcurl cannot cap a chunked body by itself; keeping the cap and stopping is the cap.
  body.append(data, cap - body.size());
  t.response.truncated = true;
  t.stoppedAtCap = true;
  return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.ctx->done()) return 1;
  const auto wait = t.request->headerTimeout;
  if (t.writeBegan && !t.headersDone && wait > std::chrono::nanoseconds::zero() &&
      Clock::now() - t.writeBeganAt > wait) {
    t.headerTimedOut = true;
    return 1;
  }
  return 0;
}

int onPrereq(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.writeBegan = true;
  t.writeBeganAt = Clock::now();
  return CURL_PREREQFUNC_OK;
}

long millisecondsUp(std::chrono::nanoseconds d) {
  return static_cast<long>(std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), 1));
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() = default;
  ~CurlTransport() override {
    if (idle_ != nullptr) api_->easyCleanup(idle_);
    if (share_ != nullptr) api_->shareCleanup(share_);
  }

  Result<HttpResponse> roundTrip(const Context& ctx, const HttpRequest& request) override;

 private:
  // An easy handle for one exchange: the one the last exchange left, or a new one. libcurl makes
  // a handle's multi handle with its wake-up socket pair on the handle's first transfer and keeps
  // both with the handle, so the reads of a poll reuse them instead of making them each time.
  CurlPtr<CURL> takeHandle() {
    {
      std::lock_guard<std::mutex> hold(idleLock_);
      if (idle_ != nullptr) return CurlPtr<CURL>(std::exchange(idle_, nullptr), CurlFree{api_});
    }
    return CurlPtr<CURL>(api_->easyInit(), CurlFree{api_});
  }

  // Keeps the handle for the next exchange, with every option of this one cleared (the
  // callbacks and buffers it names are gone after the exchange); the connection cache and the
  // DNS cache are the share's. A second handle, left by exchanges that ran at once, is freed.
  void keepHandle(CurlPtr<CURL> handle) {
    api_->easyReset(handle.get());
    std::lock_guard<std::mutex> hold(idleLock_);
    if (idle_ == nullptr) idle_ = handle.release();
  }

  // Opens libcurl and makes the connection and DNS cache shared by this transport's exchanges,
  // both on the first exchange; a library that cannot be used fails every exchange.
  Result<const CurlApi*> start() {
    std::call_once(started_, [this] {
      auto api = curlApi();
      if (!api) {
        startError_ = api.error();
        return;
      }
      api_ = *api;
      share_ = api_->shareInit();
      api_->shareSetopt(share_, CURLSHOPT_LOCKFUNC, &CurlTransport::lock);
      api_->shareSetopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock);
      api_->shareSetopt(share_, CURLSHOPT_USERDATA, this);
      api_->shareSetopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      api_->shareSetopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    });
    if (startError_) return startError_;
    return api_;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlTransport*>(user)->locks_.at(static_cast<size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlTransport*>(user)->locks_.at(static_cast<size_t>(data)).unlock();
  }

  std::once_flag started_;
  ErrorPtr startError_;
  const CurlApi* api_ = nullptr;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex idleLock_;
  CURL* idle_ = nullptr;
};

Result<HttpResponse> CurlTransport::roundTrip(const Context& ctx, const HttpRequest& request) {
  if (auto err = ctx.err()) return err;
  auto started = start();
  if (!started) {
    return std::make_shared<HttpError>(HttpError::Kind::Network,
                                       "the HTTP library is unavailable: " + started.error()->message());
  }
  const CurlApi& api = **started;
  auto target = parseTarget(api, request.url);
  if (!target) return target.error();
  if (target->scheme != "https" && target->scheme != "http") {
    return std::make_shared<HttpError>(HttpError::Kind::Refused, "unsupported URL scheme");
  }
  if (target->scheme == "http" && !isLoopbackHost(target->host)) {
    return std::make_shared<HttpError>(HttpError::Kind::Refused, "plain HTTP is allowed only to loopback hosts");
  }

  HeaderList headers(api);
  for (const auto& [name, value] : request.headers) {
    if (!validHeaderName(name) || !validHeaderValue(value)) {
      return std::make_shared<HttpError>(HttpError::Kind::Refused, "invalid request header");
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) {
      return std::make_shared<HttpError>(HttpError::Kind::Network, "out of memory");
    }
  }
  // Only what the caller set: no form content type for a bodiless POST, no "Expect".
  if (!headerValue(request.headers, "Content-Type")) headers.add("Content-Type:");
  headers.add("Expect:");

  CurlPtr<CURL> h = takeHandle();
  if (!h) return std::make_shared<HttpError>(HttpError::Kind::Network, "cannot start a transfer");
  CURL* e = h.get();
  Transfer t;
  t.ctx = &ctx;
  t.request = &request;
  std::array<char, CURL_ERROR_SIZE> errbuf{};

  api.easySetopt(e, CURLOPT_URL, request.url.c_str());
  api.easySetopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easySetopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easySetopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  api.easySetopt(e, CURLOPT_NOSIGNAL, 1L);
  api.easySetopt(e, CURLOPT_SHARE, share_);
  api.easySetopt(e, CURLOPT_ERRORBUFFER, errbuf.data());
  api.easySetopt(e, CURLOPT_HTTPHEADER, headers.head);

  const ProxyChoice proxy = chooseProxy(target->scheme, target->host, processEnv);
  api.easySetopt(e, CURLOPT_PROXY, proxy.proxy.c_str());  // "" turns proxy use off
  api.easySetopt(e, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  api.easySetopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  api.easySetopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easySetopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easySetopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // libcurl reads no CA variable of its own; SSL_CERT_FILE is OpenSSL's name for the bundle.
  const std::string caFile = processEnv("SSL_CERT_FILE").value_or("");
  if (!caFile.empty()) api.easySetopt(e, CURLOPT_CAINFO, caFile.c_str());

  // The nearer of the two limits, rounded up so the library never fires before the deadline.
  std::optional<std::chrono::nanoseconds> limit;
  bool contextBound = false;
  if (request.timeout > std::chrono::nanoseconds::zero()) limit = request.timeout;
  if (auto left = ctx.remaining(); left && (!limit || *left <= *limit)) {
    limit = *left;
    contextBound = true;
  }
  if (limit) api.easySetopt(e, CURLOPT_TIMEOUT_MS, millisecondsUp(*limit));
  // The connection limit is its own failure only when it is the nearer one.
  const bool connectLimitNearer =
      request.connectTimeout > std::chrono::nanoseconds::zero() && (!limit || request.connectTimeout < *limit);
  if (connectLimitNearer) {
    api.easySetopt(e, CURLOPT_CONNECTTIMEOUT_MS, millisecondsUp(request.connectTimeout));
  }
  if (request.keepAlive > std::chrono::seconds::zero()) {
    const long idle = static_cast<long>(request.keepAlive.count());
    api.easySetopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    api.easySetopt(e, CURLOPT_TCP_KEEPIDLE, idle);
    api.easySetopt(e, CURLOPT_TCP_KEEPINTVL, idle);
  }
  api.easySetopt(e, CURLOPT_NOPROGRESS, 0L);
  api.easySetopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
  api.easySetopt(e, CURLOPT_XFERINFODATA, &t);
  api.easySetopt(e, CURLOPT_PREREQFUNCTION, &onPrereq);
  api.easySetopt(e, CURLOPT_PREREQDATA, &t);
  api.easySetopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  api.easySetopt(e, CURLOPT_HEADERDATA, &t);
  api.easySetopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  api.easySetopt(e, CURLOPT_WRITEDATA, &t);

  const std::string& method = request.method;
  if (request.body || method == "POST" || method == "PUT" || method == "PATCH") {
    const std::string_view body = request.body ? std::string_view(*request.body) : "";
    api.easySetopt(e, CURLOPT_POST, 1L);
    api.easySetopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api.easySetopt(e, CURLOPT_POSTFIELDS, body.data());
    if (method != "POST") api.easySetopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    api.easySetopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    api.easySetopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (method != "GET") {
    api.easySetopt(e, CURLOPT_FRESH_CONNECT, 1L);
    api.easySetopt(e, CURLOPT_FORBID_REUSE, 1L);
  }

  const CURLcode rc = api.easyPerform(e);
  keepHandle(std::move(h));
  // By now the writing has finished, completed or failed, if it ever began.
  if (t.writeBegan && request.onWritten) request.onWritten();

  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && (t.stoppedAtCap || t.stoppedAtHeaders))) {
    return std::move(t.response);
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    if (auto err = ctx.err()) return err;
    if (t.headerTimedOut) {
      return std::make_shared<HttpError>(HttpError::Kind::TimedOut, "timed out awaiting response headers");
    }
    return std::make_shared<ContextError>(ContextError::Kind::Canceled);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    const bool connectLimitFired = connectLimitNearer && !t.writeBegan;
    if (ctx.done() || (contextBound && !connectLimitFired)) {
      return std::make_shared<ContextError>(ContextError::Kind::DeadlineExceeded);
    }
    return std::make_shared<HttpError>(HttpError::Kind::TimedOut, "request timed out");
  }
  std::string text = api.easyStrerror(rc);
  if (errbuf[0] != '\0') text += std::string(": ") + errbuf.data();
  return std::make_shared<HttpError>(HttpError::Kind::Network, text);
}

}  // namespace

Result<ResolvedUrl> resolveReference(const std::string& base, const std::string& reference) {
  auto loaded = curlApi();
  if (!loaded) return makeError("the HTTP library is unavailable: " + loaded.error()->message());
  const CurlApi& api = **loaded;
  CurlPtr<CURLU> u(api.url(), CurlFree{&api});
  if (!u || api.urlSet(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return makeError("invalid base URL");
  }
  // A relative reference is resolved against the URL the handle holds; the flags are those
  // libcurl itself follows a Location with.
  if (api.urlSet(u.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return makeError("invalid redirect location");
  }
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT}) {
    api.urlSet(u.get(), part, nullptr, 0);
  }
  auto get = [&](CURLUPart part) -> std::optional<std::string> {
    char* text = nullptr;
    if (api.urlGet(u.get(), part, &text, 0) != CURLUE_OK) return std::nullopt;
    CurlPtr<char> owned(text, CurlFree{&api});
    return std::string(text);
  };
  auto url = get(CURLUPART_URL);
  auto scheme = get(CURLUPART_SCHEME);
  auto host = get(CURLUPART_HOST);
  if (!url || !scheme || !host) return makeError("invalid redirect location");
  ResolvedUrl out{*url, *scheme, *host};
  if (auto port = get(CURLUPART_PORT)) out.host += ":" + *port;
  return out;
}

std::shared_ptr<HttpTransport> defaultTransport() {
  static const std::shared_ptr<HttpTransport> transport = std::make_shared<CurlTransport>();
  return transport;
}

}  // namespace vantrel::platform
