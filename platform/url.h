// URLs as the HTTP layer needs them: parsing, resolving a reference against
// a base, the form that goes on the wire, and the form in which a URL is
// shown in an error text.
//
// parseUrl() accepts an absolute URL or a relative reference (RFC 3986). It
// refuses control characters, bad percent escapes outside the query, bad
// characters in the host, a bad port and a relative reference whose first
// path segment holds a colon. It does not require a scheme: the HTTP layer
// tests the scheme when it sends. Its error texts quote no byte of what lies
// from the text's first "//" to the last "@" after it, where a user part
// (and its password) may stand: such bytes are shown as "***".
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
  // Host name without brackets, percent escapes decoded, ASCII letters in
  // lower case: the form in which hosts are compared.
  std::string hostName() const;
  // Path with percent escapes decoded.
  std::string decodedPath() const;
  // The URL written back, complete.
  std::string toString() const;
  // The URL without its user part and fragment, for a Referer field.
  std::string withoutUserInfo() const;
  // The URL handed to the HTTP library: no user part, no fragment, and the
  // bytes that may not stand in a request target (blanks, bytes beyond
  // ASCII, quotes, braces and the like) percent-escaped. Escapes already
  // present are kept as they stand.
  std::string wireForm() const;
};

// The port that a URL of `scheme` without a port reaches: "443" for https,
// "80" otherwise.
std::string_view defaultPort(std::string_view scheme);

// The cause text on failure, e.g. `bad percent escape "%zz"`.
std::expected<Url, Error> parseUrl(std::string_view text);

// Resolves `ref` against `base` by RFC 3986 section 5.
Url resolveReference(const Url& base, const Url& ref);

// A URL text as error texts show it: a password in the user part replaced by
// "***" and the query parameters named in `hiddenParams` left out. In a text
// that does not parse, where the user part ends cannot be told: all from its
// first "//" to the last "@" after it is shown as "***".
std::string displayUrl(std::string_view url, const std::vector<std::string>& hiddenParams = {});

// The password that a URL text may hold, percent-decoded: the one that the
// text gives when it parses; when it does not, the one from the first ":"
// after its first "//" to its last "@", wherever the user part would end.
// A text without "//" is read as if it began with it, as a proxy setting
// may be written. None when the text holds no password.
std::vector<std::string> possiblePasswords(std::string_view url);

// `url` without the query parameters named in `names` (names compared after
// percent-decoding); the rest of the text unchanged.
std::string withoutQueryParams(std::string_view url, const std::vector<std::string>& names);

// `text` with every byte for which `keep` is false written as "%XX" in
// upper-case hexadecimal.
std::string percentEscape(std::string_view text, bool (*keep)(unsigned char));

// Percent-decodes `text`; bad escapes are kept as they stand.
std::string percentDecode(std::string_view text);

}  // namespace platform
