// Loads and initialises libcurl, then ends: what every run pays before its
// first request. With the argument "load-only" it ends before initialising,
// so that the loading alone is measured.
#include <curl/curl.h>

#include <string_view>

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "load-only") return 0;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  curl_global_cleanup();
  return 0;
}
