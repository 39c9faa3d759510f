// HttpClient: HTTP/1.1 and HTTP/2 over libcurl, with the redirect rule of
// platform/redirect.h, for both service clients.
//
// A request goes out with exactly these header fields: Host, User-Agent,
// Content-Length (when there is a body), the request's own fields in their
// order, a Referer after a redirect, and "Accept-Encoding: gzip"; no Accept,
// no Expect, no cookie. A reply whose Content-Encoding is gzip (any letter
// case) is decoded; any other encoding passes unchanged. The proxies and the
// trusted certificates are the options' network settings, which each client
// reads from the environment where it is made (platform/environment.h).
// Every client states its reply bound and its time bounds: the options have
// no default for them. Connections are kept alive and reused; when a reused
// connection closes before any byte of the reply, a request without a body
// goes out once more on a new connection, and one with a body (a post that
// the server may have acted on) fails instead.
//
// A transport failure reads `Op "URL": CAUSE`: the chain's first method with
// its first letter in upper case (or "parse" when the URL text is not a
// URL), the URL of the failing request quoted (its password shown as "***",
// hidden query parameters left out), and the cause. A header value holding a
// control character is refused before anything is sent; the cause names the
// field, never the value. Connection failures end with the system's reason
// and name the proxy when the connection to it failed; a proxy setting that
// a cause quotes is shown with its password as "***". What a server sends
// (a Location, a body) may still echo a secret: the run's output masks it.
// Once a reply's head has arrived, a failure is one of its body: a
// connection that closes early, or an HTTP/2 stream that the server resets.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/error.h"

namespace platform {

struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderFields = std::vector<HeaderField>;

// The first value of the field `name` (ASCII letter case ignored), if any.
std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name);

struct HttpRequest {
  std::string method;                    // "GET" or "POST"
  std::string url;                       // absolute URL text
  HeaderFields headers;                  // the request's own fields, in order
  std::optional<std::string_view> body;  // the caller keeps the bytes alive
};

// When a deadline passes, the exchange under way ends with `cause`: as the
// cause of the transport failure before the reply's head has arrived, as the
// body error alone while the body is read.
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
  // The body error is the client's own refusal: the decoded body passed
  // maxBodyBytes, or memory could not hold it. Reading the reply again
  // would end the same way.
  bool bodyRefused = false;
  std::string method;              // the last request of the chain
  std::string url;                 // the last request of the chain
};

// A setting that each client states: it has no default, so options that
// leave it out do not compile.
template <typename T>
class Required {
 public:
  // Implicit, so that `.field = value` reads as for a plain field.
  template <typename U>
    requires std::convertible_to<U, T>
  Required(U&& value) : value_(std::forward<U>(value)) {}
  const T& get() const { return value_; }

 private:
  T value_;
};

struct HttpClientOptions {
  // Decoded body bytes beyond which a reply is refused.
  Required<std::size_t> maxBodyBytes;
  Required<std::chrono::milliseconds> connectTimeout;       // TCP connection set-up
  Required<std::chrono::milliseconds> tlsHandshakeTimeout;  // TLS handshake of a new connection
  Required<NetworkSettings> network;                        // proxies and trusted certificates
  std::vector<std::string> hiddenQueryParams = {};  // left out of URLs that errors show and of Referer fields
  long maxIdleConnections = 100;
  bool http2Pings = false;  // HTTP/2 keep-alive pings
};

class HttpExchange;

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and follows redirects by the redirect rule, within a
  // chain of at most ten requests; a further redirect fails with "stopped
  // after 10 redirects" and the Location as received as the URL. The reply
  // names the method and URL of the chain's last request. A request or a
  // head that memory cannot hold fails with the cause "cannot allocate
  // memory", a body so with that body error.
  std::expected<HttpReply, Error> send(const HttpRequest& request,
                                       const std::optional<Deadline>& deadline = std::nullopt);

  // The transport failure of a request of `method` to `url` that could not
  // be made, in the form of those that send() gives.
  Error transportFailure(std::string_view method, std::string_view url, std::string_view cause) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  std::expected<HttpReply, Error> sendChain(const HttpRequest& request, const std::optional<Deadline>& deadline);

  HttpClientOptions options_;
  std::unique_ptr<HttpExchange> exchange_;
};

// The standard reason phrase of an HTTP status code ("Not Found"), or empty.
std::string_view standardReasonPhrase(int status);

// The body error of a reply whose decoded body would exceed `limit` bytes.
std::string bodyLimitText(std::size_t limit);

}  // namespace platform
