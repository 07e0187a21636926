#ifndef _WIN32
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/console.h"

namespace vantrel::platform {
namespace {

ErrorPtr errnoError(const char* what) { return makeError(std::string(what) + ": " + std::strerror(errno)); }

int setMode(int fd, const struct termios& mode) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &mode);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The signals that end the process by default and can come from the person at the console or
// from a closed session. While echo is off, each of them first puts the console mode back.
constexpr std::array<int, 4> kInterrupts = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set before the handlers are installed and only read by them; one hidden read at a time.
std::mutex gHiddenRead;
int gConsoleFd = -1;
struct termios gSavedMode;
std::array<struct sigaction, kInterrupts.size()> gPrevious;
std::array<bool, kInterrupts.size()> gInstalled{};

// Runs in signal context: only async-signal-safe calls. The signal is blocked while the handler
// runs, so the raise is delivered with the previous disposition as soon as it returns.
void restoreConsoleAndReraise(int sig) {
  int savedErrno = errno;
  tcsetattr(gConsoleFd, TCSANOW, &gSavedMode);
  for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
    if (kInterrupts[i] == sig) sigaction(sig, &gPrevious[i], nullptr);
  }
  raise(sig);
  errno = savedErrno;
}

// An ignored signal stays ignored: it would not end the process, so there is nothing to restore.
void installInterruptHandlers() {
  struct sigaction ours;
  std::memset(&ours, 0, sizeof ours);
  ours.sa_handler = restoreConsoleAndReraise;
  sigemptyset(&ours.sa_mask);
  for (int sig : kInterrupts) sigaddset(&ours.sa_mask, sig);
  for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
    struct sigaction current;
    gInstalled[i] = false;
    if (sigaction(kInterrupts[i], nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    gInstalled[i] = sigaction(kInterrupts[i], &ours, &gPrevious[i]) == 0;
  }
}

void removeInterruptHandlers() {
  for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
    if (gInstalled[i]) sigaction(kInterrupts[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

// Echo off for the lifetime of the value; the saved mode comes back before the handlers go, so
// there is no moment with echo off and no handler.
class EchoOff {
 public:
  EchoOff(int fd, const struct termios& saved) : fd_(fd), saved_(saved) {
    gConsoleFd = fd;
    gSavedMode = saved;
    installInterruptHandlers();
    struct termios hidden = saved;
    hidden.c_lflag &= ~(ECHO | ECHONL);
    // Line editing and interrupt keys stay with the terminal; Enter ends the line.
    hidden.c_lflag |= ICANON | ISIG;
    hidden.c_iflag |= ICRNL;
    ok_ = setMode(fd, hidden) == 0;
  }
  ~EchoOff() {
    setMode(fd_, saved_);
    removeInterruptHandlers();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  struct termios saved_;
  bool ok_ = false;
};

}  // namespace

bool isConsole(int fd) { return fd >= 0 && isatty(fd) == 1; }

Result<SecretBytes> readHiddenLine(int fd) {
  std::lock_guard<std::mutex> lock(gHiddenRead);
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return errnoError("reading the console mode failed");
  EchoOff echoOff(fd, saved);
  if (!echoOff.ok()) return errnoError("turning echo off failed");

  SecretBytes line;
  char c = 0;
  Status failure;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errnoError("console read failed");
      break;
    }
    if (n == 0) {
      failure = makeError("end of input before the line ended");
      break;
    }
    if (applyHiddenByte(line, c, kConsoleLineRules)) break;
  }
  *static_cast<volatile char*>(&c) = 0;
  if (failure) return failure;
  return line;
}

}  // namespace vantrel::platform
#endif
