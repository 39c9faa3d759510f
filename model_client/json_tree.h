// JsonNode: a JSON text read into a tree that keeps every member of an
// object in the order of the text, repeated keys included, so that each
// reader of an error reply decides for itself what a repeated key means.
//
// readJsonTree() takes exactly one well-formed JSON value (strings in valid
// UTF-8, numbers within double range, nesting at most kMaxJsonDepth deep)
// and nothing after it but white space. A number keeps its literal.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace model {

inline constexpr std::size_t kMaxJsonDepth = 1000;

struct JsonNode {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

  JsonNode() = default;
  explicit JsonNode(Kind k) : kind(k) {}

  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;                                       // a string's value, or a number's literal
  std::vector<JsonNode> elements;                         // of an array
  std::vector<std::pair<std::string, JsonNode>> members;  // of an object, in order

  bool is(Kind k) const { return kind == k; }
};

std::optional<JsonNode> readJsonTree(std::string_view text);

// True for a number literal written without fraction and exponent.
bool isIntegerLiteral(std::string_view literal);

// The tree as a JSON value; of a repeated key the last member counts.
nlohmann::json toJsonValue(const JsonNode& node);

}  // namespace model
