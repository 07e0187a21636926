#pragma once
// Which cache a command acts on: named by exactly one of --id and --name, or by a text that is
// an id or a name (the --cache flag of runners). Names are looked up in one listing inside the
// command's session.
#include <optional>
#include <string>

#include "commands/cache/cache_records.h"
#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/core/link_flags.h"
#include "commands/core/session.h"
#include "platform/result.h"

namespace vantrel::commands::cache {

// --id and --name as given.
struct CacheSelector {
  std::string id;
  std::string name;
};

// Exactly one of the two, a canonical id or a single-line name: else the usage error "exactly
// one valid --id or --name is required". Sends nothing.
Result<CacheSelector> readCacheSelector(const core::Flags& flags);

// The cache of the selector: by id through Get, else by name. No cache client is exit 12.
Result<SafeCache> selectedCache(core::Env& env, const core::Session& session, const CacheSelector& selector);
// Its id: an --id as given without any request, else the id of the cache the name finds.
Result<std::string> selectedCacheID(core::Env& env, const core::Session& session, const CacheSelector& selector);

// One listing; the first cache whose id is the text, else the first whose name is the text byte
// for byte, else the one whose name matches without regard to case. Two of those are exit 2
// CACHE_AMBIGUOUS, none exit 5. The Invocation must have a cache client.
Result<SafeCache> resolveCache(core::Env& env, const core::Session& session, const std::string& text);

// The cache of a runner: --cache (an id, or a name, which needs runners:read) and --no-cache.
void addRunnerCacheFlags(cli::FlagSet& flags);
inline constexpr core::LinkFlags kRunnerCacheFlags{"cache", "no-cache", "a cache id or name"};
// Absent: neither flag, leave the cache; empty: --no-cache, detach it; else the id: a canonical
// id as given without any request, a name looked up through resolveCache.
Result<std::optional<std::string>> runnerCacheID(core::Env& env, const core::Session& session,
                                                 const core::LinkChoice& choice);

}  // namespace vantrel::commands::cache
