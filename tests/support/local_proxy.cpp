#include "support/refusing_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vantrel::testing {

RefusingProxy::RefusingProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ADD_FAILURE() << "refusing proxy cannot listen";
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RefusingProxy::~RefusingProxy() {
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string RefusingProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RefusingProxy::requestLines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void RefusingProxy::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // the listener was shut down
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got <= 0) break;
      request.append(buf, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard lock(mu_);
      lines_.push_back(request.substr(0, request.find("\r\n")));
    }
    static constexpr char kAnswer[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::write(fd, kAnswer, sizeof kAnswer - 1);
    ::close(fd);
  }
}

}  // namespace vantrel::testing
