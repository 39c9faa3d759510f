// Strict reading of JSON reply bodies through nlohmann/json's SAX parser.
//
// The body must be exactly one JSON value, with white space allowed around
// it: an empty body, anything after the value and a leading byte-order mark
// fail. Bytes that are not valid UTF-8 are read as U+FFFD, one for each such
// byte; nlohmann's parser would refuse them, while servers may send them
// inside strings.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace gitea {

// A SAX handler whose failures carry a text. A handler method that returns
// false records why through fail().
class JsonHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& ex) override;
  bool binary(binary_t& value) override;

  const std::optional<platform::Error>& failure() const { return failure_; }

 protected:
  bool fail(std::string text);

 private:
  std::optional<platform::Error> failure_;
};

// Feeds `body` to `handler`; the handler's failure or the syntax error.
std::expected<void, platform::Error> readJson(std::string_view body, JsonHandler& handler);

}  // namespace gitea
