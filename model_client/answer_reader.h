// Reading the body of a 2xx generate-content reply into the model answer.
//
// The body must be one JSON object of the v1beta GenerateContentResponse
// schema in the Protocol Buffers JSON mapping, with nothing but JSON white
// space around it (see platform/json.h). A key of the schema may stand once
// in an object, in either spelling, its JSON name ("finishReason") or its
// field name ("finish_reason"); keys outside the schema are skipped, whatever
// well-formed value they hold. Every schema key's value must have its form,
// also where nothing of it is kept; null counts as absent, but not as an
// element of a list. A part holds at most one data key. Nesting deeper than
// kMaxAnswerDepth objects and arrays is refused, and so is a number beyond
// the range of a double wherever it stands. Any fault of this reading is an
// error "reading the model answer: ..." that shows no text of the body.
//
// Then, in this order, the first failing step deciding: the conversion of
// every candidate's parts, where a part with "fileData" or with no data key,
// or one with "functionResponse", fails the call; the prompt block test (a
// block reason other than 0 gives "blocked: prompt: BlockReasonSafety" and
// the like); the candidate block test (the first candidate with finish
// reason 3 or 4 gives "blocked: candidate: FinishReasonSafety" or "...
// FinishReasonRecitation").
#pragma once

#include <expected>
#include <string_view>

#include "model_client/model_answer.h"
#include "platform/error.h"

namespace model {

inline constexpr int kMaxAnswerDepth = 10'000;

std::expected<ModelAnswer, platform::Error> readModelAnswer(std::string_view body);

}  // namespace model
