#pragma once
// A change that makes the service recreate the virtual machines of the active runners using a
// cache or a Metrics connection: sent with the recreate flag of --yes; when the service still
// asks for a confirmation, the person at the console is asked with the runners named, and a yes
// sends the same change a second and last time with the flag set.
#include <string_view>
#include <vector>

#include "commands/cache/cache_records.h"
#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "platform/result.h"

namespace vantrel::commands::cache {

// How the service asks, and what a change that was not confirmed says.
struct RecreateRequest {
  std::string_view errorKind;  // the adapter error that asks (its kind)
  std::string_view code;       // the service code that asks
  std::string_view refusal;    // the message when the change is not confirmed
};

// The runners named when `failure` is the service asking to confirm; nothing otherwise.
std::optional<std::vector<CacheUsage>> recreateRunners(const ErrorPtr& failure, const RecreateRequest& r);

// Exit 2, type usage, the service code, the refusal and details.runners (never null).
core::CliErrorPtr recreateRefused(const std::string& id, const RecreateRequest& r,
                                  const std::vector<CacheUsage>& runners);

// Sends with `send(recreate)`, asks `confirm(runners)` when the service asks, and every failure
// but the refusal goes through `map`.
template <class T, class Send, class Confirm, class Map>
Result<T> sendConfirmingRecreate(const core::Env& env, bool yes, const RecreateRequest& r, Send send, Confirm confirm,
                                 Map map) {
  Result<T> sent = send(yes);
  if (!sent) {
    if (auto runners = recreateRunners(sent.error(), r)) {
      if (!confirm(*runners)) return ErrorPtr(recreateRefused(env.id, r, *runners));
      sent = send(true);
    }
  }
  if (!sent) return ErrorPtr(map(sent.error()));
  return sent;
}

}  // namespace vantrel::commands::cache
