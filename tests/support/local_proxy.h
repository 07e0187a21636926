#pragma once
// An HTTP proxy on 127.0.0.1 that remembers the request lines it was sent. A refusing proxy
// answers every request, CONNECT included, with 403; a tunnelling one answers CONNECT to any
// host by joining the connection to a port of 127.0.0.1, so a client that asks for a real
// service's host reaches a local server (whose certificate must name that host).
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

class LocalProxy {
 public:
  // Refuses every request.
  LocalProxy() : LocalProxy(std::nullopt) {}
  // With a port: tunnels every CONNECT to 127.0.0.1:`tunnelPort`, refuses other requests.
  explicit LocalProxy(std::optional<int> tunnelPort);
  ~LocalProxy();
  LocalProxy(const LocalProxy&) = delete;
  LocalProxy& operator=(const LocalProxy&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  // The first line of each request, in arrival order ("CONNECT host:443 HTTP/1.1").
  std::vector<std::string> requestLines() const;

 private:
  void serve();
  void tunnel(int client, std::string ahead);

  std::optional<int> tunnelPort_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::thread> tunnels_;  // touched by the serving thread only
  std::atomic<bool> stopping_{false};
};

}  // namespace vantrel::testing
