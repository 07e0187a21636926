/*
 * Runs an httplib server on a thread of its own and answers from a list of scripts. The test adds
 * scripts through on() and the chained setters while server threads use them up in handle(), so
 * one mutex, owned by the service and lent to each stub, guards the scripts, the records and the
 * stop flag. A request is recorded, then matched to the first fitting script with uses left, and
 * the answer is built from a copy of it. The destructor wakes delayed answers, stops the server,
 * joins its thread and then reports leftovers.
 */
#include "support/fake_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vantrel::testing {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  // The size test keeps std::equal from reading past the end of b. The casts matter because
  // tolower is undefined for negative values, which a plain char above 0x7f can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  // Another address family, such as a Unix socket, gets -1, which equals no real port.
  return -1;
}

// httplib does not hand a handler its socket; find it among the process's descriptors by the
// connection's two ports.
int connectionFd(int localPort, int remotePort) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage local{}, peer{};
    socklen_t n = sizeof local, m = sizeof peer;
    // Fails for descriptors that are not sockets; getpeername below also drops listening sockets,
    // which have no peer.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0) continue;
    // A client in this same process holds a socket with the same two ports swapped. With the
    // service on 40000 and the client on 51000, only the server's end has local 40000 and peer
    // 51000.
    if (portOf(local) == localPort && portOf(peer) == remotePort) return fd;
  }
  return -1;
}

// Headers httplib adds to a request on its own.
bool pseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }));
}

Stub& Stub::status(int code) {
  std::lock_guard lock(*mu_);
  s_.status = code;
  return *this;
}

Stub& Stub::header(std::string name, std::string value) {
  std::lock_guard lock(*mu_);
  s_.headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Stub& Stub::body(std::string text, std::string contentType) {
  std::lock_guard lock(*mu_);
  s_.body = std::move(text);
  s_.contentType = std::move(contentType);
  return *this;
}

Stub& Stub::delay(std::chrono::milliseconds wait) {
  std::lock_guard lock(*mu_);
  s_.delay = wait;
  return *this;
}

Stub& Stub::chunked(std::size_t chunkSize) {
  std::lock_guard lock(*mu_);
  // handle() takes 0 as "not chunked", so chunked(0) is raised to one byte a chunk.
  s_.chunkSize = std::max<std::size_t>(chunkSize, 1);
  return *this;
}

Stub& Stub::closeAfterRead() {
  std::lock_guard lock(*mu_);
  s_.closeAfterRead = true;
  return *this;
}

Stub& Stub::times(int count) {
  std::lock_guard lock(*mu_);
  s_.times = count;
  return *this;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeService::FakeService(const Tls& tls)
    : tls_(true), server_(std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str())) {
  start();
}

void FakeService::start() {
  EXPECT_TRUE(server_->is_valid()) << "fake service cannot start";
  // One request per connection: no idle kept-alive connection holds up the service's end.
  server_->set_keep_alive_max_count(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  // Binding before the thread starts fixes the port, so url() is right as soon as the constructor
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  EXPECT_GT(port_, 0) << "fake service cannot bind";
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Polls until the listening thread is up, at most 500 times 2 ms, about a second, then returns
  // in either case.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FakeService::~FakeService() {
  {
    // The flag changes under the mutex that the wait in handle() uses. Without it, a handler
    // between its check and its sleep could miss the notify and sit out the whole delay.
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // Comes after the join, so that requests still in progress are counted.
  verify();
}

std::string FakeService::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

Stub& FakeService::on(std::string method, std::string path) {
  std::lock_guard lock(mu_);
  Stub::Script script;
  script.method = std::move(method);
  script.path = std::move(path);
  // A deque does not move its elements when one is added at the end, so a Stub& from an earlier
  // on() stays good until verify() clears the list.
  return stubs_.emplace_back(Stub(&mu_, std::move(script)));
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

void FakeService::verify() {
  std::lock_guard lock(mu_);
  for (const auto& stub : stubs_) {
    const auto& s = stub.s_;
    if (s.used < s.times) {
      ADD_FAILURE() << "fake service: stub " << s.method << " " << s.path << " used " << s.used << " of " << s.times
                    << " times";
    }
  }
  for (const auto& line : unscripted_) ADD_FAILURE() << "fake service: unscripted request " << line;
  // The recorded requests are kept, so requests() still gives them after a check.
  stubs_.clear();
  unscripted_.clear();
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  // "/a?b=1" gives path "/a" and query "b=1". Without a "?", q is npos and substr takes the whole
  // target.
  const auto q = req.target.find('?');
  rec.path = req.target.substr(0, q);
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) {
    if (!pseudoHeader(name)) rec.headers.emplace_back(name, value);
  }
  rec.body = req.body;

  std::optional<Stub::Script> script;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(rec);
    for (auto& stub : stubs_) {
      auto& s = stub.s_;
      // Used-up stubs are passed over, so stubs for the same path answer in turn: after one with
      // times(2), the third request goes to the next.
      if (s.method == rec.method && s.path == rec.path && s.used < s.times) {
        ++s.used;
        script = s;
        break;
      }
    }
    if (!script) unscripted_.push_back(rec.method + " " + req.target);
  }
  if (!script) {
    res.status = 501;
    res.set_content("no stub for " + rec.method + " " + rec.path, "text/plain");
    return;
  }
  if (script->delay.count() > 0) {
    std::unique_lock lock(mu_);
    // The wait releases the mutex, so other requests are served during the delay. The predicate
    // sends a spurious wake-up back to waiting.
    stopping_.wait_for(lock, script->delay, [this] { return stopped_; });
  }
  if (script->closeAfterRead) {
    // Shuts the connection down but leaves the descriptor open, since httplib still owns it and
    // closes it. The 500 below can reach the client only if no socket was found.
    if (int fd = connectionFd(req.local_port, req.remote_port); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    res.status = 500;
    return;
  }
  res.status = script->status;
  for (const auto& [name, value] : script->headers) res.set_header(name, value);
  if (script->chunkSize > 0) {
    // httplib calls the provider after this handler has returned, so the lambda shares ownership
    // of the body.
    auto body = std::make_shared<std::string>(std::move(script->body));
    const std::size_t size = script->chunkSize;
    res.set_chunked_content_provider(script->contentType, [body, size](std::size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes sent so far: 10 bytes in chunks of 4 go out as 4, 4 and 2, and
      // the call at offset 10 ends the stream.
      if (offset < body->size()) {
        sink.write(body->data() + offset, std::min(size, body->size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  } else if (!script->body.empty()) {
    res.set_content(script->body, script->contentType);
  }
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port is still 0 here, so the kernel picks a free one, and getsockname writes its choice
  // back into the address.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ADD_FAILURE() << "cannot hold a loopback port";
    return;
  }
  port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RefusingPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace vantrel::testing
