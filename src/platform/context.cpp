/*
 * Derives child contexts and tells whether and why one has ended. A child is a copy of its parent
 * with a nearer deadline or a fresh cancel node linked to the parent's, so a cancel reaches
 * descendants but not siblings. Nothing runs in the background: expiry shows only when a query
 * reads the clock.
 */
#include "platform/context.h"

namespace vantrel {

Clock::time_point saturatingAdd(Clock::time_point t, std::chrono::nanoseconds d) {
  using Rep = Clock::duration::rep;
  const auto base = t.time_since_epoch().count();
  const auto add = std::chrono::duration_cast<Clock::duration>(d).count();
  Rep sum;
  if (__builtin_add_overflow(base, add, &sum)) {
    // The sum overflows only when both operands have the same sign, so the sign of `add` alone
    // picks the limit.
    return add > 0 ? Clock::time_point::max() : Clock::time_point::min();
  }
  return Clock::time_point(Clock::duration(sum));
}

bool Context::CancelNode::isCancelled() const {
  for (const CancelNode* n = this; n != nullptr; n = n->parent.get()) {
    if (n->cancelled.load()) return true;
  }
  return false;
}

std::pair<Context, std::function<void()>> Context::withTimeout(std::chrono::nanoseconds timeout) const {
  auto [child, cancel] = withCancel();
  auto dl = saturatingAdd(Clock::now(), timeout);
  // With 5 s left on the parent, a timeout of 30 s keeps the parent's deadline, while one of 2 s
  // replaces it.
  if (!child.deadline_ || dl < *child.deadline_) child.deadline_ = dl;
  return {child, cancel};
}

std::pair<Context, std::function<void()>> Context::withCancel() const {
  Context child = *this;
  auto node = std::make_shared<CancelNode>();
  node->parent = cancel_;
  child.cancel_ = node;
  // The function shares ownership of the node, so it can be called after the child is gone, and
  // more than once.
  return {child, [node] { node->cancelled.store(true); }};
}

Context Context::cleanup(std::chrono::nanoseconds timeout) const {
  Context c = *this;
  c.cancel_.reset();
  c.deadline_ = saturatingAdd(Clock::now(), timeout);
  return c;
}

bool Context::done() const { return err() != nullptr; }

ErrorPtr Context::err() const {
  if (cancel_ && cancel_->isCancelled()) {
    // A cancel that follows an expired deadline still reports the deadline.
    if (deadline_ && Clock::now() >= *deadline_) {
      return std::make_shared<ContextError>(ContextError::Kind::DeadlineExceeded);
    }
    return std::make_shared<ContextError>(ContextError::Kind::Canceled);
  }
  if (deadline_ && Clock::now() >= *deadline_) {
    return std::make_shared<ContextError>(ContextError::Kind::DeadlineExceeded);
  }
  return nullptr;
}

std::optional<std::chrono::nanoseconds> Context::remaining() const {
  if (!deadline_) return std::nullopt;
  auto now = Clock::now();
  if (now >= *deadline_) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline_ - now);
}

}  // namespace vantrel
