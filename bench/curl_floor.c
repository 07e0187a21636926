// The floor of a network command: a C program linked with libcurl as any program would be
// (loaded by the loader before main, no dlopen), which sets the library up and, given a URL,
// makes one GET of it into a discarded body. Built and driven by bench/fixed_cost.sh.
#include <stdio.h>

#include <curl/curl.h>

static size_t discard(char* data, size_t size, size_t count, void* user) {
  (void)data;
  (void)user;
  return size * count;
}

int main(int argc, char** argv) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  if (argc < 2) return 0;
  CURL* easy = curl_easy_init();
  if (easy == NULL) return 1;
  curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  return rc == CURLE_OK && status == 200 ? 0 : 1;
}
