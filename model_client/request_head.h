// The URL and header fields of a generate-content request.
//
// The URL is the endpoint, the path "/v1beta/" NAME ":generateContent" in
// path escaping, and the query: the parameters "$alt" (a JSON reply with
// enumerations as integers) and "key" (the API key), sorted by name, both
// in query escaping. The API key appears nowhere else.
#pragma once

#include <string>
#include <string_view>

#include "platform/header_fields.h"

namespace model {

// The value of "x-goog-api-client": six name/version tokens for the
// runtime, the model client (two tokens), the service client, the call
// layer and the REST transport.
std::string clientIdentification();

// Letters, digits and "$&+,-./:;=@_~" stay; every other byte becomes %XX.
std::string pathEscape(std::string_view text);

// Letters, digits and "-._~" stay; a blank becomes "+"; every other byte
// becomes %XX.
std::string queryEscape(std::string_view text);

// The request URL, "key" parameter included.
std::string generateContentUrl(std::string_view endpoint, std::string_view fullModelName, std::string_view apiKey);

// "x-goog-api-client", "x-goog-request-params" and "Content-Type".
platform::HeaderFields generateContentHeaders(std::string_view identification, std::string_view fullModelName);

}  // namespace model
