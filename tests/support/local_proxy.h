#pragma once
// An HTTP proxy on 127.0.0.1 that refuses every request, CONNECT included, with 403 and
// remembers the request lines it was sent.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

class RefusingProxy {
 public:
  RefusingProxy();
  ~RefusingProxy();
  RefusingProxy(const RefusingProxy&) = delete;
  RefusingProxy& operator=(const RefusingProxy&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  // The first line of each request, in arrival order ("CONNECT host:443 HTTP/1.1").
  std::vector<std::string> requestLines() const;

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace vantrel::testing
