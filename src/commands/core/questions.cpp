/*
 * Decides whether a person may be asked, writes questions to the error stream and reads the
 * answers, either as lines through one shared buffer or without echo straight from the console.
 * Questions serves confirmations and hidden values; SecretInput makes a typed secret look like an
 * ordinary stream, so its reader needs no console case.
 */
#include "commands/core/questions.h"

#include "commands/core/bind.h"
#include "commands/core/options.h"
#include "platform/terminal_prompter.h"
#include "platform/text.h"
#include "platform/trim.h"

namespace vantrel::commands::core {

bool terminalInput(const Invocation& inv) {
  if (inv.IsTerminal) return inv.IsTerminal(inv.Stdin.get());
  return platform::isInteractive(inv.Stdin.get());
}

bool mayPrompt(bool nonInteractive, const Invocation& inv) { return !nonInteractive && terminalInput(inv); }

Result<std::string> readConfirmationLine(io::BufferedReader& in) {
  auto line = in.readLine();
  if (!line) return line.error();
  // A blank line still holds its line feed, so an empty result can only mean the end of input.
  // Pressing Enter gives an empty answer, which yesNo takes as No.
  if (line->empty()) return io::endOfInput();
  return std::string(platform::trimSpace(*line));
}

bool acceptsAnswer(std::string_view answer) {
  const std::string_view trimmed = platform::trimSpace(answer);
  return platform::equalFold(trimmed, "y") || platform::equalFold(trimmed, "yes");
}

Questions::Questions(const GlobalOptions& globals, io::Writer& err, io::Reader& in)
    : mayPrompt_(globals.mayPrompt), err_(err), in_(in) {}

Questions::Questions(const Env& env) : Questions(env.globals, env.err, env.in) {}

io::BufferedReader& Questions::answers() {
  if (answers_ == nullptr) {
    auto* buffered = dynamic_cast<io::BufferedReader*>(&in_);
    // Reusing a large enough reader keeps what it has read ahead; a second buffer is put around
    // the input only when needed, and the choice is kept for later questions.
    if (buffered != nullptr && buffered->size() >= kAnswerBufferSize) {
      answers_ = buffered;
    } else {
      own_ = std::make_unique<io::BufferedReader>(in_, kAnswerBufferSize);
      answers_ = own_.get();
    }
  }
  return *answers_;
}

Questions::Answer Questions::yesNo(std::string_view question) {
  std::string text(question);
  text += " [y/N] ";
  if (err_.write(text)) return Answer::NotAsked;
  auto answer = readConfirmationLine(answers());
  // A failed read counts as No, so only an explicit yes confirms.
  return answer && acceptsAnswer(*answer) ? Answer::Yes : Answer::No;
}

Result<std::string> Questions::line(std::string_view question) {
  if (Status err = err_.write(question)) return err;
  return readConfirmationLine(answers());
}

bool Questions::mayAskHidden() const { return mayPrompt_ && in_.fd().has_value(); }

Result<platform::SecretBytes> Questions::hidden(std::string_view prompt) {
  const std::optional<int> fd = in_.fd();
  if (!fd) return makeError("standard input is not a console");
  platform::HiddenAnswer answer = platform::askHidden(*fd, err_, prompt, readHidden);
  return std::move(answer.line);
}

SecretInput::SecretInput(io::Reader& in, io::Writer& prompts) : in_(in), prompts_(prompts) {
  // console_ stays unset for a pipe or file, and read then passes straight through to the input.
  if (auto fd = in.fd(); fd && platform::isConsole(*fd)) console_ = fd;
}

Result<std::size_t> SecretInput::read(char* buf, std::size_t n) {
  if (!console_) return in_.read(buf, n);
  if (!loaded_) {
    // Set before the read, so the person is asked at most once even if the read fails.
    loaded_ = true;
    // No prompt of its own; a line feed that cannot be written does not fail the read.
    platform::HiddenAnswer answer = platform::askHidden(*console_, prompts_, "", platform::readHiddenLine);
    if (!answer.line) return answer.line.error();
    if (answer.line->overLong()) return makeError("secret line is too long");
    line_ = std::move(*answer.line);
  }
  const std::string_view text = line_.view();
  std::size_t given = 0;
  // The position one past the text stands for the added line feed. For "abc" and n = 2 the calls
  // give "ab", then "c" and a line feed, then 0 bytes as the end of input.
  while (given < n && pos_ <= text.size()) {
    buf[given++] = pos_ < text.size() ? text[pos_] : '\n';
    ++pos_;
  }
  return given;
}

Result<std::string> readSecretInput(Env& env, std::size_t limit) {
  SecretInput input(env.in, env.err);
  return io::readAtMost(input, limit);
}

}  // namespace vantrel::commands::core
