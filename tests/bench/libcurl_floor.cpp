// Loads and initialises libcurl, then ends: what every run pays before its
// first request.
#include <curl/curl.h>

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  curl_global_cleanup();
  return 0;
}
