#pragma once
// A pseudo-terminal for console tests: the code under test reads the slave side, the test types
// on the master side and sees there what the terminal echoed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace vantrel::testing {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    // The erase key is DEL, so a typed backspace reaches the reader as a byte.
    struct termios mode = this->mode();
    mode.c_cc[VERASE] = 0x7f;
    tcsetattr(slave_, TCSANOW, &mode);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slave() const { return slave_; }

  struct termios mode() const {
    struct termios mode;
    std::memset(&mode, 0, sizeof mode);
    tcgetattr(slave_, &mode);
    return mode;
  }
  bool echoOn() const { return (mode().c_lflag & ECHO) != 0; }

  // Waits until the reader has turned echo off; false after a few seconds.
  bool waitForEchoOff() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (echoOn()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void type(std::string_view keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Everything the terminal has shown so far (its echo).
  std::string shown() const {
    std::string out;
    char buf[512];
    struct pollfd ready = {master_, POLLIN, 0};
    while (poll(&ready, 1, 100) == 1) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

inline bool sameMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace vantrel::testing
