#pragma once
// The libcurl functions the HTTP transport calls, from libcurl opened on first use
// (dynamic_library.h). Only the header's types and constants are compiled in.
#include <curl/curl.h>

#include "platform/result.h"

namespace vantrel::platform {

struct CurlApi {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_reset) easyReset;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_url) url;
  decltype(&curl_url_set) urlSet;
  decltype(&curl_url_get) urlGet;
  decltype(&curl_url_cleanup) urlCleanup;
  decltype(&curl_free) free;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_share_init) shareInit;
  decltype(&curl_share_setopt) shareSetopt;
  decltype(&curl_share_cleanup) shareCleanup;
};

// The table, with the library's global set-up done; or why libcurl cannot be used.
Result<const CurlApi*> curlApi();

}  // namespace vantrel::platform
