#include "platform/curl_api.h"

#include <openssl/crypto.h>

#include "platform/dynamic_library.h"

// Debian's libcurl brings GnuTLS along (for RTMP and LDAP, which the program never speaks; its
// TLS is OpenSSL's), and GnuTLS sets itself up when it is loaded, 0.7 M instructions, unless the
// program defines this function to say it will call gnutls_global_init itself, as every user of
// GnuTLS in that chain does. The program's link exports it (CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip(void) { return 1; }

namespace vantrel::platform {

namespace {

// OpenSSL, when libcurl is built on it, undoes its whole set-up in an exit handler (0.5 M
// instructions at the end of every command that made a request), and that handler would run
// before the transport's own clean-up, which still calls into OpenSSL. The end of the process
// frees it all; asked before libcurl's set-up initialises OpenSSL, it registers no handler.
void keepOpenSslToTheEnd(const DynamicLibrary& library) {
  auto init = reinterpret_cast<decltype(&OPENSSL_init_crypto)>(library.find("OPENSSL_init_crypto"));
  if (init != nullptr) init(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Status bindCurl(const DynamicLibrary& library, CurlApi& api) {
  SymbolBinder bind(library);
  bind(api.globalInit, "curl_global_init");
  bind(api.easyInit, "curl_easy_init");
  bind(api.easySetopt, "curl_easy_setopt");
  bind(api.easyPerform, "curl_easy_perform");
  bind(api.easyCleanup, "curl_easy_cleanup");
  bind(api.easyReset, "curl_easy_reset");
  bind(api.easyStrerror, "curl_easy_strerror");
  bind(api.url, "curl_url");
  bind(api.urlSet, "curl_url_set");
  bind(api.urlGet, "curl_url_get");
  bind(api.urlCleanup, "curl_url_cleanup");
  bind(api.free, "curl_free");
  bind(api.slistAppend, "curl_slist_append");
  bind(api.slistFreeAll, "curl_slist_free_all");
  bind(api.shareInit, "curl_share_init");
  bind(api.shareSetopt, "curl_share_setopt");
  bind(api.shareCleanup, "curl_share_cleanup");
  if (auto missing = bind.status()) return missing;
  keepOpenSslToTheEnd(library);
  // Not thread-safe in every libcurl release; running it inside the one-time load keeps it so.
  if (const CURLcode rc = api.globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return std::make_shared<LibraryLoadError>(library.soname() + " could not be initialised (code " +
                                              std::to_string(static_cast<int>(rc)) + ")");
  }
  return nullptr;
}

}  // namespace

Result<const CurlApi*> curlApi() {
  // Never destroyed: a call may still come from a thread or destructor that outlives statics.
  static const auto* library = new LazyLibrary<CurlApi>({"libcurl.so.4"}, &bindCurl);
  return library->get();
}

}  // namespace vantrel::platform
