#include "platform/curl_api.h"

#include "platform/dynamic_library.h"

namespace vantrel::platform {

namespace {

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
