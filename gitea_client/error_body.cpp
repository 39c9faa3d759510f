/*
 * Picks the top-level "message" out of an error reply during parsing, without building a document.
 * The reader counts open containers in depth_ and starts capturing when the key appears at depth
 * 1. It then takes a scalar at once, or rebuilds an array or object as text until the closing
 * bracket brings the depth back to 1.
 */
#include "gitea_client/error_body.h"

#include <vector>

#include "gitea_client/json_reader.h"

namespace gitea {
namespace {

// The replace handler matters: with the default one, dump throws on invalid UTF-8.
std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Finds the top-level "message" and writes its value as plain text. Values
// inside it are written as compact JSON, without recursion, so that nesting
// depth costs no stack.
class ErrorBodyReader final : public JsonHandler {
 public:
  ErrorBody result;

  bool null() override { return scalar("null", "<nil>"); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false", v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& raw) override { return scalar(raw); }
  bool string(string_t& v) override { return scalar(jsonString(v), v); }

  bool start_object(std::size_t) override { return open('{', ErrorBody::kObject); }
  bool start_array(std::size_t) override { return open('[', ErrorBody::kOther); }
  bool end_object() override { return close('}'); }
  bool end_array() override { return close(']'); }

  bool key(string_t& k) override {
    if (depth_ == 1) {
      capturing_ = k == "message";
      return true;
    }
    if (inMessage()) {
      separate();
      message_ += jsonString(k) + ":";
      afterKey_ = true;
    }
    return true;
  }

 private:
  bool inMessage() const { return capturing_ && depth_ > 1; }

  void separate() {
    // A comma is due only if the open container already has an entry and no key was just written.
    // For {"a":[1,2]} the key "a" and the 1 get none, the array follows its key without one, and
    // the 2 gets one.
    if (!afterKey_ && needComma_.back()) message_ += ',';
    afterKey_ = false;
    needComma_.back() = true;
  }

  bool scalar(const std::string& asJson) { return scalar(asJson, asJson); }
  bool scalar(const std::string& asJson, const std::string& plain) {
    if (depth_ == 0) {
      // Strings arrive here in their quoted form, so the JSON string "null" is not mistaken for
      // null.
      result.kind = asJson == "null" ? ErrorBody::kNull : ErrorBody::kOther;
    } else if (depth_ == 1 && capturing_) {
      result.message = plain;
      capturing_ = false;
    } else if (inMessage()) {
      separate();
      message_ += asJson;
    }
    return true;
  }

  bool open(char bracket, ErrorBody::Kind topKind) {
    if (depth_ == 0) result.kind = topKind;
    if (depth_ == 1 && capturing_) {
      message_.clear();
      needComma_.assign(1, false);
    } else if (inMessage()) {
      separate();
    }
    if (capturing_ && depth_ >= 1) {
      message_ += bracket;
      needComma_.push_back(false);
    }
    ++depth_;
    return true;
  }

  bool close(char bracket) {
    --depth_;
    // With the depth already lowered, 1 means the message's own closing bracket, which inMessage()
    // no longer covers.
    if (inMessage() || (capturing_ && depth_ == 1)) {
      message_ += bracket;
      needComma_.pop_back();
      if (depth_ == 1) {
        result.message = message_;
        capturing_ = false;
      }
    }
    return true;
  }

  int depth_ = 0;
  bool capturing_ = false;  // the value of "message" is being read
  std::string message_;     // its compact JSON form, while it is an array or object
  std::vector<bool> needComma_;
  bool afterKey_ = false;
};

}  // namespace

ErrorBody readErrorBody(std::string_view body) {
  ErrorBodyReader reader;
  // A message found before the parse failed is dropped with the reader.
  if (!readJson(body, reader)) return ErrorBody{};
  if (reader.result.kind != ErrorBody::kObject) reader.result.message.reset();
  return reader.result;
}

}  // namespace gitea
