#pragma once
// The typed command error and the mapping of every failure onto it.
#include <memory>
#include <optional>
#include <string>

#include "api/redact.h"
#include "platform/error.h"
#include "platform/exit_code.h"
#include "platform/json.h"

namespace vantrel::commands::core {

// The one error a command returns.
class CliError final : public Error {
 public:
  CliError() = default;
  CliError(int exit, std::string command, std::string typ, std::string code, std::string message,
           std::optional<json::Value> details = std::nullopt, bool written = false)
      : exit(exit),
        command(std::move(command)),
        typ(std::move(typ)),
        code(std::move(code)),
        message_(std::move(message)),
        details(std::move(details)),
        written(written) {}

  std::string message() const override { return message_; }
  std::optional<int> exitCode() const override { return exit; }
  const std::string& text() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }

  int exit = 0;
  std::string command;
  std::string typ;
  std::string code;

 private:
  std::string message_;

 public:
  std::optional<json::Value> details;  // an object when present; keys written sorted
  bool written = false;                // the result was already written; only the exit remains
};

using CliErrorPtr = std::shared_ptr<CliError>;

CliErrorPtr usageErr(const std::string& command, const std::string& message);
// Exit 12, type "config", code "CONFIG": missing configuration or an unavailable adapter.
CliErrorPtr configErr(const std::string& command, const std::string& message);
CliErrorPtr cliErrorFromExit(const std::string& command, int exit);
// Applies the time-out rewrite when the exit is 9 and the cause's chain answers "timed out".
CliErrorPtr withTimeoutCause(CliErrorPtr err, const ErrorPtr& cause);
// The generic error of the exit code with the time-out rewrite; for exit 2, a request the API
// client refused to send (api::requestRefused) is instead the usage error with the client's text.
CliErrorPtr cliErrorFromCause(const std::string& command, int exit, const ErrorPtr& cause);
// A command's result has been written; only a non-zero exit code remains.
CliErrorPtr writtenErr(const std::string& command, int exit);
CliErrorPtr notImplementedErr(const std::string& command);
// The first-applicable mapping of any error onto a CliError. The text of an error of no known
// kind (a refusal of the parser, which echoes what was typed) passes `redactor`: the command's,
// which knows the secrets it has read, or one of the patterns alone.
CliErrorPtr mapCommandError(const std::string& command, const ErrorPtr& err,
                            const api::Redactor& redactor = api::Redactor());

inline constexpr const char* kTimeoutMessage = "the command's --timeout expired before the request completed";

}  // namespace vantrel::commands::core
