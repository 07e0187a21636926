#pragma once
// Talking to a person at the console: whether standard input is one, and reading a line typed
// there without echo.
#include <cstddef>

#include "commands/core/invocation.h"
#include "platform/console.h"
#include "platform/io.h"

namespace vantrel::commands::core {

// The Invocation's IsTerminal answer for Stdin when that member is set; otherwise whether Stdin
// is an operating-system file that is a console. Reads nothing.
bool terminalInput(const Invocation& inv);

// A token typed at the console: one line read without echo, served as that line and a line feed
// so the import's line rule applies unchanged. The typed bytes are wiped with the reader.
class HiddenLineInput final : public io::Reader {
 public:
  HiddenLineInput(int fd, io::Writer& prompts) : fd_(fd), prompts_(prompts) {}

  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  int fd_;
  io::Writer& prompts_;
  bool loaded_ = false;
  platform::SecretBytes line_;
  std::size_t pos_ = 0;
};

}  // namespace vantrel::commands::core
