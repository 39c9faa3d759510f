#include "model_client/service_error.h"

#include <limits>
#include <optional>
#include <string_view>

#include "model_client/json_number.h"
#include "model_client/json_tree.h"
#include "platform/utf8.h"

namespace model {
namespace {

using Kind = JsonNode::Kind;

// The error object as the lenient reading takes it.
struct ErrorObject {
  std::optional<std::int64_t> code;
  std::string message;
  nlohmann::json details = nlohmann::json::array();
  std::vector<ErrorItem> errorItems;
};

// The simple case folding of one character, for the letters that key names
// use: ASCII capitals, and the two characters beyond ASCII that fold to an
// ASCII letter (U+017F LONG S and U+212A KELVIN SIGN).
char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == U'\u017F') return U's';
  if (c == U'\u212A') return U'k';
  return c;
}

// True when `key` equals `name` (lower-case ASCII) without regard to case.
bool keyMatches(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (const char expected : name) {
    if (i == key.size()) return false;
    const platform::Utf8Char c = platform::decodeUtf8(key.substr(i));
    if (c.length == 0 || foldCase(c.codePoint) != static_cast<char32_t>(expected)) return false;
    i += c.length;
  }
  return i == key.size();
}

bool readString(const JsonNode& node, std::string& out) {
  if (!node.is(Kind::kString)) return false;
  out = node.text;
  return true;
}

bool readCode(const JsonNode& node, std::optional<std::int64_t>& out) {
  if (!node.is(Kind::kNumber) || !isIntegerLiteral(node.text)) return false;
  const auto value = wholeNumberValue(node.text);
  if (!value || *value < std::numeric_limits<std::int64_t>::min() ||
      *value > std::numeric_limits<std::int64_t>::max()) {
    return false;
  }
  out = static_cast<std::int64_t>(*value);
  return true;
}

bool readErrorItem(const JsonNode& node, ErrorItem& out) {
  if (node.is(Kind::kNull)) return true;
  if (!node.is(Kind::kObject)) return false;
  for (const auto& [key, value] : node.members) {
    if (value.is(Kind::kNull)) continue;
    if (keyMatches(key, "reason") && !readString(value, out.reason)) return false;
    if (keyMatches(key, "message") && !readString(value, out.message)) return false;
  }
  return true;
}

bool readErrorItems(const JsonNode& node, std::vector<ErrorItem>& out) {
  if (!node.is(Kind::kArray)) return false;
  out.clear();
  for (const JsonNode& element : node.elements) {
    if (!readErrorItem(element, out.emplace_back())) return false;
  }
  return true;
}

// The header fields that an error object may carry are replaced by the
// reply's own; they only have to be of their form.
bool isHeaderObject(const JsonNode& node) {
  if (!node.is(Kind::kObject)) return false;
  for (const auto& [name, values] : node.members) {
    if (values.is(Kind::kNull)) continue;
    if (!values.is(Kind::kArray)) return false;
    for (const JsonNode& v : values.elements) {
      if (!v.is(Kind::kNull) && !v.is(Kind::kString)) return false;
    }
  }
  return true;
}

bool readErrorObject(const JsonNode& node, ErrorObject& out) {
  if (!node.is(Kind::kObject)) return false;
  std::string ignored;
  for (const auto& [key, value] : node.members) {
    if (value.is(Kind::kNull)) continue;
    bool ok = true;
    if (keyMatches(key, "code")) {
      ok = readCode(value, out.code);
    } else if (keyMatches(key, "message")) {
      ok = readString(value, out.message);
    } else if (keyMatches(key, "details")) {
      ok = value.is(Kind::kArray);
      if (ok) out.details = toJsonValue(value);
    } else if (keyMatches(key, "errors")) {
      ok = readErrorItems(value, out.errorItems);
    } else if (keyMatches(key, "body")) {
      ok = readString(value, ignored);
    } else if (keyMatches(key, "header")) {
      ok = isHeaderObject(value);
    }
    if (!ok) return false;
  }
  return true;
}

// One error-reply object (or null): false when it is not of its form.
bool readErrorReply(const JsonNode& node, std::optional<ErrorObject>& out) {
  if (node.is(Kind::kNull)) return true;
  if (!node.is(Kind::kObject)) return false;
  for (const auto& [key, value] : node.members) {
    if (value.is(Kind::kNull) || !keyMatches(key, "error")) continue;
    ErrorObject object;
    if (!readErrorObject(value, object)) return false;
    out = std::move(object);
  }
  return true;
}

// The array form: every element an error reply or null; the first counts.
bool readErrorReplyArray(const JsonNode& node, std::optional<ErrorObject>& out) {
  if (!node.is(Kind::kArray)) return false;
  for (std::size_t i = 0; i < node.elements.size(); ++i) {
    std::optional<ErrorObject> object;
    if (!readErrorReply(node.elements[i], object)) return false;
    if (i == 0) out = std::move(object);
  }
  return true;
}

std::optional<ErrorObject> readErrorObjectOf(std::string_view body) {
  const std::optional<JsonNode> tree = readJsonTree(body);
  if (!tree) return std::nullopt;
  std::optional<ErrorObject> object;
  const bool arrayForm = !body.empty() && body.front() == '[';
  const bool ok = arrayForm ? readErrorReplyArray(*tree, object) : readErrorReply(*tree, object);
  if (!ok) return std::nullopt;
  return object;
}

}  // namespace

ServiceError readServiceError(const platform::HttpReply& reply) {
  ServiceError error;
  error.code = reply.status;
  error.body = reply.body;
  error.header = reply.headers;
  if (reply.bodyError) return error;
  std::optional<ErrorObject> object = readErrorObjectOf(reply.body);
  if (!object) return error;
  if (object->code && *object->code != 0) error.code = *object->code;
  error.message = std::move(object->message);
  error.details = std::move(object->details);
  error.errorItems = std::move(object->errorItems);
  return error;
}

}  // namespace model
