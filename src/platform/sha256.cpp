/*
 * Computes a SHA-256 digest through two libcrypto functions looked up at run time and spells it in
 * hexadecimal. The first sha256Hex call creates the shared library holder, and a failed load
 * becomes an ordinary error result.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include "platform/dynamic_library.h"

namespace vantrel::platform {

namespace {

struct CryptoApi {
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_Digest) digest;
};

Status bindCrypto(const DynamicLibrary& library, CryptoApi& api) {
  SymbolBinder bind(library);
  bind(api.sha256, "EVP_sha256");
  bind(api.digest, "EVP_Digest");
  return bind.status();
}

Result<const CryptoApi*> cryptoApi() {
  // Never destroyed: a call may still come from a thread or destructor that outlives statics.
  static const auto* library = new LazyLibrary<CryptoApi>({"libcrypto.so.3"}, &bindCrypto);
  return library->get();
}

}  // namespace

Result<std::string> sha256Hex(std::string_view bytes) {
  auto api = cryptoApi();
  if (!api) return makeError("SHA-256 is unavailable: " + api.error()->message(), api.error());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The buffer fits the largest digest, so the reported size is checked before the loop relies on
  // it.
  if ((*api)->digest(bytes.data(), bytes.size(), md, &size, (*api)->sha256(), nullptr) != 1 || size != 32) {
    return makeError("SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 0x3f gives '3', then 'f'.
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 15]);
  }
  return hex;
}

}  // namespace vantrel::platform
