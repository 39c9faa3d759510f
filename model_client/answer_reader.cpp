/*
 * Turns a reply body into a model answer or a single error by parsing it and then testing the
 * result. The parser only records a part it could not convert; the record becomes an error here,
 * before either block test, so a blocked reply with such a part reports the part.
 */
#include "model_client/answer_reader.h"

#include "model_client/answer_parser.h"
#include "model_client/answer_schema.h"

namespace model {
namespace {

namespace schema = answer_schema;

// These must match the numbers in kFinishReasonValues of answer_schema.cpp. Other finish reasons
// pass, so a reply cut off with 2 (MAX_TOKENS) is still returned as an answer.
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

platform::Error blockedError(std::string_view what, schema::EnumId reason, std::int32_t value) {
  return platform::Error("blocked: " + std::string(what) + ": " + schema::reasonName(reason, value));
}

}  // namespace

std::expected<ModelAnswer, platform::Error> readModelAnswer(std::string_view body) {
  auto read = parseAnswerBody(body);
  if (!read) return std::unexpected(read.error());
  if (read->firstPartFault) return std::unexpected(conversionError(*read->firstPartFault));
  const ModelAnswer& answer = read->answer;
  if (answer.promptFeedback && answer.promptFeedback->blockReason != 0) {
    return std::unexpected(blockedError("prompt", schema::EnumId::kBlockReason, answer.promptFeedback->blockReason));
  }
  for (const Candidate& candidate : answer.candidates) {
    if (candidate.finishReason == kFinishReasonSafety || candidate.finishReason == kFinishReasonRecitation) {
      return std::unexpected(blockedError("candidate", schema::EnumId::kFinishReason, candidate.finishReason));
    }
  }
  // `answer` refers to this same object, so the move has to follow the last test.
  return std::move(read->answer);
}

}  // namespace model
