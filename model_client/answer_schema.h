// The part of the v1beta GenerateContentResponse schema that the answer
// reading knows: its messages, their keys with the form of each value, and
// what each value becomes in the model answer.
//
// Every key has two spellings, its JSON name ("finishReason") and its field
// name ("finish_reason"); both name the same key. Keys not listed here are
// skipped by the reading, whatever value they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace model::answer_schema {

enum class Form : std::uint8_t {
  kString,
  kInteger,      // a whole number within 32 bits, as a number or a string
  kEnumeration,  // a number within 32 bits, or a value name
  kBoolean,
  kBytes,        // base64, standard or URL-safe, padding optional
  kMessage,      // an object of a schema message
  kFreeForm,     // any object
};

enum class MessageId : std::uint8_t {
  kGenerateContentResponse,
  kPromptFeedback,
  kUsageMetadata,
  kCandidate,
  kContent,
  kPart,
  kBlob,
  kFunctionCall,
  kFunctionResponse,
  kFileData,
  kExecutableCode,
  kCodeExecutionResult,
  kSafetyRating,
  kCitationMetadata,
  kCitationSource,
  kGroundingAttribution,
  kAttributionSourceId,
  kGroundingPassageId,
  kSemanticRetrieverChunk,
};

// Enumerations whose value names the reading knows; the others take any
// string as 0.
enum class EnumId : std::uint8_t { kUnnamed, kFinishReason, kBlockReason };

// What a value becomes in the model answer. kDropped: read for its form
// only; so is everything beneath it.
enum class Target : std::uint8_t {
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

struct Field {
  std::string_view jsonName;
  std::string_view fieldName;
  Form form;
  bool list = false;         // a list of values of the form
  MessageId message{};       // for kMessage
  EnumId enumeration{};      // for kEnumeration
  bool exclusive = false;    // at most one exclusive key of a message holds a value
  Target target = Target::kDropped;
};

struct Message {
  std::string_view name;
  std::span<const Field> fields;  // at most 32
};

const Message& message(MessageId id);

// The field named `key` in either spelling, or null.
const Field* findField(const Message& message, std::string_view key);

// The number of a value name of `id`; none for a name it does not have.
std::optional<std::int32_t> enumerationValue(EnumId id, std::string_view name);

// A reason in upper camel case, the enumeration's name and the value's:
// "FinishReasonSafety", "BlockReasonOther"; a number without a name as
// "BlockReason(3)".
std::string reasonName(EnumId id, std::int32_t value);

}  // namespace model::answer_schema
