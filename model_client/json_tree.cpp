/*
 * Parses JSON text through the SAX interface of nlohmann::json into a JsonNode tree, and turns
 * such a tree into an ordinary nlohmann::json value. The parser reports each value, key and
 * bracket as an event, and the value and opening events go through add(), which hangs the node on
 * the innermost open container or makes it the root. A key arrives before its value, so its name
 * waits in key_ until add() takes it. An event that returns false stops the parse, and
 * readJsonTree() then gives nothing.
 */
#include "model_client/json_tree.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace model {
namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

// Builds the tree from the parser's events. Every open container is a node
// of its parent that gets no sibling while it is open, so the pointers on
// the stack stay valid.
class TreeBuilder final : public Sax {
 public:
  JsonNode& root() { return root_; }

  bool null() override { return put(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node(JsonNode::Kind::kBoolean);
    node.boolean = value;
    return put(std::move(node));
  }
  bool number_integer(number_integer_t value) override { return putNumber(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return putNumber(std::to_string(value)); }
  // Integers too large for 64 bits arrive here too, as the parser falls back to floating point for
  // them. Taking the literal instead of the value keeps all their digits.
  bool number_float(number_float_t /*value*/, const string_t& literal) override { return putNumber(literal); }
  bool string(string_t& value) override {
    JsonNode node(JsonNode::Kind::kString);
    node.text = std::move(value);
    return put(std::move(node));
  }
  bool binary(binary_t& /*value*/) override { return false; }
  bool start_object(std::size_t /*elements*/) override { return open(JsonNode::Kind::kObject); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*elements*/) override { return open(JsonNode::Kind::kArray); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  // Returns the node at its final place in the tree, not the argument, because open() keeps that
  // address on the stack.
  JsonNode& add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return root_;
    }
    JsonNode& parent = *open_.back();
    if (parent.is(JsonNode::Kind::kArray)) return parent.elements.emplace_back(std::move(node));
    return parent.members.emplace_back(std::move(key_), std::move(node)).second;
  }
  bool put(JsonNode node) {
    add(std::move(node));
    return true;
  }
  bool putNumber(std::string literal) {
    JsonNode node(JsonNode::Kind::kNumber);
    node.text = std::move(literal);
    return put(std::move(node));
  }
  bool open(JsonNode::Kind kind) {
    // With 1000 containers open, one more is refused and the parse ends. This also bounds the
    // recursion of toJsonValue() over a tree read here.
    if (open_.size() == kMaxJsonDepth) return false;
    // add() has to run before the push, while open_.back() is still the parent of the new
    // container.
    open_.push_back(&add(JsonNode(kind)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  JsonNode root_;
  std::vector<JsonNode*> open_;
  std::string key_;
};

// Keeps integers exact where 64 bits can hold them: signed for a leading minus, unsigned
// otherwise. The rest becomes a double, so "18446744073709551616", one past the unsigned maximum,
// falls through to strtod().
nlohmann::json numberValue(const std::string& literal) {
  if (isIntegerLiteral(literal)) {
    // The conversions set errno on overflow but do not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    if (literal.front() == '-') {
      const long long v = std::strtoll(literal.c_str(), nullptr, 10);
      if (errno == 0) return static_cast<std::int64_t>(v);
    } else {
      const unsigned long long v = std::strtoull(literal.c_str(), nullptr, 10);
      if (errno == 0) return static_cast<std::uint64_t>(v);
    }
  }
  return std::strtod(literal.c_str(), nullptr);
}

}  // namespace

std::optional<JsonNode> readJsonTree(std::string_view text) {
  // The parser would skip a byte order mark; a JSON text holds none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  TreeBuilder builder;
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // root() gives a reference to a member, so without the move the whole tree would be copied.
  return std::move(builder.root());
}

bool isIntegerLiteral(std::string_view literal) { return literal.find_first_of(".eE") == std::string_view::npos; }

nlohmann::json toJsonValue(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::kNull: return nullptr;
    case JsonNode::Kind::kBoolean: return node.boolean;
    case JsonNode::Kind::kNumber: return numberValue(node.text);
    case JsonNode::Kind::kString: return node.text;
    case JsonNode::Kind::kArray: {
      // A default-constructed value is null, so starting from array() is what keeps an empty array
      // an array; object() below does the same for objects.
      nlohmann::json array = nlohmann::json::array();
      for (const JsonNode& element : node.elements) array.push_back(toJsonValue(element));
      return array;
    }
    case JsonNode::Kind::kObject: {
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [name, value] : node.members) object[name] = toJsonValue(value);
      return object;
    }
  }
  return nullptr;
}

}  // namespace model
