/*
 * Formats an id from bytes and a time passed in, apart from the code that fetches them, so fixed
 * input gives a fixed id.
 */
#include "api/request_id.h"

#include <cstring>

#include "platform/secure_file.h"

namespace vantrel::api {

std::string requestIdFrom(const std::optional<std::array<unsigned char, 16>>& bytes,
                          std::chrono::system_clock::time_point now) {
  if (!bytes) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    return "req_" + std::to_string(ns.count());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "req_";
  for (unsigned char b : *bytes) {
    // Two digits per byte, leading zero kept: 0x0f gives "0f", and the id is 36 characters long.
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

std::string randomRequestId() {
  std::optional<std::array<unsigned char, 16>> got;
  // A failure or a wrong size leaves `got` empty, which selects the time form.
  if (auto random = platform::randomBytes(16); random && random->size() == 16) {
    got.emplace();
    std::memcpy(got->data(), random->data(), got->size());
  }
  return requestIdFrom(got, std::chrono::system_clock::now());
}

}  // namespace vantrel::api
