#pragma once
// Asking the person at the console for the login credentials. Prompt texts go to the writer the
// prompter was built with (standard error), so standard output keeps only the command's result.
#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/io.h"
#include "platform/result.h"

namespace vantrel::platform {

// Abstract so the interactive login can be driven without a console.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // The authenticator code, read without echo, trimmed, 1 to 4,096 bytes.
  virtual Result<std::string> PromptMFA() = 0;
  // The password, read without echo, untrimmed, 1 to 4,096 bytes.
  virtual Result<std::string> PromptPassword() = 0;
  // The username, read with echo, trimmed, 1 to 4,096 bytes.
  virtual Result<std::string> PromptUsername() = 0;
};

// The one error of every prompt failure, "terminal prompt failed", without a cause.
const ErrorPtr& terminalPromptFailed();

// The prompter on the console behind `input`. Every failure is terminalPromptFailed().
class TerminalPrompter final : public Prompter {
 public:
  // `output` is not owned and must outlive the prompter.
  TerminalPrompter(int input, io::Writer* output);

  Result<std::string> PromptMFA() override;
  Result<std::string> PromptPassword() override;
  Result<std::string> PromptUsername() override;

  // The platform's facilities, set by the constructor; replaced to drive the prompter without a
  // console.
  std::function<bool(int)> isTerminal;
  std::function<Result<SecretBytes>(int)> readPassword;

 private:
  bool hasTerminalInput() const;
  Result<std::string> promptHidden(const char* prompt, bool trim);

  int input_;
  io::Writer* output_;
};

// A prompter over `input`, which must be an operating-system file, writing to `output`, which
// must be present; otherwise terminalPromptFailed(). Neither is owned; both must outlive it.
Result<std::shared_ptr<Prompter>> NewTerminalPrompter(io::Reader* input, io::Writer* output);

// Whether `input` is an operating-system file that is an interactive console. Reads nothing.
bool isInteractive(io::Reader* input);

}  // namespace vantrel::platform
