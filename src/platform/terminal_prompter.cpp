#include "platform/terminal_prompter.h"

#include <string_view>

#include "platform/trim.h"

namespace vantrel::platform {
namespace {

constexpr std::size_t kMaxValue = 4096;

bool validLength(std::string_view value) { return !value.empty() && value.size() <= kMaxValue; }

// One byte straight from the file; nothing on a failed read or at end of input.
std::optional<char> readByte(int fd) {
  io::FdReader in(fd);
  char c = 0;
  Result<std::size_t> n = in.read(&c, 1);
  if (!n.ok() || *n == 0) return std::nullopt;
  return c;
}

// Reads one line a byte at a time so the input after it stays for later readers. The console
// echoes what is typed. A carriage return before the line feed stays; trimming removes it.
Result<std::string> readVisibleLine(int fd) {
  std::string line;
  line.reserve(kMaxValue);
  for (;;) {
    std::optional<char> c = readByte(fd);
    if (!c) return terminalPromptFailed();
    if (*c == '\n') return line;
    if (line.size() < kMaxValue) {
      line.push_back(*c);
      continue;
    }
    if (*c != '\r') return terminalPromptFailed();
    std::optional<char> next = readByte(fd);
    if (next && *next == '\n') return line;
    return terminalPromptFailed();
  }
}

}  // namespace

const ErrorPtr& terminalPromptFailed() {
  static const ErrorPtr error = makeError("terminal prompt failed");
  return error;
}

TerminalPrompter::TerminalPrompter(int input, io::Writer* output)
    : isTerminal(isConsole), readPassword(readHiddenLine), input_(input), output_(output) {}

bool TerminalPrompter::hasTerminalInput() const {
  return input_ >= 0 && output_ != nullptr && isTerminal && isTerminal(input_);
}

Result<std::string> TerminalPrompter::PromptUsername() {
  if (!hasTerminalInput()) return terminalPromptFailed();
  if (output_->write("Username: ")) return terminalPromptFailed();
  Result<std::string> line = readVisibleLine(input_);
  if (!line.ok()) return terminalPromptFailed();
  std::string_view value = trimSpace(*line);
  if (!validLength(value)) return terminalPromptFailed();
  return std::string(value);
}

Result<std::string> TerminalPrompter::PromptPassword() { return promptHidden("Password: ", false); }

Result<std::string> TerminalPrompter::PromptMFA() { return promptHidden("MFA code: ", true); }

// The answer's buffer is a SecretBytes, so it is zeroed on every return below.
Result<std::string> TerminalPrompter::promptHidden(const char* prompt, bool trim) {
  if (!hasTerminalInput()) return terminalPromptFailed();
  HiddenAnswer answer = askHidden(input_, *output_, prompt, readPassword);
  if (!answer.line.ok() || answer.lineFeed || answer.line->overLong()) return terminalPromptFailed();
  std::string_view value = answer.line->view();
  if (trim) value = trimSpace(value);
  if (!validLength(value)) return terminalPromptFailed();
  return std::string(value);
}

Result<std::shared_ptr<Prompter>> NewTerminalPrompter(io::Reader* input, io::Writer* output) {
  if (input == nullptr || output == nullptr) return terminalPromptFailed();
  std::optional<int> fd = input->fd();
  if (!fd) return terminalPromptFailed();
  std::shared_ptr<Prompter> prompter = std::make_shared<TerminalPrompter>(*fd, output);
  return prompter;
}

bool isInteractive(io::Reader* input) {
  if (input == nullptr) return false;
  std::optional<int> fd = input->fd();
  return fd && isConsole(*fd);
}

}  // namespace vantrel::platform
