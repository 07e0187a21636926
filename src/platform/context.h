#pragma once
// The command context: deadline, cancellation, request id, organization scope and the list of
// secrets of one command. It is a small value passed explicitly to every adapter call; copies
// share the cancellation, the scope and the list.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace vantrel::api {
class OrganizationScope;
class CommandSecrets;
}  // namespace vantrel::api

namespace vantrel {

using Clock = std::chrono::steady_clock;

// Adds a duration to a time point without wrapping: the result saturates at the clock's limits.
Clock::time_point saturatingAdd(Clock::time_point t, std::chrono::nanoseconds d);

// The error a context gives once it has ended.
class ContextError final : public Error {
 public:
  enum class Kind { DeadlineExceeded, Canceled };
  explicit ContextError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const override {
    return kind_ == Kind::DeadlineExceeded ? "context deadline exceeded" : "context canceled";
  }
  std::optional<bool> timedOut() const override { return kind_ == Kind::DeadlineExceeded; }

 private:
  Kind kind_;
};

class Context {
 public:
  Context() = default;

  // A child with a deadline `timeout` from now (never later than the parent's), and its cancel
  // function. Cancelling the child does not cancel the parent.
  std::pair<Context, std::function<void()>> withTimeout(std::chrono::nanoseconds timeout) const;
  // A child that can be cancelled on its own.
  std::pair<Context, std::function<void()>> withCancel() const;
  // The clean-up context: keeps the values, drops the deadline and cancellation, and gets a
  // deadline of its own.
  Context cleanup(std::chrono::nanoseconds timeout) const;

  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Whether the context has ended (deadline passed or cancelled).
  bool done() const;
  // The reason the context ended, or null while it is alive.
  ErrorPtr err() const;
  // Time left until the deadline (zero when passed); nullopt without a deadline.
  std::optional<std::chrono::nanoseconds> remaining() const;

  const std::string& requestId() const { return requestId_; }
  Context withRequestId(std::string id) const {
    Context c = *this;
    c.requestId_ = std::move(id);
    return c;
  }
  const std::shared_ptr<api::OrganizationScope>& scope() const { return scope_; }
  Context withScope(std::shared_ptr<api::OrganizationScope> scope) const {
    Context c = *this;
    c.scope_ = std::move(scope);
    return c;
  }
  // The list the command adds every secret it reads to (api/redact.h); null outside a command.
  const std::shared_ptr<api::CommandSecrets>& secrets() const { return secrets_; }
  Context withSecrets(std::shared_ptr<api::CommandSecrets> secrets) const {
    Context c = *this;
    c.secrets_ = std::move(secrets);
    return c;
  }

 private:
  struct CancelNode {
    std::atomic<bool> cancelled{false};
    std::shared_ptr<CancelNode> parent;
    bool isCancelled() const;
  };
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<CancelNode> cancel_;
  std::string requestId_;
  std::shared_ptr<api::OrganizationScope> scope_;
  std::shared_ptr<api::CommandSecrets> secrets_;
};

}  // namespace vantrel
