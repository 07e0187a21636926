/*
 * Obtains the S3 secret key from one of three sources and passes it on only if it is valid.
 * cacheSecret tries standard input, then the named variable, then the console prompt if allowed,
 * and runs the result through the same check whichever source it came from. With no source and no
 * prompt it succeeds without a key, which callers must tell apart from an error.
 */
#include "commands/cache/cache_secret.h"

#include <cstddef>
#include <utility>

#include "api/redact.h"
#include "commands/core/errors.h"
#include "commands/core/questions.h"
#include "commands/core/root.h"
#include "platform/console.h"
#include "platform/io.h"

namespace vantrel::commands::cache {

namespace {

// A key of 1,024 bytes may come with a carriage return and a line feed; a byte more is read so
// that longer input is refused before anything is stripped.
constexpr std::size_t kStdinAccepted = 1026;
constexpr std::size_t kMaxSecret = 1024;

constexpr const char* kInvalid = "secret key is invalid";

}  // namespace

bool validCacheSecret(std::string_view key) {
  if (key.empty() || key.size() > kMaxSecret) return false;
  for (unsigned char c : key) {
    // Blanks, control characters and bytes above "~" are refused rather than trimmed, so a key
    // with a stray blank inside or at the end fails.
    if (c < '!' || c > '~') return false;
  }
  return true;
}

CacheSecretFlags readCacheSecretFlags(const core::Flags& flags) {
  // The given state travels beside the name, so --secret-key-env with an empty name goes to the
  // name check instead of counting as no source.
  return {flags.boolean("secret-key-stdin"), flags.given("secret-key-env"), flags.text("secret-key-env")};
}

Result<std::optional<std::string>> cacheSecret(core::Env& env, const CacheSecretFlags& flags, bool promptAllowed) {
  if (flags.fromStdin && flags.envGiven)
    return core::usageErr(env.id, "--secret-key-stdin and --secret-key-env are mutually exclusive");
  std::string key;
  if (flags.fromStdin) {
    Result<std::string> read = core::readSecretInput(env, kStdinAccepted);
    if (!read || read->size() > kStdinAccepted) return core::usageErr(env.id, kInvalid);
    key = std::move(*read);
    // The line feed must go first, as it hides the carriage return. A 1,024-byte key plus both is
    // 1,026 bytes and passes; 1,025 bytes plus a line feed is also read but fails the length
    // check. Two line feeds leave one behind, which is refused.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
  } else if (flags.envGiven) {
    if (!core::validEnvName(flags.env)) return core::usageErr(env.id, "secret key environment variable is invalid");
    std::optional<std::string> value = core::lookupTokenEnv(env.inv, flags.env);
    if (!value) return core::usageErr(env.id, "secret key environment variable is missing");
    key = std::move(*value);
  } else if (!promptAllowed) {
    return std::optional<std::string>();
  } else {
    Result<std::string> typed = promptCacheSecret(env);
    if (!typed) return typed.error();
    key = std::move(*typed);
  }
  if (!validCacheSecret(key)) return core::usageErr(env.id, kInvalid);
  // Must run before the return below, which moves the text out of key.
  api::keepSecret(env.context, key);
  return std::optional<std::string>(std::move(key));
}

// Apart from the over-long test the typed line is returned unchecked; cacheSecret applies
// validCacheSecret to it afterwards.
Result<std::string> promptCacheSecret(core::Env& env) {
  core::Questions questions(env);
  if (!questions.mayAskHidden()) return core::usageErr(env.id, "--secret-key-stdin or --secret-key-env is required");
  Result<platform::SecretBytes> line = questions.hidden("S3 secret key: ");
  if (!line) return core::usageErr(env.id, "secret key prompt failed");
  if (line->overLong()) return core::usageErr(env.id, kInvalid);
  return std::string(line->view());
}

}  // namespace vantrel::commands::cache
