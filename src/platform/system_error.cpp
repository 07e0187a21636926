/*
 * Builds errors that keep the errno of a failed call and searches chains of causes for one, with
 * ENOENT standing for the not-exist condition both when made and when tested.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace vantrel::platform {

std::string SystemError::message() const {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not live in `buf`.
  const char* text = ::strerror_r(errnum_, buf, sizeof buf);
  return operation_ + ": " + text;
}

ErrorPtr systemError(std::string operation, int errnum) {
  return std::make_shared<SystemError>(std::move(operation), errnum);
}

ErrorPtr notExistError(std::string operation) { return systemError(std::move(operation), ENOENT); }

bool hasErrno(const ErrorPtr& err, int errnum) {
  // The walk starts at the outermost error, so an errno wrapped by other errors is still found; a
  // null `err` skips the loop and gives false.
  for (const Error* e = err.get(); e != nullptr; e = e->cause().get()) {
    if (auto* sys = dynamic_cast<const SystemError*>(e); sys != nullptr && sys->errnum() == errnum) {
      return true;
    }
  }
  return false;
}

bool isNotExist(const ErrorPtr& err) { return hasErrno(err, ENOENT); }

}  // namespace vantrel::platform
