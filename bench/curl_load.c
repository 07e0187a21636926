// Where the first request's loading of libcurl goes. Each run is a fresh process that opens the
// libraries given on the command line in order, the last being libcurl, then calls
// curl_global_init and makes one easy handle, and prints the milliseconds of each step:
//   dlopen  curl_global_init  curl_easy_init
// With "lazy" as the first argument the libraries are opened with RTLD_LAZY, else RTLD_NOW (both
// RTLD_LOCAL, as the program does). With "each" the time of every dlopen is printed instead.
// Built and driven by bench/curl_load.sh.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  int flags = RTLD_NOW | RTLD_LOCAL;
  int each = 0;
  int first = 1;
  for (; first < argc; ++first) {
    if (strcmp(argv[first], "lazy") == 0) {
      flags = RTLD_LAZY | RTLD_LOCAL;
    } else if (strcmp(argv[first], "each") == 0) {
      each = 1;
    } else {
      break;
    }
  }
  if (first >= argc) {
    fprintf(stderr, "usage: curl_load [lazy] [each] library... libcurl.so.4\n");
    return 2;
  }
  const double t0 = now();
  void* handle = NULL;
  for (int i = first; i < argc; ++i) {
    const double before = now();
    handle = dlopen(argv[i], flags);
    if (handle == NULL) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    if (each) printf("%.3f ", now() - before);
  }
  if (each) {
    printf("\n");
    return 0;
  }
  const double t1 = now();
  int (*globalInit)(long) = (int (*)(long))dlsym(handle, "curl_global_init");
  void* (*easyInit)(void) = (void* (*)(void))dlsym(handle, "curl_easy_init");
  if (globalInit == NULL || easyInit == NULL || globalInit(3 /* CURL_GLOBAL_DEFAULT */) != 0) return 1;
  const double t2 = now();
  void* easy = easyInit();
  const double t3 = now();
  printf("%.3f %.3f %.3f\n", t1 - t0, t2 - t1, t3 - t2);
  return easy != NULL ? 0 : 1;
}
