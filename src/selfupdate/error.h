#pragma once
// The one error of releases and of executable replacement. Its kind decides how a command reports
// it; its text is the message alone, and the cause stays in the chain.
#include <memory>
#include <string>

#include "platform/error.h"

namespace vantrel::selfupdate {

enum class Kind {
  Network = 1,         // no answer, a status other than 200 and 404, a body cut short, a context ended
  NotFound = 2,        // status 404
  InvalidRelease = 3,  // a bad version, manifest or platform entry; a body above its limit
  NoBuild = 4,         // the manifest has no entry for the platform
  Rejected = 5,        // a refused redirect; size, digest or archive not as the manifest says
  NotWritable = 6,     // the executable's directory takes no new file
  ReplaceFailed = 7,   // the executable cannot be located, read, written, set aside or replaced
  TargetChanged = 8,   // the executable changed while the update ran
};

class Error final : public vantrel::Error {
 public:
  Error(Kind kind, std::string message, ErrorPtr cause = nullptr)
      : vantrel::Error(std::move(cause)), kind_(kind), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  std::string message() const override { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

inline ErrorPtr updateError(Kind kind, std::string message, ErrorPtr cause = nullptr) {
  return std::make_shared<Error>(kind, std::move(message), std::move(cause));
}

// A redirect the release client's policy refused.
class RedirectError final : public vantrel::Error {
 public:
  explicit RedirectError(std::string message) : message_(std::move(message)) {}
  std::string message() const override { return message_; }

 private:
  std::string message_;
};

}  // namespace vantrel::selfupdate
