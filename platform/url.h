// URLs as the HTTP layer needs them: parsing, resolving a reference against
// a base, and the form in which a URL is shown in an error text.
//
// parseUrl() accepts an absolute or relative reference. It refuses control
// characters and bad percent escapes; it does not require a scheme (the HTTP
// layer tests the scheme when it sends).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

struct Url {
  std::string scheme;                 // lower case; empty for a relative reference
  bool hasAuthority = false;          // "//" present
  std::string user;                   // raw, as written
  std::optional<std::string> password;
  std::string host;                   // raw; IPv6 literals keep their brackets
  std::string port;                   // digits, or empty
  std::string path;                   // raw (escaped) form
  std::optional<std::string> query;   // raw, without "?"
  std::optional<std::string> fragment;

  // Host with ":port" when a port is given, as in the Host header field.
  std::string hostPort() const;
  // Host name without brackets, lower-cased, for comparisons.
  std::string hostName() const;
  // Path with percent escapes decoded.
  std::string decodedPath() const;
  // The URL written back, complete.
  std::string toString() const;
  // The URL without its user part, for a Referer field.
  std::string withoutUserInfo() const;
};

// The cause text on failure, e.g. `invalid URL escape "%zz"`.
std::expected<Url, Error> parseUrl(std::string_view text);

// Resolves `ref` against `base` by RFC 3986 section 5.
Url resolveReference(const Url& base, const Url& ref);

// A URL text as error texts show it: a password in the user part replaced by
// "***" and the query parameters named in `hiddenParams` left out. Works on
// texts that do not parse, too.
std::string displayUrl(std::string_view url, const std::vector<std::string>& hiddenParams = {});

// Percent-decodes `text`; bad escapes are kept as they stand.
std::string percentDecode(std::string_view text);

}  // namespace platform
