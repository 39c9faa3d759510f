// The lenient reading of an error reply and the two texts of the service
// error. The first input byte picks the HTTP status, the rest is the body.
//
// Any body gives a service error, never a crash: it keeps the body and the
// header fields as they came, its code is never 0, and a body that is not
// JSON, or a body read as an array without "[" as its very first byte,
// leaves the status as the code and nothing else. Where no object repeats a
// key (letter case ignored), the reading is checked against one made here on
// nlohmann/json's own tree. Both texts begin with the prefix and "Error" and
// the code; the service-error text has no white space at either end and is
// valid UTF-8.
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "model_client/service_error.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/json_audit.h"

namespace {

using fuzz_support::check;
using nlohmann::json;

constexpr int kStatuses[] = {400, 401, 403, 404, 429, 500, 502, 503, 504};

// What the reading should give.
struct Expected {
  std::int64_t code = 0;
  std::string message;
  json details = json::array();
  std::size_t errorItems = 0;
};

// The value of `object` under the key that folds to `name`, null if none;
// the caller has made sure that no two keys fold alike.
const json* member(const json& object, std::string_view name) {
  for (const auto& [key, value] : object.items()) {
    if (fuzz_support::asciiLower(key) == name && !value.is_null()) return &value;
  }
  return nullptr;
}

bool isCode(const json& v) {
  return v.is_number_integer() &&
         !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max());
}

bool isErrorItem(const json& v) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (const char* name : {"reason", "message"}) {
    if (const json* x = member(v, name); x && !x->is_string()) return false;
  }
  return true;
}

bool isHeader(const json& v) {
  if (!v.is_object()) return false;
  for (const auto& [name, values] : v.items()) {
    if (values.is_null()) continue;
    if (!values.is_array()) return false;
    for (const json& s : values) {
      if (!s.is_null() && !s.is_string()) return false;
    }
  }
  return true;
}

// One error reply: false when it is not of its form; `out` gets the error
// object's fields when it has one.
bool readReply(const json& reply, std::optional<Expected>& out) {
  if (reply.is_null()) return true;
  if (!reply.is_object()) return false;
  const json* error = member(reply, "error");
  if (error == nullptr) return true;
  if (!error->is_object()) return false;
  Expected e;
  if (const json* code = member(*error, "code")) {
    if (!isCode(*code)) return false;
    e.code = code->get<std::int64_t>();
  }
  if (const json* message = member(*error, "message")) {
    if (!message->is_string()) return false;
    e.message = message->get<std::string>();
  }
  if (const json* details = member(*error, "details")) {
    if (!details->is_array()) return false;
    e.details = *details;
  }
  if (const json* items = member(*error, "errors")) {
    if (!items->is_array() || !std::all_of(items->begin(), items->end(), isErrorItem)) return false;
    e.errorItems = items->size();
  }
  if (const json* body = member(*error, "body"); body && !body->is_string()) return false;
  if (const json* header = member(*error, "header"); header && !isHeader(*header)) return false;
  out = std::move(e);
  return true;
}

Expected expectedReading(const json& value, bool arrayForm, int status) {
  std::optional<Expected> object;
  bool ok = true;
  if (arrayForm) {
    ok = value.is_array();
    for (std::size_t i = 0; ok && i < value.size(); ++i) {
      std::optional<Expected> element;
      ok = readReply(value[i], element);
      if (i == 0) object = std::move(element);
    }
  } else {
    ok = readReply(value, object);
  }
  Expected fallback;
  fallback.code = status;
  if (!ok || !object) return fallback;
  if (object->code == 0) object->code = status;
  return *object;
}

bool isUnicodeSpaceAt(std::string_view text, bool atEnd) {
  static const std::string_view kSpaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0",
                                             "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                             "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                             "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view space : kSpaces) {
    if (atEnd ? text.ends_with(space) : text.starts_with(space)) return true;
  }
  return false;
}

void checkTexts(const model::ServiceError& error) {
  const std::string head = std::string(model::kServiceErrorPrefix) + "Error " + std::to_string(error.code) + ":";
  const std::string text = model::serviceErrorText(error);
  check(text.starts_with(head), "the service-error text begins with the prefix, Error and the code");
  check(!isUnicodeSpaceAt(text, true), "the service-error text has no white space at its end");
  check(fuzz_support::isWellFormed(text), "the service-error text is valid UTF-8");

  const std::string raw = model::rawServiceErrorText(error);
  if (error.message.empty() && error.errorItems.empty()) {
    check(raw == std::string(model::kServiceErrorPrefix) + "got HTTP response code " + std::to_string(error.code) +
                     " with body: " + error.body,
          "without message and items, the raw text shows the code and the whole body");
  } else {
    check(raw.starts_with(head), "the raw text begins with the prefix, Error and the code");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::HttpReply reply;
  reply.status = kStatuses[data[0] % std::size(kStatuses)];
  reply.body = std::string(fuzz_support::asText(data + 1, size - 1));
  reply.headers = {{"Content-Type", "application/json"}};
  const model::ServiceError error = model::readServiceError(reply);

  const bool headerKept = error.header.size() == 1 && error.header[0].name == "Content-Type" &&
                          error.header[0].value == "application/json";
  check(error.body == reply.body && headerKept, "the body and the header fields are kept");
  check(error.code != 0, "the code is never 0");
  checkTexts(error);

  const std::string_view body = reply.body;
  const bool arrayForm = body.starts_with('[');
  const fuzz_support::KeyAudit audit = fuzz_support::auditKeys(body);
  std::optional<json> value;
  if (audit.wellFormed && !body.starts_with("\xEF\xBB\xBF")) {
    value = json::parse(body, nullptr, false);
    if (value->is_discarded()) value.reset();
  }
  const bool fellBack = error.code == reply.status && error.message.empty() && error.details.empty() &&
                        error.errorItems.empty();
  if (!value) {
    check(fellBack, "a body that is not one JSON value leaves the status as the code and nothing else");
    return 0;
  }
  if (!arrayForm && value->is_array()) {
    check(fellBack, "an array is read only when \"[\" is the very first byte");
  }
  if (audit.repeatedFoldedKey || audit.foldingBeyondAscii || audit.depth > model::kMaxErrorReplyDepth) return 0;

  const Expected expected = expectedReading(*value, arrayForm, reply.status);
  check(error.code == expected.code, "the code is the error object's, or the status");
  check(error.message == expected.message, "the message is the error object's");
  const json details = error.details.empty() ? json::array() : json::parse(error.details);
  check(details == expected.details, "the details are the error object's, values as sent");
  check(error.errorItems.size() == expected.errorItems, "every entry of \"errors\" is an error item");
  return 0;
}
