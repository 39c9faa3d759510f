#include "platform/environment.h"

#include <cstdlib>

namespace platform {
namespace {

// The first non-empty of the lower-case and the upper-case variable.
// libcurl reads only some of these forms by itself; the client names the
// proxy explicitly so that both count.
std::string eitherCase(const char* lowerName, const char* upperName) {
  std::string value = environmentValue(lowerName);
  return value.empty() ? environmentValue(upperName) : value;
}

}  // namespace

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

NetworkSettings networkSettingsFromEnvironment() {
  return {
      .httpProxy = eitherCase("http_proxy", "HTTP_PROXY"),
      .httpsProxy = eitherCase("https_proxy", "HTTPS_PROXY"),
      .noProxy = eitherCase("no_proxy", "NO_PROXY"),
      .caFile = environmentValue("SSL_CERT_FILE"),
      .caDirectory = environmentValue("SSL_CERT_DIR"),
  };
}

}  // namespace platform
