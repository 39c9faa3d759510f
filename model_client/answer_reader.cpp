/*
 * Turns a reply body into a ModelAnswer in a single table-driven pass, then decides whether that
 * answer may be handed out. The Field and Message tables describe the schema from its leaves up to
 * kBody, and the target mark of an entry tells the pass what to do with a value. json::read drives
 * an AnswerReading through its value, enter and leave calls, which build the answer as they go and
 * share the stack levels_ to know what encloses the current value. readModelAnswer looks at the
 * outcome in a fixed order: the reading fault, the first part that could not be converted, the
 * prompt's block reason, the candidates' finish reasons.
 */
#include "model_client/answer_reader.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/json.h"

namespace model {
namespace {

namespace json = platform::json;
using json::Field;
using json::Form;
using json::Message;

// Put only before faults of the reading itself; conversion and block errors go out without it.
constexpr std::string_view kErrorPrefix = "reading the model answer: ";

// Base64 in the URL-safe alphabet when the text holds "-" or "_", else in
// the standard one; the closing "=" signs may be left off.
bool isBase64(std::string_view text) {
  // The alphabet is chosen once for the whole text, so a text that mixes the two, such as "a-b+",
  // fails at the "+".
  const bool urlSafe = text.find_first_of("-_") != std::string_view::npos;
  // Counts two closing signs at most. A third stays in the data and fails the alphabet test:
  // "A===" leaves "A=".
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Padding may be left off but not given in part: "QQ" and "QQ==" pass, while "QQ=" with its
  // three characters does not.
  if (padding > 0 && text.size() % 4 != 0) return false;
  const std::string_view data = text.substr(0, text.size() - padding);
  // A lone character after the groups of four carries six bits, too few for a byte, so "QUJDR" is
  // refused. Empty text passes this and the loop below, and so counts as valid empty data.
  if (data.size() % 4 == 1) return false;
  for (char c : data) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool inAlphabet = alnum || (urlSafe ? (c == '-' || c == '_') : (c == '+' || c == '/'));
    if (!inAlphabet) return false;
  }
  return true;
}

// What a value becomes in the model answer. kDropped: read for its form
// only; so is everything beneath it.
namespace target {
// Unscoped, so that a mark converts without a cast where a std::uint8_t is taken, as in partKind
// and make; the namespace around it keeps the short names apart.
enum : std::uint8_t {
  kDropped,
  kCandidates,
  kPromptFeedback,
  kBlockReason,
  kContent,
  kFinishReason,
  kParts,
  kText,
  kInlineData,
  kFunctionCall,
  kExecutableCode,
  kCodeExecutionResult,
  kFunctionResponse,
  kFileData,
};
}  // namespace target

// The part of the GenerateContentResponse schema that the reading knows,
// leaves first. Integers come within 32 bits, as numbers or strings;
// enumerations as numbers or value names; bytes as base64, standard or
// URL-safe, padding optional.

constexpr Field kBlobFields[] = {
    {.name = "mimeType", .otherName = "mime_type"},
    {.name = "data", .accepts = isBase64},
};
// "args" names no message, so it may be any object. Nothing of the call is copied into the answer:
// the part that holds it gets its kind only.
constexpr Field kFunctionCallFields[] = {
    {.name = "name"},
    {.name = "args", .form = Form::kObject},
};
constexpr Field kFunctionResponseFields[] = {
    {.name = "name"},
    {.name = "response", .form = Form::kObject},
};
constexpr Field kFileDataFields[] = {
    {.name = "mimeType", .otherName = "mime_type"},
    {.name = "fileUri", .otherName = "file_uri"},
};
constexpr Field kExecutableCodeFields[] = {
    {.name = "language", .form = Form::kEnum},
    {.name = "code"},
};
constexpr Field kCodeExecutionResultFields[] = {
    {.name = "outcome", .form = Form::kEnum},
    {.name = "output"},
};
// A message must stand below its own field table and above the tables that point to it, which is
// why the schema runs from the leaves to the root. Its name appears in the fault texts.
constexpr Message kBlob{"Blob", kBlobFields};
constexpr Message kFunctionCall{"FunctionCall", kFunctionCallFields};
constexpr Message kFunctionResponse{"FunctionResponse", kFunctionResponseFields};
constexpr Message kFileData{"FileData", kFileDataFields};
constexpr Message kExecutableCode{"ExecutableCode", kExecutableCodeFields};
constexpr Message kCodeExecutionResult{"CodeExecutionResult", kCodeExecutionResultFields};

// The data keys of a part: at most one holds a value.
constexpr Field kPartFields[] = {
    {.name = "text", .exclusive = true, .target = target::kText},
    {.name = "inlineData", .otherName = "inline_data", .form = Form::kObject, .message = &kBlob, .exclusive = true,
     .target = target::kInlineData},
    {.name = "functionCall", .otherName = "function_call", .form = Form::kObject, .message = &kFunctionCall,
     .exclusive = true, .target = target::kFunctionCall},
    {.name = "functionResponse", .otherName = "function_response", .form = Form::kObject,
     .message = &kFunctionResponse, .exclusive = true, .target = target::kFunctionResponse},
    {.name = "fileData", .otherName = "file_data", .form = Form::kObject, .message = &kFileData, .exclusive = true,
     .target = target::kFileData},
    {.name = "executableCode", .otherName = "executable_code", .form = Form::kObject, .message = &kExecutableCode,
     .exclusive = true, .target = target::kExecutableCode},
    {.name = "codeExecutionResult", .otherName = "code_execution_result", .form = Form::kObject,
     .message = &kCodeExecutionResult, .exclusive = true, .target = target::kCodeExecutionResult},
};
constexpr Message kPart{"Part", kPartFields};

// Reached from Candidate and from GroundingAttribution alike. The parts carry a target in both
// cases; it is the enclosing level, seen by keptAt, that keeps those of an attribution out of the
// answer.
constexpr Field kContentFields[] = {
    {.name = "parts", .form = Form::kObject, .list = true, .message = &kPart, .target = target::kParts},
    {.name = "role"},
};
constexpr Message kContent{"Content", kContentFields};

constexpr Field kSafetyRatingFields[] = {
    {.name = "category", .form = Form::kEnum},
    {.name = "probability", .form = Form::kEnum},
    {.name = "blocked", .form = Form::kBoolean},
};
constexpr Message kSafetyRating{"SafetyRating", kSafetyRatingFields};

constexpr Field kCitationSourceFields[] = {
    {.name = "startIndex", .otherName = "start_index", .form = Form::kWhole},
    {.name = "endIndex", .otherName = "end_index", .form = Form::kWhole},
    {.name = "uri"},
    {.name = "license"},
};
constexpr Message kCitationSource{"CitationSource", kCitationSourceFields};

constexpr Field kCitationMetadataFields[] = {
    {.name = "citationSources", .otherName = "citation_sources", .form = Form::kObject, .list = true,
     .message = &kCitationSource},
};
constexpr Message kCitationMetadata{"CitationMetadata", kCitationMetadataFields};

constexpr Field kGroundingPassageIdFields[] = {
    {.name = "passageId", .otherName = "passage_id"},
    {.name = "partIndex", .otherName = "part_index", .form = Form::kWhole},
};
constexpr Field kSemanticRetrieverChunkFields[] = {
    {.name = "source"},
    {.name = "chunk"},
};
constexpr Message kGroundingPassageId{"GroundingPassageId", kGroundingPassageIdFields};
constexpr Message kSemanticRetrieverChunk{"SemanticRetrieverChunk", kSemanticRetrieverChunkFields};

// Exclusive here serves only to make two sources at once a fault; which of them is present is not
// recorded, as nothing beneath an attribution is kept.
constexpr Field kAttributionSourceIdFields[] = {
    {.name = "groundingPassage", .otherName = "grounding_passage", .form = Form::kObject,
     .message = &kGroundingPassageId, .exclusive = true},
    {.name = "semanticRetrieverChunk", .otherName = "semantic_retriever_chunk", .form = Form::kObject,
     .message = &kSemanticRetrieverChunk, .exclusive = true},
};
constexpr Message kAttributionSourceId{"AttributionSourceId", kAttributionSourceIdFields};

// Its content is read for its form only: its parts are never converted.
constexpr Field kGroundingAttributionFields[] = {
    {.name = "sourceId", .otherName = "source_id", .form = Form::kObject, .message = &kAttributionSourceId},
    {.name = "content", .form = Form::kObject, .message = &kContent},
};
constexpr Message kGroundingAttribution{"GroundingAttribution", kGroundingAttributionFields};

// "index" is checked but not kept, so the candidates of the answer stand in the order of the list,
// whatever index each one states.
constexpr Field kCandidateFields[] = {
    {.name = "content", .form = Form::kObject, .message = &kContent, .target = target::kContent},
    {.name = "finishReason", .otherName = "finish_reason", .form = Form::kEnum, .target = target::kFinishReason},
    {.name = "index", .form = Form::kWhole},
    {.name = "safetyRatings", .otherName = "safety_ratings", .form = Form::kObject, .list = true,
     .message = &kSafetyRating},
    {.name = "citationMetadata", .otherName = "citation_metadata", .form = Form::kObject,
     .message = &kCitationMetadata},
    {.name = "tokenCount", .otherName = "token_count", .form = Form::kWhole},
    {.name = "groundingAttributions", .otherName = "grounding_attributions", .form = Form::kObject, .list = true,
     .message = &kGroundingAttribution},
};
constexpr Message kCandidate{"Candidate", kCandidateFields};

constexpr Field kPromptFeedbackFields[] = {
    {.name = "blockReason", .otherName = "block_reason", .form = Form::kEnum, .target = target::kBlockReason},
    {.name = "safetyRatings", .otherName = "safety_ratings", .form = Form::kObject, .list = true,
     .message = &kSafetyRating},
};
constexpr Message kPromptFeedback{"PromptFeedback", kPromptFeedbackFields};

constexpr Field kUsageMetadataFields[] = {
    {.name = "promptTokenCount", .otherName = "prompt_token_count", .form = Form::kWhole},
    {.name = "cachedContentTokenCount", .otherName = "cached_content_token_count", .form = Form::kWhole},
    {.name = "candidatesTokenCount", .otherName = "candidates_token_count", .form = Form::kWhole},
    {.name = "totalTokenCount", .otherName = "total_token_count", .form = Form::kWhole},
};
constexpr Message kUsageMetadata{"UsageMetadata", kUsageMetadataFields};

constexpr Field kResponseFields[] = {
    {.name = "candidates", .form = Form::kObject, .list = true, .message = &kCandidate, .target = target::kCandidates},
    {.name = "promptFeedback", .otherName = "prompt_feedback", .form = Form::kObject, .message = &kPromptFeedback,
     .target = target::kPromptFeedback},
    {.name = "usageMetadata", .otherName = "usage_metadata", .form = Form::kObject, .message = &kUsageMetadata},
};
constexpr Message kResponse{"GenerateContentResponse", kResponseFields};

// The root place, which belongs to no message: its owner is null, and both value and faultText
// recognise the body by that.
constexpr Field kBody{.name = "the body", .form = Form::kObject, .message = &kResponse};

// The enumerations whose value names the reading knows; the others take
// any string as 0.
struct EnumValue {
  std::int32_t number;
  std::string_view wireName;  // as the schema names the value
  std::string_view wordName;  // the same in upper camel case
};

// The numbers for SAFETY and RECITATION must agree with kFinishReasonSafety and
// kFinishReasonRecitation below, which the candidate block test uses.
constexpr EnumValue kFinishReasonValues[] = {
    {0, "FINISH_REASON_UNSPECIFIED", "Unspecified"},
    {1, "STOP", "Stop"},
    {2, "MAX_TOKENS", "MaxTokens"},
    {3, "SAFETY", "Safety"},
    {4, "RECITATION", "Recitation"},
    {5, "OTHER", "Other"},
};

// The numbering is separate from that of the finish reasons: SAFETY is 1 here and 3 there, so a
// number means nothing without its table.
constexpr EnumValue kBlockReasonValues[] = {
    {0, "BLOCK_REASON_UNSPECIFIED", "Unspecified"},
    {1, "SAFETY", "Safety"},
    {2, "OTHER", "Other"},
};

struct Enumeration {
  std::string_view name;
  std::span<const EnumValue> values;
};

constexpr Enumeration kFinishReasonNames{"FinishReason", kFinishReasonValues};
constexpr Enumeration kBlockReasonNames{"BlockReason", kBlockReasonValues};

// The number of a value name; 0 for a name that the enumeration lacks.
std::int32_t enumerationValue(const Enumeration& e, std::string_view name) {
  // The match is exact, including case. Only names pass through here; a value given as a number
  // keeps that number even if the table lacks it.
  for (const EnumValue& value : e.values) {
    if (value.wireName == name) return value.number;
  }
  return 0;
}

// A reason in upper camel case, the enumeration's name and the value's:
// "FinishReasonSafety", "BlockReasonOther"; a number without a name as
// "BlockReason(3)".
std::string reasonName(const Enumeration& e, std::int32_t number) {
  for (const EnumValue& value : e.values) {
    if (value.number == number) return std::string(e.name) + std::string(value.wordName);
  }
  return std::string(e.name) + "(" + std::to_string(number) + ")";
}

// "a Part", "an AttributionSourceId".
std::string withArticle(std::string_view name) {
  // Testing capitals is enough, as the message names in the tables all begin with one.
  const bool vowel = !name.empty() && std::string_view("AEIOU").find(name.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(name);
}

// The form that a value at `p` must have.
std::string formName(const json::Place& p) {
  const Field& field = *p.field;
  // A list key has two places with different forms. For "parts": 5 the list itself is wrong and
  // the text is "a list"; for "parts": [5] the element is wrong and the text is "a Part object".
  if (field.list && !p.element) return "a list";
  switch (field.form) {
    case Form::kString: return field.accepts != nullptr ? "base64 bytes" : "a string";  // the one tested string
    case Form::kWhole: return "an integer";
    case Form::kEnum: return "an enumeration";
    case Form::kBoolean: return "a boolean";
    case Form::kObject:
      return field.message != nullptr ? withArticle(field.message->name) + " object" : "an object";
    default: return "a value";
  }
}

// Names the key as the table spells it, so a fault at "finish_reason" is reported under
// "finishReason" and no text of the body gets in. The place must have an owner.
std::string placeName(const json::Place& p) {
  const std::string key = "key \"" + std::string(p.field->name) + "\" of " + std::string(p.owner->name);
  return p.element ? "an element of " + key : key;
}

std::string faultText(const json::Fault& f) {
  using Cause = json::Fault::Cause;
  // Must come before the switch, whose texts read the owner's name. A body of null is refused by
  // value and a body of another form fails on its form; both get this one text.
  if (f.place.owner == nullptr && (f.cause == Cause::kForm || f.cause == Cause::kRefused)) {
    return "the body is not a JSON object";
  }
  switch (f.cause) {
    case Cause::kByteOrderMark: return "a byte order mark before the JSON text";
    case Cause::kForm:
      return placeName(f.place) + " holds " + std::string(kindName(f.got)) + ", not " + formName(f.place);
    case Cause::kValue:
      // The value has the right kind but fails a closer test. For a string that can only be the
      // base64 test of a Blob's data; whole numbers and enumeration numbers share the other
      // wording.
      return placeName(f.place) + " holds " + std::string(kindName(f.got)) + " that is not " +
             (f.place.field->form == Form::kString ? "base64" : "a 32-bit integer");
    // The only value that the reading below refuses is a null that stands as the body or as a list
    // element, and the body was dealt with above.
    case Cause::kRefused: return placeName(f.place) + " is null";
    case Cause::kRepeatedKey:
      return "key \"" + std::string(f.place.field->name) + "\" repeated in " + std::string(f.place.owner->name);
    case Cause::kExclusive:
      return withArticle(f.place.owner->name) + " holds both \"" + std::string(f.other->name) + "\" and \"" +
             std::string(f.place.field->name) + "\"";
    default: return f.text;
  }
}

// A part of the reply that cannot become a part of the model answer.
enum class PartFault { kNoDataKey, kFileData, kFunctionResponse };

// Gives none for the marks of "fileData" and "functionResponse", which finishPart then turns into
// faults. A new convertible data key needs a case here, or finishPart would report it as a
// function response.
std::optional<PartKind> partKind(std::uint8_t mark) {
  switch (mark) {
    case target::kText: return PartKind::kText;
    case target::kInlineData: return PartKind::kInlineData;
    case target::kFunctionCall: return PartKind::kFunctionCall;
    case target::kExecutableCode: return PartKind::kExecutableCode;
    case target::kCodeExecutionResult: return PartKind::kCodeExecutionResult;
    default: return std::nullopt;
  }
}

// Takes the reply's candidates with every part that can be converted, and
// the first part in the reply's order that cannot.
class AnswerReading final : public json::Reading {
 public:
  // Refusing repeated keys also protects the answer being built: a second "content" in a candidate
  // would make its content anew and lose the parts already read.
  AnswerReading() : Reading(kBody, {.refuseRepeated = true}) {}

  // Filled while the body is still being read, so it may be incomplete when a fault is set; test
  // fault() before using it.
  ModelAnswer answer;
  std::optional<PartFault> firstPartFault;

  bool value(const json::Place& p, const json::Value& v) override {
    // Returns before noteDataKey, so a null data key does not count: {"text": null, "inlineData":
    // {...}} is an inline data part, and {"text": null} is a part without data.
    if (v.kind == json::Kind::kNull) return p.owner != nullptr && !p.element;  // null counts as absent
    if (!keptAt(p)) return true;
    // Noted whatever the value holds, so {"text": ""} is a text part with empty text and not a
    // part without data.
    noteDataKey(p);
    switch (p.field->target) {
      // The objects written to in these cases exist already, because enter made them before their
      // keys were read.
      case target::kText: currentPart().text = v.text; break;
      case target::kBlockReason: answer.promptFeedback->blockReason = enumerationNumber(kBlockReasonNames, v); break;
      case target::kFinishReason:
        answer.candidates.back().finishReason = enumerationNumber(kFinishReasonNames, v);
        break;
      default: break;
    }
    return true;
  }

  void enter(const json::Place& p) override {
    // Must be asked before the new level is pushed, since keptAt judges by the level that encloses
    // this place.
    const bool kept = keptAt(p);
    // A list is entered once as a whole and once more for each object in it; only the latter make
    // something. "candidates": [{}, {}] gives three levels in turn but two candidates.
    const bool wholeList = p.field->list && !p.element;
    // An empty stack means the body itself, for which there is nothing to make: the answer is
    // already there.
    if (kept && !wholeList && !levels_.empty()) {
      // Also before the push: the data key belongs to the part that is still on top, not to the
      // object now beginning.
      noteDataKey(p);
      make(p.field->target);
    }
    // Pushed for dropped objects and lists too, because leave pops one level without looking at
    // what it was.
    levels_.push_back({.kept = kept, .part = kept && !wholeList && p.field->target == target::kParts});
  }

  void leave(const json::Place&) override {
    // Copied, as pop_back destroys the element and the data key is needed after it.
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.part) finishPart(level.dataKey);
  }

 private:
  // An object or list being read: whether it goes into the answer, and for
  // a part of a candidate's content, the data key that holds a value.
  struct Level {
    // Passed downwards: once false, it is false for everything beneath.
    bool kept = false;
    bool part = false;
    // Stays null until a data key with a value is met, and null at the end means a part without
    // data.
    const Field* dataKey = nullptr;
  };

  bool keptAt(const json::Place& p) const {
    if (levels_.empty()) return true;
    // An element follows its list, whose target was judged on entry. For content in a grounding
    // attribution the target is kContent, but the level above is not kept, so the candidate's own
    // content is left untouched.
    return levels_.back().kept && (p.element || p.field->target != target::kDropped);
  }

  void noteDataKey(const json::Place& p) {
    // The test for a part matters because the top level may be some other object, whose exclusive
    // keys say nothing about a part's kind.
    if (p.field->exclusive && levels_.back().part) levels_.back().dataKey = p.field;
  }

  // An enumeration's value given as a number or as a value name.
  static std::int32_t enumerationNumber(const Enumeration& e, const json::Value& v) {
    // The cast loses nothing as long as the form kEnum admits only numbers within 32 bits.
    if (v.kind == json::Kind::kNumber) return static_cast<std::int32_t>(v.whole);
    return enumerationValue(e, v.text);
  }

  // A kept object begins: its place in the answer is made.
  void make(std::uint8_t mark) {
    // Each case relies on the enclosing object having been made by an earlier enter: a part needs
    // the content of the last candidate, and a content needs that candidate. Marks of data objects
    // make nothing, as noteDataKey has already recorded them.
    switch (mark) {
      case target::kCandidates: answer.candidates.emplace_back(); return;
      case target::kPromptFeedback: answer.promptFeedback.emplace(); return;
      case target::kContent: answer.candidates.back().content.emplace(); return;
      case target::kParts: answer.candidates.back().content->parts.emplace_back(); return;
      default: return;
    }
  }

  // A part of a candidate's content ends: its data key gives its kind, or
  // makes it the first part that cannot be converted.
  void finishPart(const Field* dataKey) {
    const std::optional<PartKind> kind = dataKey ? partKind(dataKey->target) : std::nullopt;
    if (kind) {
      currentPart().kind = *kind;
      return;
    }
    // Later faults are ignored, so the first in the reply's order is reported. The part stays in
    // the answer without a kind set here, which does no harm because readModelAnswer then returns
    // an error in place of the answer.
    if (firstPartFault) return;
    if (dataKey == nullptr) {
      firstPartFault = PartFault::kNoDataKey;
    } else if (dataKey->target == target::kFileData) {
      firstPartFault = PartFault::kFileData;
    } else {
      // What is left is "functionResponse": partKind knows the five convertible keys, and
      // "fileData" was tested above.
      firstPartFault = PartFault::kFunctionResponse;
    }
  }

  // Valid only while a kept part is open, since it takes the last part of the last candidate and
  // checks none of the steps on the way.
  Part& currentPart() { return answer.candidates.back().content->parts.back(); }

  // The objects and lists now open, innermost last; empty until the body is entered.
  std::vector<Level> levels_;
};

// The two finish reasons that turn a reply into an error. Others pass with the answer: a candidate
// cut off at MAX_TOKENS, number 2, is returned with the parts it has.
constexpr std::int32_t kFinishReasonSafety = 3;
constexpr std::int32_t kFinishReasonRecitation = 4;

platform::Error conversionError(PartFault fault) {
  switch (fault) {
    case PartFault::kFileData: return platform::Error("part data type not recognised: fileData");
    case PartFault::kFunctionResponse: return platform::Error("function response parts are not implemented");
    case PartFault::kNoDataKey: break;
  }
  return platform::Error("part data type not recognised: a part without data");
}

platform::Error blockedError(std::string_view what, const Enumeration& reason, std::int32_t value) {
  return platform::Error("blocked: " + std::string(what) + ": " + reasonName(reason, value));
}

}  // namespace

