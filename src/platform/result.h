#pragma once
// Result<T>: a value or an error, the return shape of every fallible operation.
#include <cassert>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/error.h"

namespace vantrel {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                          // NOLINT: implicit by design
  Result(ErrorPtr error) : error_(std::move(error)) { assert(error_); }  // NOLINT
  // Any error class converts directly, without naming ErrorPtr first.
  template <class E, std::enable_if_t<std::is_base_of_v<Error, E>, int> = 0>
  Result(std::shared_ptr<E> error) : error_(std::move(error)) {
    assert(error_);
  }  // NOLINT

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  const ErrorPtr& error() const { return error_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  ErrorPtr error_;
};

// For operations with no value: a null ErrorPtr means success.
using Status = ErrorPtr;

}  // namespace vantrel
