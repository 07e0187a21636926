#pragma once
// Standard error of a command that runs while a test thread watches it: the typist of the
// console tests waits for a question before it answers.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/io.h"

namespace vantrel::testing {

class LockedWriter final : public io::Writer {
 public:
  Status write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_.append(bytes);
    return nullptr;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  // Waits until `what` has been written; false after a few seconds.
  bool waitFor(const std::string& what) const {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      if (text().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace vantrel::testing
