// The duration parser of --timeout and the polling flags: a duration that reads is written in
// its shortest form, and that form reads as the same duration.
#include "cli/duration.h"

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  auto d = cli::parseDuration(fuzz::textOf(data, size));
  if (!d) return 0;
  auto again = cli::parseDuration(cli::formatDuration(*d));
  fuzz::require(again && *again == *d, "a written duration reads back the same");
  return 0;
}
