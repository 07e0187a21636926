#pragma once
// The console: whether a descriptor is an interactive console, and reading one line from it
// without echo. The operating-system layers live in console_posix.cpp and console_windows.cpp;
// the byte rules of the hidden line are shared so they are tested on every platform.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/io.h"
#include "platform/result.h"

namespace vantrel::platform {

// The bytes of a line typed without echo. Room for the whole line is made once, so the bytes are
// never copied into a larger buffer that would leave the old one behind, and they are zeroed
// whenever the value is dropped.
class SecretBytes {
 public:
  static constexpr std::size_t kCapacity = 4096;

  SecretBytes();
  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  // Appends one byte. Past kCapacity the byte is only counted: such a line is too long to be
  // used, and a backspace removes the counted bytes first.
  void push(char byte);
  void popBack();
  // The bytes held; meaningful only when the line is not over-long.
  std::string_view view() const { return {data_.get(), size_}; }
  // The length of the line, counted bytes included.
  std::size_t length() const { return size_ + overflow_; }
  bool overLong() const { return overflow_ > 0; }
  // Zeroes the bytes and empties the line.
  void wipe();

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t overflow_ = 0;
};

// Which byte ends a hidden line: a line feed on POSIX consoles; a carriage return on Windows,
// where the line feed that follows it is skipped.
enum class LineRules { lineFeedEnds, carriageReturnEnds };

#ifdef _WIN32
inline constexpr LineRules kConsoleLineRules = LineRules::carriageReturnEnds;
#else
inline constexpr LineRules kConsoleLineRules = LineRules::lineFeedEnds;
#endif

// Applies one byte read without echo to `line`: a backspace removes the last byte, the line end
// of `rules` ends the line, the skipped byte is dropped, any other byte is appended. True when
// the byte ended the line.
bool applyHiddenByte(SecretBytes& line, char byte, LineRules rules);

// Whether `fd` is an interactive console (a terminal; on Windows, a handle whose console mode can
// be read).
bool isConsole(int fd);

// Reads one line from the console `fd` with echo turned off, one byte at a time so nothing after
// the line is consumed, and restores the previous console mode on every way out, also when the
// process is ended by an interrupt during the read. End of input before the line ended fails.
Result<SecretBytes> readHiddenLine(int fd);

// A reader of one line without echo: readHiddenLine, or a stand-in that drives a question without
// a console.
using HiddenLineRead = std::function<Result<SecretBytes>(int fd)>;

// What a question answered without echo gave.
struct HiddenAnswer {
  Result<SecretBytes> line;  // the line typed, or why there is none: the prompt or the read failed
  Status lineFeed;           // the failed write of the line feed after the read; null otherwise
};

// The one way a value is asked for without echo: writes `prompt` to `out` (nothing when it is
// empty) and, when that worked, reads one line from the console `fd` with `read`, then writes a
// line feed to `out` whatever the read gave, since the console showed none while echo was off.
// The bytes are wiped when the answer is dropped; an over-long line comes back marked as such.
HiddenAnswer askHidden(int fd, io::Writer& out, std::string_view prompt, const HiddenLineRead& read);

}  // namespace vantrel::platform
