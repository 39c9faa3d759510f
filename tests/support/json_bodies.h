// JSON bodies that the stand-ins send, and the texts inside the request
// bodies they receive, written and read with nlohmann/json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The JSON file list for these names, in order, each with status "modified".
std::string changedFileListBody(const std::vector<std::string>& names);

// A model answer with one candidate whose one part holds `text`.
std::string textAnswerBody(const std::string& text);

// The prompt text inside a model request body.
std::string promptTextOf(const std::string& requestBody);

// The comment text inside a comment request body.
std::string commentTextOf(const std::string& requestBody);

// `text` written as one JSON string, quotes included; with `ascii`, every
// character beyond ASCII as \u escapes.
std::string jsonStringText(std::string_view text, bool ascii = false);

}  // namespace testing_support
