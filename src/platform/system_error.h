#pragma once
// Failures of system calls, kept with their errno so callers can test a failure by kind
// (the not-exist condition above all) instead of by text.
#include <string>

#include "platform/error.h"

namespace vantrel::platform {

class SystemError final : public Error {
 public:
  SystemError(std::string operation, int errnum) : operation_(std::move(operation)), errnum_(errnum) {}
  // "<operation>: <system text>".
  std::string message() const override;
  int errnum() const { return errnum_; }

 private:
  std::string operation_;
  int errnum_;
};

// Mixed into errors of other libraries that can tell whether they stand for a missing entry.
class NotFoundQuery {
 public:
  virtual ~NotFoundQuery() = default;
  virtual bool notFound() const = 0;
};

ErrorPtr systemError(std::string operation, int errnum);
// The not-exist condition: nothing is stored under the name that was asked for.
ErrorPtr notExistError(std::string operation);
// Whether the chain holds the not-exist condition.
bool isNotExist(const ErrorPtr& err);
// Whether the chain holds a system failure with this errno.
bool hasErrno(const ErrorPtr& err, int errnum);

}  // namespace vantrel::platform
