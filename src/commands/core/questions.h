#pragma once
// The one home for talking to a person at the console: whether the command may ask at all, a
// yes/no question, a line of answer, and a value typed without echo. Questions go to the command's
// error stream, so standard output keeps only the result; answers come from its input.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/core/invocation.h"
#include "platform/console.h"
#include "platform/io.h"

namespace vantrel::commands::core {

struct Env;
struct GlobalOptions;

// The Invocation's IsTerminal answer for Stdin when that member is set; otherwise whether Stdin
// is an operating-system file that is a console. Reads nothing.
bool terminalInput(const Invocation& inv);

// The may-prompt rule: a command may ask only when standard input is an interactive console and
// neither --agent nor --non-interactive was given (`nonInteractive`). The pre-run check keeps the
// answer in GlobalOptions::mayPrompt.
bool mayPrompt(bool nonInteractive, const Invocation& inv);

// The size of the buffer answers are read through.
inline constexpr std::size_t kAnswerBufferSize = 4096;

// One answer: the input up to and including the next line feed, with surrounding white space
// removed (a carriage return before the line feed goes with it). Input that ends after some text
// gives that text; input that has ended gives io::endOfInput(); other read errors come back as
// they are.
Result<std::string> readConfirmationLine(io::BufferedReader& in);

// Whether an answer says yes: "y" or "yes" in any case (Unicode case folding) after trimming.
bool acceptsAnswer(std::string_view answer);

// The questions of one confirmation. Their answers come through one buffered reader of
// kAnswerBufferSize bytes: the input itself when it already is a buffered reader with at least
// that buffer, else one put around the input for the lifetime of this value. So the questions
// share what it read ahead, and a later reader of the input does not see those bytes.
class Questions {
 public:
  enum class Answer { Yes, No, NotAsked };

  // The streams must outlive the value.
  Questions(const GlobalOptions& globals, io::Writer& err, io::Reader& in);
  explicit Questions(const Env& env);

  // Whether the command may ask at all (the may-prompt rule).
  bool mayPrompt() const { return mayPrompt_; }

  // Writes `question`, a blank and "[y/N] ", then reads one answer: Yes for y or yes, No for
  // anything else and for a failed read, NotAsked when the question could not be written.
  Answer yesNo(std::string_view question);
  // Writes `question` as it is and reads one answer line; fails when either fails.
  Result<std::string> line(std::string_view question);

  // Whether a value may be asked for without echo: the may-prompt rule, and standard input is an
  // operating-system file.
  bool mayAskHidden() const;
  // Writes `prompt`, reads one line without echo from standard input (read straight from the
  // file, not through the answers' buffer), and writes a line feed after it whatever the read
  // gave. Fails when standard input is no operating-system file, or the prompt or the read
  // failed; the caller puts its own message in place. The bytes, an over-long line marked as such,
  // are wiped when the value is dropped.
  Result<platform::SecretBytes> hidden(std::string_view prompt);

  // The reader answers come through.
  io::BufferedReader& answers();

  // The no-echo line read; replaced to drive hidden() without a console.
  platform::HiddenLineRead readHidden = platform::readHiddenLine;

 private:
  bool mayPrompt_;
  io::Writer& err_;
  io::Reader& in_;
  std::unique_ptr<io::BufferedReader> own_;
  io::BufferedReader* answers_ = nullptr;
};

// Standard input as the source of a secret (a token, a key, a header value): at a console, the
// one line typed without echo, with a line feed written to `prompts` after it, served as that line
// and a line feed so the caller's line rule applies unchanged; anywhere else the input itself, read
// exactly as it comes. The typed bytes are wiped with the reader.
class SecretInput final : public io::Reader {
 public:
  // The streams must outlive the value.
  SecretInput(io::Reader& in, io::Writer& prompts);

  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  io::Reader& in_;
  io::Writer& prompts_;
  std::optional<int> console_;
  bool loaded_ = false;
  platform::SecretBytes line_;
  std::size_t pos_ = 0;
};

// A secret from the command's standard input (SecretInput) read to its end through `limit` bytes
// as io::readAtMost does: `limit` + 1 bytes mark an input that is too long.
Result<std::string> readSecretInput(Env& env, std::size_t limit);

}  // namespace vantrel::commands::core
