#pragma once
// The one error of the configuration repository. The command layer reports it as type "config",
// code "CONFIG" with its message.
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/exit_code.h"

namespace vantrel::config {

class Error final : public vantrel::Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  std::string message() const override { return message_; }
  std::optional<int> exitCode() const override { return exitcode::Config; }

 private:
  std::string message_;
};

inline ErrorPtr configError(std::string message) { return std::make_shared<Error>(std::move(message)); }

}  // namespace vantrel::config
