// The error answers of the service through every resource's error tables. Input: three bytes
// choosing the status (two) and the type of a client error (one), then the token and the
// answer's body split by a NUL byte. What comes out of a table never shows the token and is
// timed out only when the failure was.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/redact.h"
#include "commands/account/http_account.h"
#include "commands/autoscaling/http_scaling.h"
#include "commands/cache/http_cache.h"
#include "commands/core/service_error.h"
#include "commands/external_runner/http_external_runner.h"
#include "commands/metrics/http_metrics.h"
#include "commands/runner/http_runner.h"
#include "fuzz_input.h"

namespace {

using namespace vantrel;

// Indexed by the third input byte modulo the length, so any byte picks a valid entry: 14 % 12 = 2
// gives "authorization". Adding or moving an entry changes which type a stored input selects.
constexpr std::string_view kTypes[] = {"usage",    "authentication",  "authorization", "not_found",
                                       "conflict", "validation",      "rate_limited",  "network",
                                       "timeout",  "unknown_outcome", "compatibility", "unavailable"};

// Tokens that checkableSecret turns down are skipped: a token such as "e" would turn up in
// ordinary message text without having leaked.
void requireHidden(std::string_view shown, std::string_view token) {
  if (!fuzz::checkableSecret(token)) return;
  fuzz::require(shown.find(token) == std::string_view::npos, "a sanitized error never shows the token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three bytes are enough: the token and the body are then both empty.
  if (size < 3) return 0;
  // The two bytes form a big-endian number that is folded into 100 to 599. For example, bytes 1
  // and 48 make 304, which gives status 404.
  const int status = 100 + (data[0] << 8 | data[1]) % 500;
  const std::string_view type = kTypes[data[2] % std::size(kTypes)];
  const auto parts = fuzz::splitParts(fuzz::textOf(data + 3, size - 3), 2);
  const std::string_view token = parts[0];
  // Without a NUL byte the whole rest is the token and the body is empty.
  const std::string_view body = parts.size() == 2 ? parts[1] : "";
  auto redactor = std::make_shared<const api::Redactor>(std::vector<std::string>{std::string(token)});

  auto answer = api::errorFromResponse(status, body, "request-1", redactor);
  (void)api::exitClass(*answer, api::ExitRule::Mutation);
  // The message is checked before any table has touched it, so a leak in errorFromResponse itself
  // is told apart from one in sanitize.
  requireHidden(answer->message(), token);
  // Reuses the answer's code and text under the chosen type, so the type varies independently of
  // the status.
  auto client = api::makeClientError(std::string(type), answer->code, answer->messageText, redactor);
  // Each error comes plain and marked as timed out, so the timeout check below meets both cases.
  const ErrorPtr failures[] = {answer, api::markTimedOut(answer), client, api::markTimedOut(client)};

  using commands::core::ErrorTable;
  namespace c = vantrel::commands;
  // The list is kept by hand: a table that is not named here is not exercised by this target.
  const ErrorTable* tables[] = {&c::runner::kRunnerListErrors,
                                &c::runner::kRunnerReadErrors,
                                &c::runner::kRunnerMonitoringErrors,
                                &c::account::kAccountErrors,
                                &c::cache::kCacheReadErrors,
                                &c::cache::kCacheMutationErrors,
                                &c::metrics::kMetricsReadErrors,
                                &c::metrics::kMetricsMutationErrors,
                                &c::external_runner::kExternalRunnerReadErrors,
                                &c::external_runner::kExternalRunnerMutationErrors,
                                &c::autoscaling::kScalingReadErrors,
                                &c::autoscaling::kScalingWriteErrors};
  for (const ErrorTable* table : tables) {
    for (const ErrorPtr& failure : failures) {
      const ErrorPtr out = commands::core::sanitize(*table, failure);
      if (!out) continue;
      // One direction only: a table may drop the timeout mark, but must not add it to a failure
      // that lacked it.
      fuzz::require(api::timedOut(failure) || !api::timedOut(out), "only a timed-out failure stays timed out");
      (void)out->exitCode();
      requireHidden(out->message(), token);
      if (const auto* e = dynamic_cast<const commands::core::ServiceError*>(out.get())) {
        (void)e->debugString();
        // Details are a second way for service text to reach the user, apart from the message, so
        // their values are searched for the token as well.
        for (const auto& [key, value] : e->details) requireHidden(value, token);
      }
    }
  }
  return 0;
}
