// The generate-content request: body, URL and header fields.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http_client.h"

namespace model {

// The JSON body for one user turn of one text part; refused when the text
// is not valid UTF-8.
std::expected<std::string, platform::Error> encodeRequestBody(std::string_view fullModelName, std::string_view text);

// The request URL, "key" parameter included.
std::string generateContentUrl(std::string_view endpoint, std::string_view fullModelName, std::string_view apiKey);

platform::HeaderFields generateContentHeaders(std::string_view fullModelName);

}  // namespace model
