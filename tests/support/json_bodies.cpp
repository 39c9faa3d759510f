/*
 * Uses nlohmann/json to build reply bodies and to pull single texts out of request bodies; the
 * readers throw when the JSON is malformed or a key is missing.
 */
#include "tests/support/json_bodies.h"

#include <nlohmann/json.hpp>

namespace testing_support {

std::string changedFileListBody(const std::vector<std::string>& names) {
  // Made an array explicitly, so that no names give "[]" and not "null".
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& name : names) list.push_back({{"filename", name}, {"status", "modified"}});
  return list.dump();
}

std::string textAnswerBody(const std::string& text) {
  const nlohmann::json answer = {
      {"candidates", {{{"content", {{"parts", {{{"text", text}}}}, {"role", "model"}}}, {"finishReason", 1}}}}};
  return answer.dump();
}

std::string promptTextOf(const std::string& requestBody) {
  return nlohmann::json::parse(requestBody).at("contents").at(0).at("parts").at(0).at("text").get<std::string>();
}

std::string commentTextOf(const std::string& requestBody) {
  return nlohmann::json::parse(requestBody).at("body").get<std::string>();
}

std::string jsonStringText(std::string_view text, bool ascii) {
  // The indent of -1 keeps the output on one line; text that is not valid UTF-8 makes dump()
  // throw.
  return nlohmann::json(std::string(text)).dump(-1, ' ', ascii);
}

}  // namespace testing_support
