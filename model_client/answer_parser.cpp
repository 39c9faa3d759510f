#include "model_client/answer_parser.h"

#include <nlohmann/json.hpp>

#include "model_client/answer_schema.h"
#include "model_client/value_forms.h"

namespace model {
namespace {

namespace schema = answer_schema;
using nlohmann::json;

constexpr std::string_view kErrorPrefix = "reading the model answer: ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class ValueKind { kNull, kBoolean, kNumber, kString, kObject, kArray };

std::string_view kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNull: return "null";
    case ValueKind::kBoolean: return "a boolean";
    case ValueKind::kNumber: return "a number";
    case ValueKind::kString: return "a string";
    case ValueKind::kObject: return "an object";
    case ValueKind::kArray: return "an array";
  }
  return "a value";
}

// "a Part", "an AttributionSourceId".
std::string withArticle(std::string_view name) {
  const bool vowel = !name.empty() && std::string_view("AEIOU").find(name.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(name);
}

// Where the next value of the body goes.
struct Slot {
  enum Kind { kRoot, kSkipped, kField } kind = kRoot;
  const schema::Field* field = nullptr;
  const schema::Message* owner = nullptr;  // the message that names the field
  bool element = false;                    // one element of the field's list
  bool kept = false;                       // the value goes into the answer

  // The form the value must have.
  std::string formName() const {
    if (field->list && !element) return "a list";
    switch (field->form) {
      case schema::Form::kString: return "a string";
      case schema::Form::kInteger: return "an integer";
      case schema::Form::kEnumeration: return "an enumeration";
      case schema::Form::kBoolean: return "a boolean";
      case schema::Form::kBytes: return "base64 bytes";
      case schema::Form::kMessage: return withArticle(schema::message(field->message).name) + " object";
      case schema::Form::kFreeForm: return "an object";
    }
    return "a value";
  }

  std::string place() const {
    std::string key = "key \"" + std::string(field->jsonName) + "\" of " + std::string(owner->name);
    return element ? "an element of " + key : key;
  }
};

// One object or array of the schema that is being read.
struct Frame {
  const schema::Message* message = nullptr;  // for a list: the message that holds it
  const schema::Field* list = nullptr;       // set when the frame is a list
  bool kept = false;
  std::uint32_t seen = 0;                        // the message's keys met so far, by index
  const schema::Field* pending = nullptr;        // the key whose value comes next; null: skip it
  const schema::Field* exclusiveHeld = nullptr;  // the exclusive key that holds a value
  bool keptPart = false;  // a part of a candidate's content; its exclusive keys are its data keys
};

// Reads the body event by event, with its own stack of frames, so that
// deep nesting costs heap and not the call stack.
class AnswerHandler final : public nlohmann::json_sax<json> {
 public:
  bool null() override {
    if (skipping()) return true;
    const Slot slot = nextSlot();
    if (slot.kind == Slot::kRoot) return notAnObject();
    if (slot.kind == Slot::kSkipped) return true;
    if (slot.element) return fail(slot.place() + " is null");
    return true;  // null counts as absent
  }

  bool boolean(bool) override {
    return scalar(ValueKind::kBoolean, [](const Slot& slot) { return slot.field->form == schema::Form::kBoolean; });
  }

  bool number_integer(number_integer_t value) override { return number(fitInt32(value)); }

  bool number_unsigned(number_unsigned_t value) override {
    return number(value <= INT32_MAX ? std::optional<std::int32_t>(static_cast<std::int32_t>(value)) : std::nullopt);
  }

  bool number_float(number_float_t, const string_t& text) override { return number(int32FromNumberText(text)); }

  bool string(string_t& text) override {
    if (skipping()) return true;
    const Slot slot = nextSlot();
    if (slot.kind != Slot::kField) return slot.kind == Slot::kSkipped || notAnObject();
    if (!acceptPresent(slot, ValueKind::kString)) return false;
    switch (slot.field->form) {
      case schema::Form::kString:
        if (slot.kept && slot.field->target == schema::Target::kText) currentPart().text = std::move(text);
        return true;
      case schema::Form::kInteger:
        if (!int32FromNumberText(text)) return fail(slot.place() + " holds a string that is not a 32-bit integer");
        return true;
      case schema::Form::kEnumeration:
        // A string that names no value counts as the value 0.
        if (slot.kept) setEnumeration(*slot.field, schema::enumerationValue(slot.field->enumeration, text).value_or(0));
        return true;
      case schema::Form::kBytes:
        if (!isBase64(text)) return fail(slot.place() + " holds a string that is not base64");
        return true;
      default:
        return wrongForm(slot, ValueKind::kString);
    }
  }

  bool binary(binary_t&) override { return fail("a binary value"); }

  bool start_object(std::size_t) override {
    if (!enterLevel()) return false;
    if (skipping()) {
      ++skipDepth_;
      return true;
    }
    const Slot slot = nextSlot();
    if (slot.kind == Slot::kRoot) {
      frames_.push_back({.message = &schema::message(schema::MessageId::kGenerateContentResponse), .kept = true});
      return true;
    }
    if (slot.kind == Slot::kSkipped) return startSkipping();
    if (!acceptPresent(slot, ValueKind::kObject)) return false;
    if (slot.field->form == schema::Form::kFreeForm) return startSkipping();
    if (slot.field->form != schema::Form::kMessage) return wrongForm(slot, ValueKind::kObject);
    if (slot.kept) enter(slot.field->target);
    frames_.push_back({.message = &schema::message(slot.field->message),
                       .kept = slot.kept,
                       .keptPart = slot.kept && slot.field->target == schema::Target::kParts});
    return true;
  }

  bool key(string_t& name) override {
    if (skipping()) return true;
    Frame& frame = frames_.back();
    const schema::Field* field = schema::findField(*frame.message, name);
    frame.pending = field;
    if (field == nullptr) return true;
    const std::uint32_t bit = 1u << (field - frame.message->fields.data());
    if (frame.seen & bit) {
      return fail("key \"" + std::string(field->jsonName) + "\" repeated in " + std::string(frame.message->name));
    }
    frame.seen |= bit;
    return true;
  }

  bool end_object() override {
    if (!skipping() && frames_.back().keptPart) finishPart(frames_.back().exclusiveHeld);
    return leaveLevel();
  }

  bool start_array(std::size_t) override {
    if (!enterLevel()) return false;
    if (skipping()) {
      ++skipDepth_;
      return true;
    }
    const Slot slot = nextSlot();
    if (slot.kind == Slot::kRoot) return notAnObject();
    if (slot.kind == Slot::kSkipped) return startSkipping();
    if (!slot.field->list || slot.element) return wrongForm(slot, ValueKind::kArray);
    frames_.push_back({.message = slot.owner, .list = slot.field, .kept = slot.kept});
    return true;
  }

  bool end_array() override { return leaveLevel(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.id == 406 ? std::string("a number beyond the range of a double") : jsonErrorText(e.what()));
  }

  ReadAnswer& answer() { return answer_; }
  const std::optional<platform::Error>& fault() const { return fault_; }

 private:
  static std::optional<std::int32_t> fitInt32(std::int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  // The library's own words: its prefix dropped and the echo of the input
  // ("last read: ...") left out, since the body is outside text.
  static std::string jsonErrorText(std::string_view what) {
    if (const auto bracket = what.find("] "); what.starts_with("[") && bracket != std::string_view::npos) {
      what.remove_prefix(bracket + 2);
    }
    return std::string(what.substr(0, what.find("; last read")));
  }

  bool skipping() const { return skipDepth_ > 0; }

  // An object or array begins whose content is passed over.
  bool startSkipping() {
    skipDepth_ = 1;
    return true;
  }

  Slot nextSlot() {
    if (frames_.empty()) return {.kind = Slot::kRoot};
    Frame& top = frames_.back();
    if (top.list != nullptr) {
      return {.kind = Slot::kField, .field = top.list, .owner = top.message, .element = true, .kept = top.kept};
    }
    const schema::Field* field = std::exchange(top.pending, nullptr);
    if (field == nullptr) return {.kind = Slot::kSkipped};
    return {.kind = Slot::kField,
            .field = field,
            .owner = top.message,
            .kept = top.kept && field->target != schema::Target::kDropped};
  }

  // A value other than null for `slot`: a list must come as an array, and
  // an exclusive key may be the only one of its message that holds a value.
  bool acceptPresent(const Slot& slot, ValueKind kind) {
    if (slot.field->list && !slot.element) return wrongForm(slot, kind);
    if (!slot.field->exclusive) return true;
    Frame& frame = frames_.back();
    if (frame.exclusiveHeld != nullptr) {
      return fail(withArticle(frame.message->name) + " holds both \"" +
                  std::string(frame.exclusiveHeld->jsonName) + "\" and \"" + std::string(slot.field->jsonName) +
                  "\"");
    }
    frame.exclusiveHeld = slot.field;
    return true;
  }

  template <typename FormTest>
  bool scalar(ValueKind kind, FormTest hasForm) {
    if (skipping()) return true;
    const Slot slot = nextSlot();
    if (slot.kind != Slot::kField) return slot.kind == Slot::kSkipped || notAnObject();
    if (!acceptPresent(slot, kind)) return false;
    return hasForm(slot) || wrongForm(slot, kind);
  }

  bool number(std::optional<std::int32_t> value) {
    if (skipping()) return true;
    const Slot slot = nextSlot();
    if (slot.kind != Slot::kField) return slot.kind == Slot::kSkipped || notAnObject();
    if (!acceptPresent(slot, ValueKind::kNumber)) return false;
    const schema::Form form = slot.field->form;
    if (form != schema::Form::kInteger && form != schema::Form::kEnumeration) {
      return wrongForm(slot, ValueKind::kNumber);
    }
    if (!value) return fail(slot.place() + " holds a number that is not a 32-bit integer");
    if (slot.kept && form == schema::Form::kEnumeration) setEnumeration(*slot.field, *value);
    return true;
  }

  bool enterLevel() {
    if (++depth_ > kMaxAnswerDepth) return fail("nesting deeper than " + std::to_string(kMaxAnswerDepth) + " levels");
    return true;
  }

  bool leaveLevel() {
    --depth_;
    if (skipping()) {
      --skipDepth_;
    } else {
      frames_.pop_back();
    }
    return true;
  }

  // A kept object begins: its place in the answer is made.
  void enter(schema::Target target) {
    switch (target) {
      case schema::Target::kCandidates: answer_.answer.candidates.emplace_back(); return;
      case schema::Target::kPromptFeedback: answer_.answer.promptFeedback.emplace(); return;
      case schema::Target::kContent: answer_.answer.candidates.back().content.emplace(); return;
      case schema::Target::kParts: answer_.answer.candidates.back().content->parts.emplace_back(); return;
      default: return;
    }
  }

  // A part of a candidate's content ends: its data key gives its kind, or
  // makes it the first part that cannot be converted.
  void finishPart(const schema::Field* dataKey) {
    const std::optional<PartKind> kind = dataKey ? partKind(dataKey->target) : std::nullopt;
    if (kind) {
      currentPart().kind = *kind;
      return;
    }
    if (answer_.firstPartFault) return;
    if (dataKey == nullptr) {
      answer_.firstPartFault = PartFault::kNoDataKey;
    } else if (dataKey->target == schema::Target::kFileData) {
      answer_.firstPartFault = PartFault::kFileData;
    } else {
      answer_.firstPartFault = PartFault::kFunctionResponse;
    }
  }

  static std::optional<PartKind> partKind(schema::Target target) {
    switch (target) {
      case schema::Target::kText: return PartKind::kText;
      case schema::Target::kInlineData: return PartKind::kInlineData;
      case schema::Target::kFunctionCall: return PartKind::kFunctionCall;
      case schema::Target::kExecutableCode: return PartKind::kExecutableCode;
      case schema::Target::kCodeExecutionResult: return PartKind::kCodeExecutionResult;
      default: return std::nullopt;
    }
  }

  void setEnumeration(const schema::Field& field, std::int32_t value) {
    if (field.target == schema::Target::kBlockReason) answer_.answer.promptFeedback->blockReason = value;
    if (field.target == schema::Target::kFinishReason) answer_.answer.candidates.back().finishReason = value;
  }

  Part& currentPart() { return answer_.answer.candidates.back().content->parts.back(); }

  bool wrongForm(const Slot& slot, ValueKind kind) {
    return fail(slot.place() + " holds " + std::string(kindName(kind)) + ", not " + slot.formName());
  }

  bool notAnObject() { return fail("the body is not a JSON object"); }

  bool fail(std::string text) {
    fault_ = platform::Error(std::string(kErrorPrefix) + text);
    return false;
  }

  std::vector<Frame> frames_;
  int depth_ = 0;
  int skipDepth_ = 0;  // levels open inside a value that is skipped
  ReadAnswer answer_;
  std::optional<platform::Error> fault_;
};

}  // namespace

std::expected<ReadAnswer, platform::Error> parseAnswerBody(std::string_view body) {
  if (body.empty()) return std::unexpected(platform::Error(std::string(kErrorPrefix) + "the body is empty"));
  // The JSON library would pass over a byte order mark; the body holds none.
  if (body.starts_with(kByteOrderMark)) {
    return std::unexpected(platform::Error(std::string(kErrorPrefix) + "a byte order mark before the JSON text"));
  }
  AnswerHandler handler;
  if (!json::sax_parse(body.data(), body.data() + body.size(), &handler)) {
    return std::unexpected(handler.fault().value_or(platform::Error(std::string(kErrorPrefix) + "invalid JSON")));
  }
  return std::move(handler.answer());
}

}  // namespace model
