#pragma once
// A scripted HTTP(S) service on 127.0.0.1 for adapter tests. Each stub answers one method and
// path (query aside) a given number of times, in the order scripted; every request is recorded.
// When the service goes away the test fails for each stub not used up and for each request no
// stub answered (those get status 501).
//
//   FakeService svc;
//   svc.on("GET", "/rest/runner").status(503).header("Retry-After", "0");
//   svc.on("GET", "/rest/runner").json(R"({"runners":[]})");
//   ... call svc.url() ...
//   EXPECT_EQ(svc.requests().size(), 2u);
//
// Script the stubs before the requests that use them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vantrel::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, without the "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (name in any case); nullopt when not sent.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t headerCount(std::string_view name) const;
  bool hasHeader(std::string_view name) const { return headerCount(name) > 0; }
};

class FakeService;

// One scripted answer; the setters chain.
class Stub {
 public:
  Stub& status(int code);
  Stub& header(std::string name, std::string value);
  // The body with a content type (none for an empty body).
  Stub& body(std::string text, std::string contentType = "text/plain");
  Stub& json(std::string text) { return body(std::move(text), "application/json"); }
  // Waits this long before answering (cut short when the service stops).
  Stub& delay(std::chrono::milliseconds wait);
  // Sends the body with chunked transfer coding, `chunkSize` bytes a chunk.
  Stub& chunked(std::size_t chunkSize = 4096);
  // Reads the request, then closes the connection without a byte of answer.
  Stub& closeAfterRead();
  // Answers this many requests (1 by default).
  Stub& times(int count);

 private:
  friend class FakeService;
  struct Script {
    std::string method;
    std::string path;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType;
    std::chrono::milliseconds delay{0};
    std::size_t chunkSize = 0;  // 0: not chunked
    bool closeAfterRead = false;
    int times = 1;
    int used = 0;
  };
  Stub(std::mutex* mu, Script script) : mu_(mu), s_(std::move(script)) {}
  std::mutex* mu_;
  Script s_;
};

class FakeService {
 public:
  // Paths of a PEM certificate chain and its key, for an HTTPS service.
  struct Tls {
    std::string certFile;
    std::string keyFile;
  };

  FakeService();
  explicit FakeService(const Tls& tls);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>" (or https).
  std::string url() const;
  int port() const { return port_; }

  // Scripts an answer to `method` and `path` (an exact path, query not included).
  Stub& on(std::string method, std::string path);

  std::vector<RecordedRequest> requests() const;
  // The requests for one method and path.
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;

  // Reports unused stubs and unanswered requests now (the destructor does it too), then forgets
  // them.
  void verify();

 private:
  void start();
  void handle(const httplib::Request& request, httplib::Response& response);

  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::deque<Stub> stubs_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> unscripted_;
};

// A loopback port held bound but not listening: connecting to it is refused, and no other test
// can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  // "http://127.0.0.1:<port>".
  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vantrel::testing