std::expected<ModelAnswer, platform::Error> readModelAnswer(std::string_view body) {
  if (body.empty()) return std::unexpected(platform::Error(std::string(kErrorPrefix) + "the body is empty"));
  AnswerReading reading;
  json::read(body, {.maxDepth = kMaxAnswerDepth}, reading);
  // Comes first because after a fault the answer and firstPartFault cover only what was read up to
  // it.
  if (reading.fault()) {
    return std::unexpected(platform::Error(std::string(kErrorPrefix) + faultText(*reading.fault())));
  }
  // Goes before the block tests, so a candidate stopped for safety that also holds a "fileData"
  // part yields the conversion error.
  if (reading.firstPartFault) return std::unexpected(conversionError(*reading.firstPartFault));
  const ModelAnswer& answer = reading.answer;
  // Prompt feedback that is absent, or that gives no reason, does not block; it may hold safety
  // ratings alone.
  if (answer.promptFeedback && answer.promptFeedback->blockReason != 0) {
    return std::unexpected(blockedError("prompt", kBlockReasonNames, answer.promptFeedback->blockReason));
  }
  // With no candidates the loop does nothing, and the answer is returned with an empty list.
  for (const Candidate& candidate : answer.candidates) {
    if (candidate.finishReason == kFinishReasonSafety || candidate.finishReason == kFinishReasonRecitation) {
      return std::unexpected(blockedError("candidate", kFinishReasonNames, candidate.finishReason));
    }
  }
  // The move is written out because a member of a local object is not moved from on return by
  // itself; without it the whole answer would be copied.
  return std::move(reading.answer);
}

}  // namespace model
