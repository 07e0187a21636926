#pragma once
// The cache commands: list, get, create, update, delete and test of the organization's
// S3-compatible runner caches.
#include <optional>
#include <string>

#include "commands/cache/cache_connection.h"
#include "commands/cache/cache_secret.h"
#include "commands/cache/cache_select.h"
#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "platform/result.h"

namespace vantrel::commands::cache {

struct CacheCreateOptions {
  std::string name;
  CacheConnection connection;  // the defaults with the flags applied; no key yet
  CacheSecretFlags secret;
};

struct CacheUpdateOptions {
  CacheSelector selector;
  std::optional<std::string> newName;
  CacheConnectionFlags connection;  // applied to the cache as it is read
  CacheSecretFlags secret;
  bool yes = false;
};

struct CacheDeleteOptions {
  CacheSelector selector;
  bool yes = false;
  std::string confirm;
};

// A saved cache by --id or --name, or an unsaved connection from the connection flags.
struct CacheTestOptions {
  std::optional<CacheSelector> saved;
  CacheConnection connection;
  CacheSecretFlags secret;
};

Result<CacheCreateOptions> parseCacheCreate(const core::Flags& flags);
Result<CacheUpdateOptions> parseCacheUpdate(const core::Flags& flags);
Result<CacheDeleteOptions> parseCacheDelete(const core::Flags& flags);
Result<CacheTestOptions> parseCacheTest(const core::Flags& flags);

Status runCacheList(const core::NoOptions& options, core::Env& env);
Status runCacheGet(const CacheSelector& options, core::Env& env);
Status runCacheCreate(const CacheCreateOptions& options, core::Env& env);
Status runCacheUpdate(const CacheUpdateOptions& options, core::Env& env);
Status runCacheDelete(const CacheDeleteOptions& options, core::Env& env);
Status runCacheTest(const CacheTestOptions& options, core::Env& env);

void configureCacheList(core::Leaf& leaf);
void configureCacheGet(core::Leaf& leaf);
void configureCacheCreate(core::Leaf& leaf);
void configureCacheUpdate(core::Leaf& leaf);
void configureCacheDelete(core::Leaf& leaf);
void configureCacheTest(core::Leaf& leaf);

}  // namespace vantrel::commands::cache
