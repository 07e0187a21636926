#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <mutex>
#include <string>

#include "platform/console.h"

namespace vantrel::platform {
namespace {

ErrorPtr lastError(const char* what) {
  return makeError(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

HANDLE handleOf(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Set before the control handler is registered and only read by it; one hidden read at a time.
std::mutex gHiddenRead;
HANDLE gConsole = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;

// Ctrl+C, Ctrl+Break and closing the window end the process through the next handler (the
// default one exits); the console mode is put back first.
BOOL WINAPI restoreModeOnControl(DWORD) {
  SetConsoleMode(gConsole, gSavedMode);
  return FALSE;
}

// Echo off for the lifetime of the value; the saved mode comes back before the handler goes.
class EchoOff {
 public:
  EchoOff(HANDLE console, DWORD saved) : console_(console), saved_(saved) {
    gConsole = console;
    gSavedMode = saved;
    registered_ = SetConsoleCtrlHandler(restoreModeOnControl, TRUE) != 0;
    DWORD hidden = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;
    ok_ = SetConsoleMode(console, hidden) != 0;
  }
  ~EchoOff() {
    SetConsoleMode(console_, saved_);
    if (registered_) SetConsoleCtrlHandler(restoreModeOnControl, FALSE);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool ok() const { return ok_; }

 private:
  HANDLE console_;
  DWORD saved_;
  bool registered_ = false;
  bool ok_ = false;
};

}  // namespace

bool isConsole(int fd) {
  HANDLE h = handleOf(fd);
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

Result<SecretBytes> readHiddenLine(int fd) {
  std::lock_guard<std::mutex> lock(gHiddenRead);
  HANDLE h = handleOf(fd);
  DWORD saved = 0;
  if (h == INVALID_HANDLE_VALUE || GetConsoleMode(h, &saved) == 0) {
    return lastError("reading the console mode failed");
  }
  EchoOff echoOff(h, saved);
  if (!echoOff.ok()) return lastError("turning echo off failed");

  SecretBytes line;
  char c = 0;
  Status failure;
  for (;;) {
    DWORD got = 0;
    if (ReadFile(h, &c, 1, &got, nullptr) == 0) {
      failure = lastError("console read failed");
      break;
    }
    if (got == 0) {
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
