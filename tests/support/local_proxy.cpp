/*
 * Accepts loopback connections on one serving thread, which reads each request head in turn,
 * records its first line, then refuses it or hands the socket to a new tunnel thread. That thread
 * copies bytes both ways and closes both sockets. The mutex guards the recorded lines, and an
 * atomic flag tells the tunnels to stop.
 */
#include "support/local_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vantrel::testing {

namespace {

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes writing to a closed connection an error instead of a SIGPIPE that would
    // end the test process. send may take only part of the data, hence the loop.
    const ssize_t put = ::send(fd, data, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

LocalProxy::LocalProxy(std::optional<int> tunnelPort) : tunnelPort_(tunnelPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ADD_FAILURE() << "local proxy cannot listen";
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LocalProxy::~LocalProxy() {
  stopping_ = true;
  // Wakes the serving thread out of accept4. That thread is joined before the tunnels because it
  // adds to their list, and the listener is closed last so its number cannot be reused while still
  // in use.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  for (auto& t : tunnels_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string LocalProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LocalProxy::requestLines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void LocalProxy::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // the listener was shut down
    std::string request;
    char buf[4096];
    std::size_t end;
    // The head may arrive in pieces. After five seconds of silence, an error or an early close,
    // `end` stays npos and even a CONNECT is refused.
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got <= 0) break;
      request.append(buf, static_cast<std::size_t>(got));
    }
    // A connection that sent nothing is recorded as an empty line.
    const std::string line = request.substr(0, request.find("\r\n"));
    {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    }
    if (tunnelPort_ && end != std::string::npos && line.starts_with("CONNECT ")) {
      // Bytes already read past the blank line belong to the tunnel, so they go along; the 4 skips
      // "\r\n\r\n".
      tunnels_.emplace_back([this, fd, ahead = request.substr(end + 4)] { tunnel(fd, ahead); });
      continue;
    }
    static constexpr char kAnswer[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)writeAll(fd, kAnswer, sizeof kAnswer - 1);
    ::close(fd);
  }
}

// Joins `client` to the tunnel's port until either side closes or the proxy stops.
void LocalProxy::tunnel(int client, std::string ahead) {
  const int server = connectLoopback(*tunnelPort_);
  static constexpr char kJoined[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  static constexpr char kNoServer[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (server < 0) {
    (void)writeAll(client, kNoServer, sizeof kNoServer - 1);
    ::close(client);
    return;
  }
  bool open = writeAll(client, kJoined, sizeof kJoined - 1) && writeAll(server, ahead.data(), ahead.size());
  char buf[16384];
  while (open && !stopping_) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    // The timeout lets a quiet tunnel notice the stop flag within about 100 ms.
    const int ready = ::poll(p, 2, 100);
    if (ready < 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      // Hang-ups and errors count as events too: the read then gives 0 or less, which ends the
      // tunnel.
      if (p[i].revents == 0) continue;
      const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
      open = got > 0 && writeAll(p[1 - i].fd, buf, static_cast<std::size_t>(got));
    }
  }
  ::close(server);
  ::close(client);
}

}  // namespace vantrel::testing
