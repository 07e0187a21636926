#include "commands/core/questions.h"

#include "platform/terminal_prompter.h"

namespace vantrel::commands::core {

bool terminalInput(const Invocation& inv) {
  if (inv.IsTerminal) return inv.IsTerminal(inv.Stdin.get());
  return platform::isInteractive(inv.Stdin.get());
}

Result<std::size_t> HiddenLineInput::read(char* buf, std::size_t n) {
  if (!loaded_) {
    loaded_ = true;
    auto line = platform::readHiddenLine(fd_);
    // The console showed no line feed while echo was off.
    (void)prompts_.write("\n");
    if (!line) return line.error();
    if (line->overLong()) return makeError("token line is too long");
    line_ = std::move(*line);
  }
  const std::string_view text = line_.view();
  std::size_t given = 0;
  while (given < n && pos_ <= text.size()) {
    buf[given++] = pos_ < text.size() ? text[pos_] : '\n';
    ++pos_;
  }
  return given;
}

}  // namespace vantrel::commands::core
