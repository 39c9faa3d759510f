// The strict reading of a generate-content reply body.
//
// The body must be one JSON object of the GenerateContentResponse schema in
// the Protocol Buffers JSON mapping (see answer_schema.h), with nothing but
// JSON white space around it. A key of the schema may stand once in an
// object, in either spelling; keys outside the schema are skipped, whatever
// well-formed value they hold. Every schema key's value must have its form,
// also where nothing of it is kept; null counts as absent, but not as an
// element of a list. A part holds at most one data key. Nesting deeper than
// kMaxAnswerDepth objects and arrays is refused, and so is a number beyond
// the range of a double wherever it stands (the JSON library reads no such
// number). Any fault is an error that shows no text of the body.
//
// The parts of every candidate's content are taken in order; a part whose
// data key is "fileData" or "functionResponse", or that has none, is not
// converted, and the first such part is reported beside the answer.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "model_client/model_answer.h"
#include "platform/error.h"

namespace model {

inline constexpr int kMaxAnswerDepth = 10'000;

// A part of the reply that cannot become a part of the model answer.
enum class PartFault { kNoDataKey, kFileData, kFunctionResponse };

// The reply as read: its candidates with every part that could be
// converted, and the first part in the reply's order that could not.
struct ReadAnswer {
  ModelAnswer answer;
  std::optional<PartFault> firstPartFault;
};

std::expected<ReadAnswer, platform::Error> parseAnswerBody(std::string_view body);

}  // namespace model
