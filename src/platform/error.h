#pragma once
// The one error model of the program: every failure is a value derived from `Error`, possibly
// wrapping a cause. Layers classify a failure by walking its chain of causes.
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vantrel {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;

class Error {
 public:
  explicit Error(ErrorPtr cause = nullptr) : cause_(std::move(cause)) {}
  virtual ~Error() = default;

  // The human text of the failure.
  virtual std::string message() const = 0;
  // The process exit code this failure carries, when it carries one.
  virtual std::optional<int> exitCode() const { return std::nullopt; }
  // Answers the time-out query: whether the failure was caused by an expired deadline.
  // nullopt means "this error does not answer"; the chain walk then asks its cause.
  virtual std::optional<bool> timedOut() const { return std::nullopt; }

  const ErrorPtr& cause() const { return cause_; }

 private:
  ErrorPtr cause_;
};

// A plain text error with no class of its own (the parser's refusals, I/O failures).
class TextError final : public Error {
 public:
  explicit TextError(std::string text, ErrorPtr cause = nullptr) : Error(std::move(cause)), text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

inline ErrorPtr makeError(std::string text, ErrorPtr cause = nullptr) {
  return std::make_shared<TextError>(std::move(text), std::move(cause));
}

// The first error of type T in the chain that starts at `err`, or null.
template <class T>
const T* findInChain(const ErrorPtr& err) {
  for (const Error* e = err.get(); e != nullptr; e = e->cause().get()) {
    if (auto* hit = dynamic_cast<const T*>(e)) return hit;
  }
  return nullptr;
}

// The first error in the chain that carries an exit code.
const Error* firstWithExitCode(const ErrorPtr& err);

// The answer of the first error in the chain that answers the time-out query; false when none does.
bool chainTimedOut(const ErrorPtr& err);

}  // namespace vantrel
