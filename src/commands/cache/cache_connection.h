#pragma once
// The S3 connection flags of the cache commands, read by the parse step and laid over the
// connection the command starts from (a fresh one, or the stored one on update), and the
// question before a change that recreates runner VMs.
#include <optional>
#include <string>
#include <vector>

#include "commands/cache/cache_records.h"
#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "platform/result.h"

namespace vantrel::commands::cache {

// The connection flags the user gave, as given; absent when not given.
struct CacheConnectionFlags {
  std::optional<std::string> serverAddress{};
  std::optional<std::string> bucket{};
  std::optional<std::string> region{};
  std::optional<std::string> accessKeyID{};
  std::optional<bool> insecure{};
  std::optional<std::string> pathPrefix{};
  std::optional<std::string> shared{};
  std::optional<std::string> pathStyle{};
};
CacheConnectionFlags readCacheConnectionFlags(const core::Flags& flags);

// Lays the given flags over `connection`: texts must be single-line, the server address as it
// then stands takes no scheme, --shared is on or off, --path-style auto, path or virtual, and an
// empty --path-prefix removes the prefix. Every refusal is a usage error of command `id`.
Status applyCacheConnectionFlags(const std::string& id, const CacheConnectionFlags& flags, CacheConnection& connection);

// The runners' names joined with ", ", each that a change leaves on its previous settings
// followed by " (unknown, not recreated)".
std::string cacheRunnerNames(const std::vector<CacheUsage>& runners);

// Asks at the console whether a change to cache `name` may recreate the VMs of `runners`; no
// without a console, with --agent or --non-interactive, or when the question cannot be written.
bool confirmCacheRecreate(core::Env& env, const std::string& name, const std::vector<CacheUsage>& runners);

}  // namespace vantrel::commands::cache
