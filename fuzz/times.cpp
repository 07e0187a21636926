// The date parsers: RFC 3339 times of the service's records, and the HTTP dates and seconds of
// Retry-After. A time that reads is written the program's way, and that text reads as the same
// instant; a wait is never negative.
#include <chrono>
#include <string>

#include "api/retry.h"
#include "fuzz_input.h"
#include "platform/wire_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  using namespace std::chrono;
  const std::string_view text = fuzz::textOf(data, size);

  if (auto t = platform::parseRFC3339(text)) {
    fuzz::require(t->nanos >= 0 && t->nanos <= 999'999'999, "the fraction of a second is in range");
    auto again = platform::parseRFC3339(platform::formatRFC3339(*t));
    fuzz::require(again && *again == *t, "a written time reads back the same");
  }
  (void)api::parseHttpDate(text);
  (void)api::parseInt64(text);
  (void)api::retryDelay(text);
  for (const api::SystemTime now : {api::SystemTime{}, api::SystemTime{sys_days{2026y / 1 / 1}}}) {
    const nanoseconds wait = api::retryAfter(text, now);
    fuzz::require(wait >= nanoseconds::zero(), "a wait is never negative");
    fuzz::require(api::capWait(wait, 5s) <= 5s, "a capped wait is at most the cap");
  }
  return 0;
}
