// The strict JSON layer on any text, against nlohmann/json's own parser.
//
// A reading whose top value may be anything takes the text exactly when it
// is one JSON value without a byte-order mark before it and nests no deeper
// than the bound, and then the value it is given reads back to the text's
// own value; what it is given is valid UTF-8. Read with bad UTF-8 replaced,
// a text reads as its repaired form does. Read once for two readings, each
// reading ends as it does when the text is read for it alone.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/json_audit.h"

namespace {

namespace json = platform::json;
using fuzz_support::check;

constexpr std::size_t kDepthBound = 64;

constexpr json::Field kAnyTop{.name = "top", .form = json::Form::kAny};

// A table that takes some keys of an object, folded, and skips the others.
constexpr json::Field kItemFields[] = {
    {.name = "n", .form = json::Form::kWhole, .range = json::Range::kInt64},
    {.name = "s"},
};
constexpr json::Message kItem{"Item", kItemFields};
constexpr json::Field kObjectFields[] = {
    {.name = "items", .form = json::Form::kObject, .list = true, .message = &kItem},
    {.name = "map", .form = json::Form::kMap, .values = &kItemFields[1]},
    {.name = "any", .form = json::Form::kAny},
    {.name = "flag", .form = json::Form::kBoolean},
};
constexpr json::Message kObject{"Object", kObjectFields};
constexpr json::Field kObjectTop{.name = "top", .form = json::Form::kObject, .message = &kObject};

// Writes down what reaches it and how it ended.
class Recorder final : public json::Reading {
 public:
  Recorder(const json::Field& top, json::KeyRules keys) : Reading(top, keys) {}

  std::string log;
  std::optional<std::string> topValue;  // the text's own value, as it came
  json::Kind topKind = json::Kind::kNull;

  bool value(const json::Place& p, const json::Value& v) override {
    check(fuzz_support::isWellFormed(v.text), "every text a reading is given is valid UTF-8");
    if (p.owner == nullptr && !p.element && p.key.empty()) {
      topValue = std::string(v.text);
      topKind = v.kind;
    }
    log += std::string(p.field->name) + "=" + std::string(v.text) + ";";
    return true;
  }
  void enter(const json::Place& p) override { log += std::string(p.field->name) + "{"; }
  void leave(const json::Place&) override { log += "}"; }

  std::string outcome() const {
    if (!fault()) return log + "ok";
    return log + "fault " + std::to_string(static_cast<int>(fault()->cause)) + " " + fault()->text;
  }
};

std::string readAlone(std::string_view text, const json::Field& top, const json::TextRules& rules,
                      json::KeyRules keys = {}) {
  Recorder r(top, keys);
  json::read(text, rules, r);
  return r.outcome();
}

// The text's own value as nlohmann/json reads it, given as `kind` and `text`.
nlohmann::json valueOf(json::Kind kind, const std::string& text) {
  switch (kind) {
    case json::Kind::kString: return text;
    case json::Kind::kNull: return nullptr;
    default: return nlohmann::json::parse(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_support::asText(data, size);
  const json::TextRules rules{.maxDepth = kDepthBound};

  Recorder any(kAnyTop, {});
  json::read(text, rules, any);
  const fuzz_support::KeyAudit audit = fuzz_support::auditKeys(text);
  const bool oneValue = audit.wellFormed && !text.starts_with("\xEF\xBB\xBF");
  check(!any.fault() == (oneValue && audit.depth <= kDepthBound),
        "a text is taken exactly when it is one JSON value within the depth bound");
  if (!any.fault()) {
    check(any.topValue.has_value(), "the text's value reaches the reading");
    if (any.topKind != json::Kind::kBoolean) {
      check(valueOf(any.topKind, *any.topValue) == nlohmann::json::parse(text),
            "the value given reads back to the text's own value");
    }
  } else if (oneValue) {
    check(any.fault()->cause == json::Fault::Cause::kTooDeep, "a well-formed text fails only by its depth");
  }

  const std::string repaired = fuzz_support::withReplacements(text);
  check(readAlone(text, kAnyTop, {.maxDepth = kDepthBound, .replaceBadUtf8 = true}) ==
            readAlone(repaired, kAnyTop, rules),
        "with bad UTF-8 replaced, a text reads as its repaired form");

  const json::KeyRules strict{.refuseRepeated = true, .refuseUnknown = true};
  Recorder lenient(kObjectTop, {.foldCase = true});
  Recorder refusing(kObjectTop, strict);
  json::Reading* const both[] = {&lenient, &refusing};
  json::read(text, rules, both);
  check(lenient.outcome() == readAlone(text, kObjectTop, rules, {.foldCase = true}) &&
            refusing.outcome() == readAlone(text, kObjectTop, rules, strict),
        "each of two readings of one text ends as it does alone");
  return 0;
}
