/*
 * Holds the reply schema as constant tables and answers lookups in them by linear search. A
 * message id indexes kMessages, whose entry spans a table of fields; a field of form kMessage
 * carries the id of the next message, so a walk through a reply goes from table to table.
 * Enumeration ids lead to tables that map value names to numbers, and numbers back to words for
 * error texts. The tables have static storage, so the references, pointers and spans handed out
 * stay valid for the whole run.
 */
#include "model_client/answer_schema.h"

#include <array>

namespace model::answer_schema {
namespace {

using enum Form;
using enum MessageId;

// usageMetadata names no target and so defaults to kDropped: a malformed value in it still fails
// the reading, but none of it reaches the answer.
constexpr Field kResponseFields[] = {
    {.jsonName = "candidates", .fieldName = "candidates", .form = kMessage, .list = true, .message = kCandidate,
     .target = Target::kCandidates},
    {.jsonName = "promptFeedback", .fieldName = "prompt_feedback", .form = kMessage, .message = kPromptFeedback,
     .target = Target::kPromptFeedback},
    {.jsonName = "usageMetadata", .fieldName = "usage_metadata", .form = kMessage, .message = kUsageMetadata},
};

// The block reason keeps its number, which readModelAnswer compares with 0; the ratings beside it
// are checked for form and dropped.
constexpr Field kPromptFeedbackFields[] = {
    {.jsonName = "blockReason", .fieldName = "block_reason", .form = kEnumeration,
     .enumeration = EnumId::kBlockReason, .target = Target::kBlockReason},
    {.jsonName = "safetyRatings", .fieldName = "safety_ratings", .form = kMessage, .list = true,
     .message = kSafetyRating},
};

// No field needs a target, because the usageMetadata key above these is itself dropped.
constexpr Field kUsageMetadataFields[] = {
    {.jsonName = "promptTokenCount", .fieldName = "prompt_token_count", .form = kInteger},
    {.jsonName = "cachedContentTokenCount", .fieldName = "cached_content_token_count", .form = kInteger},
    {.jsonName = "candidatesTokenCount", .fieldName = "candidates_token_count", .form = kInteger},
    {.jsonName = "totalTokenCount", .fieldName = "total_token_count", .form = kInteger},
};

// finishReason must name its enumeration: that is how the string "SAFETY" becomes 3, the number
// readModelAnswer blocks on. Left at kUnnamed, any string would read as 0 and the block test would
// miss it.
constexpr Field kCandidateFields[] = {
    {.jsonName = "content", .fieldName = "content", .form = kMessage, .message = kContent,
     .target = Target::kContent},
    {.jsonName = "finishReason", .fieldName = "finish_reason", .form = kEnumeration,
     .enumeration = EnumId::kFinishReason, .target = Target::kFinishReason},
    {.jsonName = "index", .fieldName = "index", .form = kInteger},
    {.jsonName = "safetyRatings", .fieldName = "safety_ratings", .form = kMessage, .list = true,
     .message = kSafetyRating},
    {.jsonName = "citationMetadata", .fieldName = "citation_metadata", .form = kMessage,
     .message = kCitationMetadata},
    {.jsonName = "tokenCount", .fieldName = "token_count", .form = kInteger},
    {.jsonName = "groundingAttributions", .fieldName = "grounding_attributions", .form = kMessage, .list = true,
     .message = kGroundingAttribution},
};

// Shared by candidates and grounding attributions. The kParts target counts only where the content
// itself is kept, which is under a candidate.
constexpr Field kContentFields[] = {
    {.jsonName = "parts", .fieldName = "parts", .form = kMessage, .list = true, .message = kPart,
     .target = Target::kParts},
    {.jsonName = "role", .fieldName = "role", .form = kString},
};

// The data keys of a part: at most one holds a value.
constexpr Field kPartFields[] = {
    {.jsonName = "text", .fieldName = "text", .form = kString, .exclusive = true, .target = Target::kText},
    {.jsonName = "inlineData", .fieldName = "inline_data", .form = kMessage, .message = kBlob, .exclusive = true,
     .target = Target::kInlineData},
    {.jsonName = "functionCall", .fieldName = "function_call", .form = kMessage, .message = kFunctionCall,
     .exclusive = true, .target = Target::kFunctionCall},
    {.jsonName = "functionResponse", .fieldName = "function_response", .form = kMessage,
     .message = kFunctionResponse, .exclusive = true, .target = Target::kFunctionResponse},
    {.jsonName = "fileData", .fieldName = "file_data", .form = kMessage, .message = kFileData, .exclusive = true,
     .target = Target::kFileData},
    {.jsonName = "executableCode", .fieldName = "executable_code", .form = kMessage, .message = kExecutableCode,
     .exclusive = true, .target = Target::kExecutableCode},
    {.jsonName = "codeExecutionResult", .fieldName = "code_execution_result", .form = kMessage,
     .message = kCodeExecutionResult, .exclusive = true, .target = Target::kCodeExecutionResult},
};

// The target stands on the part's inlineData key, not on these two fields.
constexpr Field kBlobFields[] = {
    {.jsonName = "mimeType", .fieldName = "mime_type", .form = kString},
    {.jsonName = "data", .fieldName = "data", .form = kBytes},
};

// `args` is free-form, so its keys are the called function's own and are not looked up in any
// table.
constexpr Field kFunctionCallFields[] = {
    {.jsonName = "name", .fieldName = "name", .form = kString},
    {.jsonName = "args", .fieldName = "args", .form = kFreeForm},
};

// Such a part ends in a conversion error, yet a fault of form anywhere in the body is reported
// first, since parsing precedes that test.
constexpr Field kFunctionResponseFields[] = {
    {.jsonName = "name", .fieldName = "name", .form = kString},
    {.jsonName = "response", .fieldName = "response", .form = kFreeForm},
};

constexpr Field kFileDataFields[] = {
    {.jsonName = "mimeType", .fieldName = "mime_type", .form = kString},
    {.jsonName = "fileUri", .fieldName = "file_uri", .form = kString},
};

// `language` has no enumeration id, so a value name unknown here does not fail the reading; it
// counts as 0.
constexpr Field kExecutableCodeFields[] = {
    {.jsonName = "language", .fieldName = "language", .form = kEnumeration},
    {.jsonName = "code", .fieldName = "code", .form = kString},
};

constexpr Field kCodeExecutionResultFields[] = {
    {.jsonName = "outcome", .fieldName = "outcome", .form = kEnumeration},
    {.jsonName = "output", .fieldName = "output", .form = kString},
};

// Both name-valued keys stay unnamed, so a new category or probability in a reply is accepted.
// Prompt feedback and candidates share this table.
constexpr Field kSafetyRatingFields[] = {
    {.jsonName = "category", .fieldName = "category", .form = kEnumeration},
    {.jsonName = "probability", .fieldName = "probability", .form = kEnumeration},
    {.jsonName = "blocked", .fieldName = "blocked", .form = kBoolean},
};

constexpr Field kCitationMetadataFields[] = {
    {.jsonName = "citationSources", .fieldName = "citation_sources", .form = kMessage, .list = true,
     .message = kCitationSource},
};

// The indexes may come as 12 or as "12", since kInteger takes both.
constexpr Field kCitationSourceFields[] = {
    {.jsonName = "startIndex", .fieldName = "start_index", .form = kInteger},
    {.jsonName = "endIndex", .fieldName = "end_index", .form = kInteger},
    {.jsonName = "uri", .fieldName = "uri", .form = kString},
    {.jsonName = "license", .fieldName = "license", .form = kString},
};

// Its content is read for its form only: its parts are never converted.
constexpr Field kGroundingAttributionFields[] = {
    {.jsonName = "sourceId", .fieldName = "source_id", .form = kMessage, .message = kAttributionSourceId},
    {.jsonName = "content", .fieldName = "content", .form = kMessage, .message = kContent},
};

// The exclusive rule holds here too, although the whole attribution is dropped.
constexpr Field kAttributionSourceIdFields[] = {
    {.jsonName = "groundingPassage", .fieldName = "grounding_passage", .form = kMessage,
     .message = kGroundingPassageId, .exclusive = true},
    {.jsonName = "semanticRetrieverChunk", .fieldName = "semantic_retriever_chunk", .form = kMessage,
     .message = kSemanticRetrieverChunk, .exclusive = true},
};

constexpr Field kGroundingPassageIdFields[] = {
    {.jsonName = "passageId", .fieldName = "passage_id", .form = kString},
    {.jsonName = "partIndex", .fieldName = "part_index", .form = kInteger},
};

constexpr Field kSemanticRetrieverChunkFields[] = {
    {.jsonName = "source", .fieldName = "source", .form = kString},
    {.jsonName = "chunk", .fieldName = "chunk", .form = kString},
};

// In the order of MessageId.
constexpr Message kMessages[] = {
    {"GenerateContentResponse", kResponseFields},
    {"PromptFeedback", kPromptFeedbackFields},
    {"UsageMetadata", kUsageMetadataFields},
    {"Candidate", kCandidateFields},
    {"Content", kContentFields},
    {"Part", kPartFields},
    {"Blob", kBlobFields},
    {"FunctionCall", kFunctionCallFields},
    {"FunctionResponse", kFunctionResponseFields},
    {"FileData", kFileDataFields},
    {"ExecutableCode", kExecutableCodeFields},
    {"CodeExecutionResult", kCodeExecutionResultFields},
    {"SafetyRating", kSafetyRatingFields},
    {"CitationMetadata", kCitationMetadataFields},
    {"CitationSource", kCitationSourceFields},
    {"GroundingAttribution", kGroundingAttributionFields},
    {"AttributionSourceId", kAttributionSourceIdFields},
    {"GroundingPassageId", kGroundingPassageIdFields},
    {"SemanticRetrieverChunk", kSemanticRetrieverChunkFields},
};
// Compares the count only: the last id is 18, so 19 entries are needed. Two swapped entries would
// pass and make message() return the wrong table, so a new message needs the same position in both
// lists, and this line must name the last id.
static_assert(std::size(kMessages) == static_cast<std::size_t>(kSemanticRetrieverChunk) + 1);

// Replies are matched by wireName; wordName is only appended to the enumeration's name in error
// texts.
struct EnumValue {
  std::int32_t number;
  std::string_view wireName;  // as the schema names the value
  std::string_view wordName;  // the same in upper camel case
};

constexpr EnumValue kFinishReasonValues[] = {
    {0, "FINISH_REASON_UNSPECIFIED", "Unspecified"},
    {1, "STOP", "Stop"},
    {2, "MAX_TOKENS", "MaxTokens"},
    {3, "SAFETY", "Safety"},
    {4, "RECITATION", "Recitation"},
    {5, "OTHER", "Other"},
};

// Numbers are particular to their enumeration: SAFETY is 1 here but 3 among the finish reasons, so
// every lookup needs the id.
constexpr EnumValue kBlockReasonValues[] = {
    {0, "BLOCK_REASON_UNSPECIFIED", "Unspecified"},
    {1, "SAFETY", "Safety"},
    {2, "OTHER", "Other"},
};

struct Enumeration {
  std::string_view name;
  std::span<const EnumValue> values;
};

// Returned by value at little cost, as it holds only views of the static tables above.
Enumeration enumeration(EnumId id) {
  switch (id) {
    case EnumId::kFinishReason: return {"FinishReason", kFinishReasonValues};
    case EnumId::kBlockReason: return {"BlockReason", kBlockReasonValues};
    case EnumId::kUnnamed: break;
  }
  // With no values, a name lookup for kUnnamed finds nothing, and reasonName would give "Enum(7)"
  // for 7.
  return {"Enum", {}};
}

}  // namespace

// The index is not range-checked, so `id` must be one of the enumerators.
const Message& message(MessageId id) { return kMessages[static_cast<std::size_t>(id)]; }

// The comparison is exact and case-sensitive: "finishReason" and "finish_reason" give the same
// pointer, "FinishReason" gives null. The result points into the message's table, so the caller
// does not own it.
const Field* findField(const Message& message, std::string_view key) {
  for (const Field& field : message.fields) {
    if (key == field.jsonName || key == field.fieldName) return &field;
  }
  return nullptr;
}

// Only the wire spelling matches: "MAX_TOKENS" gives 2, "MaxTokens" gives none. For kUnnamed the
// result is always empty, so taking its strings as 0 is left to the caller.
std::optional<std::int32_t> enumerationValue(EnumId id, std::string_view name) {
  for (const EnumValue& value : enumeration(id).values) {
    if (value.wireName == name) return value.number;
  }
  return std::nullopt;
}

std::string reasonName(EnumId id, std::int32_t number) {
  const Enumeration e = enumeration(id);
  for (const EnumValue& value : e.values) {
    if (value.number == number) return std::string(e.name) + std::string(value.wordName);
  }
  // A number the schema does not list still gets a readable text: finish reason 9 becomes
  // "FinishReason(9)".
  return std::string(e.name) + "(" + std::to_string(number) + ")";
}

}  // namespace model::answer_schema
