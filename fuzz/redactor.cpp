// The redactor over any service text. Input: a secret, then the text, split by a NUL byte. The
// secret never survives into the result (checked for secrets the result cannot form itself).
#include <string>

#include "api/redact.h"
#include "api/url.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const auto parts = fuzz::splitParts(fuzz::textOf(data, size), 2);
  const std::string_view secret = parts[0];
  const std::string_view text = parts.size() == 2 ? parts[1] : parts[0];

  const std::string out = api::redact(text, secret);
  if (fuzz::checkableSecret(secret)) {
    fuzz::require(out.find(secret) == std::string::npos, "the secret is redacted");
  }
  if (auto base = api::parseUrl(text)) (void)api::Redactor::forClient(std::string(secret), *base).apply(text);
  (void)api::Redactor().apply(text);
  return 0;
}
