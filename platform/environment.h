// What the process's environment says, read where a run or a client starts.
//
// environmentValue() gives a variable's value, empty when it is unset;
// getenv() gives the first occurrence of a name that the environment holds
// more than once, which is the one that counts.
//
// networkSettingsFromEnvironment() reads what the HTTP client takes from the
// environment, once, when a client is made: each proxy from the first
// non-empty of its lower-case and its upper-case variable (http_proxy,
// https_proxy, no_proxy), and the trusted certificates from SSL_CERT_FILE
// and SSL_CERT_DIR. A client carries them in its options; a variable that
// changes later does not change a client made before.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string environmentValue(const char* name);

struct NetworkSettings {
  std::string httpProxy;    // for http URLs, as written; empty for none
  std::string httpsProxy;   // for https URLs, as written; empty for none
  std::string noProxy;      // hosts reached directly, as libcurl reads the list
  std::string caFile;       // a file of trusted certificates; empty for libcurl's own
  std::string caDirectory;  // a directory of trusted certificates; empty for none

  // The proxy setting for a URL of `scheme`.
  const std::string& proxyFor(std::string_view scheme) const {
    return scheme == "https" ? httpsProxy : httpProxy;
  }
};

NetworkSettings networkSettingsFromEnvironment();

}  // namespace platform
