// The URL parser of the API client, reference resolution, and the origin rules of the
// configuration. A normalized origin is a URL, is its own normal form and never holds user
// information; allowing plain HTTP on loopback hosts changes no other origin.
// Input: a text, or a base URL and a reference split by a NUL byte.
#include <string>

#include "api/url.h"
#include "config/origin.h"
#include "fuzz_input.h"
#include "platform/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const auto parts = fuzz::splitParts(fuzz::textOf(data, size), 2);
  const std::string_view text = parts[0];

  if (auto url = api::parseUrl(text)) {
    (void)url->hostname();
    (void)api::escapePath(url->rawPath);
    (void)api::escapeQuery(url->rawQuery);
    if (url->rawPath.starts_with('/')) (void)api::removeDotSegments(url->rawPath);
  }
  if (parts.size() == 2) (void)platform::resolveReference(std::string(parts[0]), std::string(parts[1]));

  (void)config::parseOriginURL(text);
  (void)config::hasUserinfo(text);
  (void)config::isLoopbackHost(text);
  for (const bool loopback : {true, false}) {
    auto origin = config::normalizeOrigin(text, loopback);
    if (!origin) continue;
    fuzz::require(!config::hasUserinfo(*origin), "a normalized origin holds no user information");
    fuzz::require(api::parseUrl(*origin).ok(), "a normalized origin is a URL");
    auto again = config::normalizeOrigin(*origin, loopback);
    fuzz::require(again && *again == *origin, "a normalized origin is its own normal form");
    if (!loopback) {
      auto relaxed = config::normalizeOrigin(text, true);
      fuzz::require(relaxed && *relaxed == *origin, "allowing loopback HTTP refuses no other origin");
    }
  }
  return 0;
}
