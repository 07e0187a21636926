#pragma once
// How a failed call of the cache client reads to the user: the service codes a cache keeps with
// their texts and affected runners; everything else reads as a failed runner mutation does.
#include <string>
#include <string_view>

#include "commands/core/errors.h"
#include "commands/core/service_error.h"
#include "platform/error.h"

namespace vantrel::commands::cache {

// The text of a known cache code; empty for any other code.
std::string_view cacheErrorMessage(std::string_view code);

// A not-found answer is exit 5 NOT_FOUND "cache was not found" whatever its code; a kept code is
// the generic error of its exit with that code and its text (type conflict for 6, validation for
// 7) and, for the codes that carry them, the runners in the details; other failures go through
// the runner mutation mapping without an idempotency key; an error without an exit is exit 12.
core::CliErrorPtr mapCacheError(const std::string& id, const ErrorPtr& err);

// The generic error of the failure's exit with its service code and `text`, typed conflict for
// exit 6 and validation for 7; with `withRunners` the details list the runners the answer named
// (an empty list when it named none). The Metrics connections read their codes the same way.
core::CliErrorPtr serviceCodeError(const std::string& id, const core::ServiceError& failed, std::string_view text,
                                   bool withRunners);

// Exit 12 "cache adapter is unavailable".
core::CliErrorPtr unavailableCache(const std::string& id);
// Exit 5, not_found, NOT_FOUND, "cache was not found".
core::CliErrorPtr cacheNotFound(const std::string& id);

}  // namespace vantrel::commands::cache
