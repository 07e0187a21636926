#pragma once
// The rules of what a change at the service takes from the user besides its confirmation: the
// idempotency key, secrets from named environment variables, single-line texts given on the
// command line, and the --timeout/--interval pair of the wait after a mutation.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/invocation.h"
#include "platform/result.h"

namespace vantrel::commands::core {

// 16 to 128 bytes, each an ASCII letter or digit, ".", "_", "~" or "-".
bool validIdempotencyKey(std::string_view key);

// The cryptographic random source, replaced in tests.
using RandomBytes = Result<std::string> (*)(std::size_t n);

// The key sent with a creation: `given` (--idempotency-key, untrimmed) when not empty, else 32
// lower-case hexadecimal digits from 16 random bytes. A key that breaks the rule is the usage
// error "idempotency key is invalid"; a random source that fails is exit 12.
Result<std::string> mutationIdempotencyKey(const std::string& id, const std::string& given, RandomBytes random);
Result<std::string> mutationIdempotencyKey(const std::string& id, const std::string& given);

// A value given on the command line that the service stores or looks up: 1 to 1024 bytes, no
// white space at either end (Unicode), no carriage return, line feed or NUL.
bool validMutationText(std::string_view text);
// A token or key from the environment: 1 to 8192 bytes, no white space at either end, no
// carriage return, line feed or NUL, not beginning with "{" or "[".
bool validRunnerMutationSecret(std::string_view text);

// The secret in the variable `name`, unchanged, kept among the command's secrets. `label` names it
// in the usage errors: "<label> environment variable is invalid" (a bad or empty name), "... is
// missing", "<label> is invalid". The caller adds the secret to the call that sends it as well.
Result<std::string> secretFromEnvironment(const Flags& flags, const std::string& name, std::string_view label);

// Both positive, and the whole quotient of timeout by interval at most 10,000: the reads of a
// poll stay at most 10,001.
inline constexpr std::int64_t kMaxPollPauses = 10'000;
bool validWaitPair(std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval);
// The usage error "valid --timeout and --interval are required" for a pair that is not valid;
// checked whether or not the wait was asked for.
Status validateMutationWaitFlags(const std::string& id, std::chrono::nanoseconds timeout,
                                 std::chrono::nanoseconds interval);

}  // namespace vantrel::commands::core
