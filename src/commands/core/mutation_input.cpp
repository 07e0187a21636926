/*
 * Checks and produces the inputs that mutations share: idempotency keys, short texts, secrets read
 * from the environment, and wait times. Failures come back as errors of the calling command, and
 * those about a secret name its label, never its value.
 */
#include "commands/core/mutation_input.h"

#include "commands/core/flags.h"
#include "commands/core/root.h"
#include "platform/secure_file.h"
#include "platform/trim.h"

namespace vantrel::commands::core {

namespace {

// Written as 32 hex digits, which is within the 16 to 128 characters a key may have.
constexpr std::size_t kKeyBytes = 16;

// Surrounding space is refused, not trimmed. The view's explicit length of 3 keeps the NUL in the
// search set.
bool singleLine(std::string_view text, std::size_t maxBytes) {
  return !text.empty() && text.size() <= maxBytes && platform::trimSpace(text).size() == text.size() &&
         text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool validIdempotencyKey(std::string_view key) {
  if (key.size() < 16 || key.size() > 128) return false;
  for (unsigned char c : key) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '.' && c != '_' && c != '~' && c != '-') return false;
  }
  return true;
}

Result<std::string> mutationIdempotencyKey(const std::string& id, const std::string& given, RandomBytes random) {
  std::string key = given;
  if (key.empty()) {
    auto bytes = random(kKeyBytes);
    // A short result is refused too, since it would make a weaker key.
    if (!bytes || bytes->size() != kKeyBytes) return configErr(id, "could not generate idempotency key");
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : *bytes) {
      // High half first: byte 0xa7 becomes "a7".
      key += kHex[b >> 4];
      key += kHex[b & 0xf];
    }
  }
  if (!validIdempotencyKey(key)) return usageErr(id, "idempotency key is invalid");
  return key;
}

Result<std::string> mutationIdempotencyKey(const std::string& id, const std::string& given) {
  return mutationIdempotencyKey(id, given, platform::randomBytes);
}

bool validMutationText(std::string_view text) { return singleLine(text, 1024); }

bool validRunnerMutationSecret(std::string_view text) {
  // An opening brace or bracket suggests JSON rather than a bare token. The length check comes
  // first because front() needs a non-empty text.
  return singleLine(text, 8192) && text.front() != '{' && text.front() != '[';
}

Result<std::string> secretFromEnvironment(const Flags& flags, const std::string& name, std::string_view label) {
  const std::string what(label);
  if (!validEnvName(name)) return flags.usage(what + " environment variable is invalid");
  std::optional<std::string> value = lookupTokenEnv(flags.invocation(), name);
  if (!value) return flags.usage(what + " environment variable is missing");
  if (!validRunnerMutationSecret(*value)) return flags.usage(what + " is invalid");
  // Must come before the return, which moves the value away.
  api::keepSecret(flags.context(), *value);
  return std::move(*value);
}

bool validWaitPair(std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval) {
  using std::chrono::nanoseconds;
  // The interval is checked before it divides. Division rounds down: 10s over 3s counts as 3
  // pauses.
  return timeout > nanoseconds(0) && interval > nanoseconds(0) && timeout / interval <= kMaxPollPauses;
}

Status validateMutationWaitFlags(const std::string& id, std::chrono::nanoseconds timeout,
                                 std::chrono::nanoseconds interval) {
  if (validWaitPair(timeout, interval)) return nullptr;
  return usageErr(id, "valid --timeout and --interval are required");
}

}  // namespace vantrel::commands::core
