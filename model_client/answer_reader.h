// Reading the body of a 2xx generate-content reply into the model answer.
//
// In this order, the first failing step deciding: the strict reading of the
// body (answer_parser.h); the conversion of every candidate's parts, where a
// part with "fileData" or with no data key, or one with "functionResponse",
// fails the call; the prompt block test (a block reason other than 0 gives
// "blocked: prompt: BlockReasonSafety" and the like); the candidate block
// test (the first candidate with finish reason 3 or 4 gives "blocked:
// candidate: FinishReasonSafety" or "... FinishReasonRecitation").
#pragma once

#include <expected>
#include <string_view>

#include "model_client/model_answer.h"
#include "platform/error.h"

namespace model {

std::expected<ModelAnswer, platform::Error> readModelAnswer(std::string_view body);

}  // namespace model
