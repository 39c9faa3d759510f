// The options of the tests' own HTTP clients: the network settings of the
// environment as it stands when the client is made, and bounds far beyond
// what any stand-in sends or waits for. A test that is about a bound sets
// its own.
#pragma once

#include <chrono>

#include "platform/environment.h"
#include "platform/http_client.h"

namespace testing_support {

inline platform::HttpClientOptions httpOptions() {
  return {
      .maxBodyBytes = 64 * 1024 * 1024,
      .connectTimeout = std::chrono::seconds(30),
      .tlsHandshakeTimeout = std::chrono::seconds(10),
      .network = platform::networkSettingsFromEnvironment(),
  };
}

}  // namespace testing_support
