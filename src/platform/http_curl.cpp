// The libcurl transport. Each exchange runs on the caller's thread inside curl_easy_perform and
// is bounded by the context: the time-out option carries the nearer of the context's deadline and
// the exchange's own time-out, and the progress callback stops the transfer once the context has
// been cancelled.
#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/http.h"

namespace vantrel::platform {

namespace {

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> processEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlFree>;

struct HeaderList {
  curl_slist* head = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(head); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(head, line.c_str());
    if (next == nullptr) return false;
    head = next;
    return true;
  }
};

struct Target {
  std::string scheme;
  std::string host;
};

Result<Target> parseTarget(const std::string& url) {
  CurlPtr<CURLU> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::make_shared<HttpError>(HttpError::Kind::Refused, "invalid request URL");
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  CurlPtr<char> s(scheme), h(host);
  return Target{s ? s.get() : "", h ? h.get() : ""};
}

// What the callbacks of one transfer share with the caller.
struct Transfer {
  const Context* ctx = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse response;
  bool writeBegan = false;
  bool stoppedAtCap = false;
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
  if (line.empty()) return n;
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
  t.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                  std::string(trim(line.substr(colon + 1))));
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  const int status = t.response.status;
  const size_t cap = status >= 200 && status <= 299 ? t.request->bodyCap : t.request->errorBodyCap;
  std::string& body = t.response.body;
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
  return t.ctx->done() ? 1 : 0;
}

int onPrereq(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->writeBegan = true;
  return CURL_PREREQFUNC_OK;
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() {
    initialiseOnce();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlTransport::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~CurlTransport() override { curl_share_cleanup(share_); }

  Result<HttpResponse> roundTrip(const Context& ctx, const HttpRequest& request) override;

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlTransport*>(user)->locks_.at(static_cast<size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlTransport*>(user)->locks_.at(static_cast<size_t>(data)).unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

Result<HttpResponse> CurlTransport::roundTrip(const Context& ctx, const HttpRequest& request) {
  if (auto err = ctx.err()) return err;
  auto target = parseTarget(request.url);
  if (!target) return target.error();
  if (target->scheme != "https" && target->scheme != "http") {
    return std::make_shared<HttpError>(HttpError::Kind::Refused, "unsupported URL scheme");
  }
  if (target->scheme == "http" && !isLoopbackHost(target->host)) {
    return std::make_shared<HttpError>(HttpError::Kind::Refused,
                                       "plain HTTP is allowed only to loopback hosts");
  }

  HeaderList headers;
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

  CurlPtr<CURL> h(curl_easy_init());
  if (!h) return std::make_shared<HttpError>(HttpError::Kind::Network, "cannot start a transfer");
  CURL* e = h.get();
  Transfer t;
  t.ctx = &ctx;
  t.request = &request;
  std::array<char, CURL_ERROR_SIZE> errbuf{};

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, share_);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.head);

  const ProxyChoice proxy = chooseProxy(target->scheme, target->host, processEnv);
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str());  // "" turns proxy use off
  curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // libcurl reads no CA variable of its own; SSL_CERT_FILE is OpenSSL's name for the bundle.
  const std::string caFile = processEnv("SSL_CERT_FILE").value_or("");
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());

  // The nearer of the two limits, rounded up so the library never fires before the deadline.
  std::optional<std::chrono::nanoseconds> limit;
  bool contextBound = false;
  if (request.timeout > std::chrono::nanoseconds::zero()) limit = request.timeout;
  if (auto left = ctx.remaining(); left && (!limit || *left <= *limit)) {
    limit = *left;
    contextBound = true;
  }
  if (limit) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*limit).count();
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(ms, 1)));
  }
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &onPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  const std::string& method = request.method;
  if (request.body || method == "POST" || method == "PUT" || method == "PATCH") {
    const std::string_view body = request.body ? std::string_view(*request.body) : "";
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (method != "GET") {
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  }

  const CURLcode rc = curl_easy_perform(e);
  // By now the writing has finished, completed or failed, if it ever began.
  if (t.writeBegan && request.onWritten) request.onWritten();

  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stoppedAtCap)) return std::move(t.response);
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    if (auto err = ctx.err()) return err;
    return std::make_shared<ContextError>(ContextError::Kind::Canceled);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    if (contextBound || ctx.done()) {
      return std::make_shared<ContextError>(ContextError::Kind::DeadlineExceeded);
    }
    return std::make_shared<HttpError>(HttpError::Kind::TimedOut, "request timed out");
  }
  std::string text = curl_easy_strerror(rc);
  if (errbuf[0] != '\0') text += std::string(": ") + errbuf.data();
  return std::make_shared<HttpError>(HttpError::Kind::Network, text);
}

}  // namespace

std::shared_ptr<HttpTransport> defaultTransport() {
  static const std::shared_ptr<HttpTransport> transport = std::make_shared<CurlTransport>();
  return transport;
}

}  // namespace vantrel::platform
