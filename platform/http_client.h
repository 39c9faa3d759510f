// HttpClient: HTTP/1.1 and HTTP/2 over libcurl, with the system's own
// redirect rule, for both service clients.
//
// A request goes out with exactly these header fields: Host, User-Agent,
// Content-Length (when there is a body), the request's own fields in their
// order, and "Accept-Encoding: gzip". A gzip reply is decoded. Redirects are
// followed within a chain of at most ten requests (see send()). Proxies come
// from the environment; SSL_CERT_FILE and SSL_CERT_DIR, when set, name the
// trusted certificates. Connections are kept alive and reused.
//
// A transport failure reads `Op "URL": CAUSE`: the chain's first method with
// its first letter in upper case, the URL of the failing request quoted (its
// password shown as "***", hidden query parameters left out), and the cause.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderFields = std::vector<HeaderField>;

// The first value of the field `name` (letter case ignored), if any.
std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name);

struct HttpRequest {
  std::string method;                    // "GET" or "POST"
  std::string url;                       // absolute URL text
  HeaderFields headers;                  // the request's own fields, in order
  std::optional<std::string_view> body;  // the caller keeps the bytes alive
};

// When a deadline passes, the exchange under way ends with `cause`.
struct Deadline {
  std::chrono::steady_clock::time_point at;
  std::string cause;
};

struct HttpReply {
  int status = 0;
  std::string statusText;  // "404 Not Found": as sent over HTTP/1.x; code and standard phrase over HTTP/2
  HeaderFields headers;
  std::string body;                // decoded; what was read when bodyError is set
  std::optional<Error> bodyError;  // the body could not be read to its end
  std::string method;              // the last request of the chain
  std::string url;                 // the last request of the chain
};

struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{30'000};
  std::size_t maxBodyBytes = 0;                 // 0: no limit
  std::vector<std::string> hiddenQueryParams;   // left out of URLs that errors show
  std::vector<std::string> secrets;             // masked in texts that come from outside
  long maxIdleConnections = 100;
  bool http2Pings = false;                      // HTTP/2 keep-alive pings
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and follows redirects: 301, 302 and 303 become a GET
  // without body or body fields; 307 and 308 resend the same method and
  // body. "Authorization" is carried only while every host equals the first
  // one or is a subdomain of it; a Referer is added except from https to
  // http. At most ten requests; then "stopped after 10 redirects".
  std::expected<HttpReply, Error> send(const HttpRequest& request,
                                       const std::optional<Deadline>& deadline = std::nullopt);

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Exchange;
  HttpClientOptions options_;
  std::unique_ptr<Exchange> exchange_;
};

// The standard reason phrase of an HTTP status code ("Not Found"), or empty.
std::string_view standardReasonPhrase(int status);

}  // namespace platform
