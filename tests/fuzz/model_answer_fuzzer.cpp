// Reading generate-content answers: any body gives an answer or an error,
// never a crash; a blocked answer never comes back as an answer, and every
// text part is valid UTF-8.
#include "model_client/answer_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

constexpr int kSafety = 3;
constexpr int kRecitation = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = model::readModelAnswer(fuzz_support::asText(data, size));
  if (!answer) {
    check(!answer.error().text.empty(), "a reading error has a text");
    return 0;
  }
  if (answer->promptFeedback) check(answer->promptFeedback->blockReason == 0, "a blocked prompt is an error");
  for (const model::Candidate& candidate : answer->candidates) {
    check(candidate.finishReason != kSafety && candidate.finishReason != kRecitation,
          "a candidate stopped for safety or recitation is an error");
    if (!candidate.content) continue;
    for (const model::Part& part : candidate.content->parts) {
      check(fuzz_support::isWellFormed(part.text), "text parts are valid UTF-8");
    }
  }
  return 0;
}
