/*
 * Finds the cache a command or a runner flag refers to. readCacheSelector checks the flags without
 * a request; the selected functions then use an id directly and send a name through resolveCache,
 * which searches one listing. Runner flags share that search through runnerCacheID. The functions
 * that take a selector test for the cache client themselves, while resolveCache relies on its
 * caller having done so.
 */
#include "commands/cache/cache_select.h"

#include <vector>

#include "commands/cache/cache_errors.h"
#include "commands/cache/http_cache.h"
#include "commands/core/errors.h"
#include "commands/core/mutation_input.h"
#include "platform/exit_code.h"
#include "platform/text.h"

namespace vantrel::commands::cache {

Result<CacheSelector> readCacheSelector(const core::Flags& flags) {
  CacheSelector s{flags.text("id"), flags.text("name")};
  // Comparing the two empty() results is true only when exactly one text is set. An empty --id
  // beside a filled --name therefore counts as --name alone.
  const bool valid = s.id.empty() != s.name.empty() && (s.id.empty() || validCacheID(s.id)) &&
                     (s.name.empty() || core::validMutationText(s.name));
  if (!valid) return flags.usage("exactly one valid --id or --name is required");
  return s;
}

Result<SafeCache> selectedCache(core::Env& env, const core::Session& session, const CacheSelector& selector) {
  if (!env.inv.RunnerCaches) return unavailableCache(env.id);
  if (selector.id.empty()) return resolveCache(env, session, selector.name);
  Result<SafeCache> cache = env.inv.RunnerCaches->Get(env.context, session.origin, session.token, selector.id);
  if (!cache) return mapCacheError(env.id, cache.error());
  return cache;
}

Result<std::string> selectedCacheID(core::Env& env, const core::Session& session, const CacheSelector& selector) {
  if (!env.inv.RunnerCaches) return unavailableCache(env.id);
  // The id is not looked up here, so a cache that does not exist shows only when the id is used in
  // a later request.
  if (!selector.id.empty()) return selector.id;
  Result<SafeCache> cache = resolveCache(env, session, selector.name);
  if (!cache) return cache.error();
  return cache->ID;
}

Result<SafeCache> resolveCache(core::Env& env, const core::Session& session, const std::string& text) {
  Result<std::vector<SafeCache>> caches = env.inv.RunnerCaches->List(env.context, session.origin, session.token);
  if (!caches) return mapCacheError(env.id, caches.error());
  // Separate passes make the kind of match outrank the listing order, and an id wins even when the
  // text came from --name. With caches "Main" and "main", the text "main" finds the second, while
  // "MAIN" matches both in the last pass and is ambiguous.
  for (const SafeCache& c : *caches) {
    if (c.ID == text) return c;
  }
  for (const SafeCache& c : *caches) {
    if (c.Name == text) return c;
  }
  const SafeCache* found = nullptr;
  for (const SafeCache& c : *caches) {
    if (!platform::equalFold(c.Name, text)) continue;
    if (found != nullptr)
      return std::make_shared<core::CliError>(exitcode::Usage, env.id, "usage", "CACHE_AMBIGUOUS",
                                              "cache name is ambiguous; use the id");
    // Points into the listing, which lives until the return copies the cache out.
    found = &c;
  }
  if (found == nullptr) return cacheNotFound(env.id);
  return *found;
}

// The flag names must stay equal to those in kRunnerCacheFlags.
void addRunnerCacheFlags(cli::FlagSet& flags) {
  flags.addString("cache", "", "S3 cache id, or a name, which needs runners:read; see cache list (GitLab runners)");
  flags.addBool("no-cache", false, "use no cache");
}

Result<std::optional<std::string>> runnerCacheID(core::Env& env, const core::Session& session,
                                                 const core::LinkChoice& choice) {
  return core::linkedID(choice, validCacheID, [&](const std::string& name) -> Result<std::string> {
    // The client is tested inside the name lookup, so a choice that needs no lookup also works
    // without a cache client.
    if (!env.inv.RunnerCaches) return unavailableCache(env.id);
    Result<SafeCache> cache = resolveCache(env, session, name);
    if (!cache) return cache.error();
    return cache->ID;
  });
}

}  // namespace vantrel::commands::cache
