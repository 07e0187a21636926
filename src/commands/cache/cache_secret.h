#pragma once
// The S3 secret key of a cache: from standard input, a named environment variable or a question
// without echo at the console. The key is checked but never changed, shown or kept beyond the
// request that sends it.
#include <optional>
#include <string>
#include <string_view>

#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "platform/result.h"

namespace vantrel::commands::cache {

// 1 to 1,024 bytes, each a printable ASCII character other than the blank ("!" to "~").
bool validCacheSecret(std::string_view key);

// Where the command line says the key comes from: --secret-key-stdin and --secret-key-env.
struct CacheSecretFlags {
  bool fromStdin = false;
  bool envGiven = false;
  std::string env{};
};
CacheSecretFlags readCacheSecretFlags(const core::Flags& flags);

// The key from standard input (at most 1,026 bytes; one trailing line feed, then one carriage
// return removed), from the variable (a set but empty one too) or, when `promptAllowed`, from the
// console question. Without a source and without the question: no key, no error, so a stored key
// stays. Every failure is a usage error whose text never depends on the key.
Result<std::optional<std::string>> cacheSecret(core::Env& env, const CacheSecretFlags& flags, bool promptAllowed);

// "S3 secret key: " asked without echo; refused without a console, with --agent or with
// --non-interactive. The typed bytes are wiped before it returns.
Result<std::string> promptCacheSecret(core::Env& env);

}  // namespace vantrel::commands::cache
