// The wording of transport failures: `Op "URL": CAUSE`, and the cause in a
// few fixed phrases from what libcurl reports.
//
// A cause names what failed as the user meets it: the connection (with the
// endpoint, the proxy's when the connection to it failed, and the system's
// reason), the name lookup, the TLS handshake or certificate check, a reply
// that is not HTTP, a reply cut short, an HTTP/2 stream that the server
// reset, or a bound that passed. A proxy setting that libcurl quotes is
// shown with its password as "***".
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/url.h"

namespace platform {

// "Get" for "GET": the method as the first word of a failure.
std::string operationWord(std::string_view method);

// `WORD "URL": CAUSE`, the URL as displayUrl() shows it without `hiddenQueryParams`.
Error failureText(std::string_view word, std::string_view url, std::string_view cause,
                  const std::vector<std::string>& hiddenQueryParams);

// A transfer that libcurl ended with `code`, as far as it went.
struct FailedTransfer {
  CURL* curl;                     // what libcurl recorded: system error, times, certificate check, sizes
  CURLcode code;
  const char* errorBuffer;        // libcurl's own text, or empty
  const Url& url;
  const HttpReply& reply;         // the status and head fields that arrived
  bool headComplete;
  bool tlsHandshakeTimedOut;      // the progress callback ended a handshake
  bool resendRefused;             // a request with a body was not sent a second time
};

// The cause of a failure of `transfer`, for a client with `options` and an
// exchange bounded by `deadline`.
std::string failureCause(const FailedTransfer& transfer, const HttpClientOptions& options,
                         const std::optional<Deadline>& deadline);

}  // namespace platform
