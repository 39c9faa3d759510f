/*
 * Puts fixed instructions around one file's content, has the model answer them and reduces the
 * answer to a single string. getModelReview() hands the head, the content and the tail to
 * model::generateContent() as separate pieces, while fillReviewPrompt() joins the same three
 * constants, so both yield the same bytes in the same order. reviewText() does the reduction and
 * works alone on an answer too.
 */
#include "model_review.h"

#include "platform/out_of_memory.h"

namespace {

// The prompt around the content. The content is never used as a format.
constexpr std::string_view kPromptHead =
    "\nReview the following Markdown content for spelling errors, grammar mistakes, and style improvements.\n"
    "Provide your feedback as a list of bullet points. For each point:\n"
    "1. Identify the issue.\n"
    "2. Provide the original text.\n"
    "3. Suggest an alternative or fix.\n"
    "\n"
    "Content:\n";
constexpr std::string_view kPromptTail = "\n";
// Editing the head changes its length and stops the build until this number, which the header also
// states, is brought in line.
static_assert(kPromptHead.size() == 265);

constexpr std::string_view kNoSuggestions = "No suggestions found.";

}  // namespace

std::string fillReviewPrompt(std::string_view content) {
  std::string prompt;
  prompt.reserve(kPromptHead.size() + content.size() + kPromptTail.size());
  prompt += kPromptHead;
  prompt += content;
  prompt += kPromptTail;
  return prompt;
}

std::string reviewText(const model::ModelAnswer& answer) {
  if (answer.candidates.empty()) return std::string(kNoSuggestions);
  const model::Candidate& first = answer.candidates.front();
  if (!first.content || first.content->parts.empty()) return std::string(kNoSuggestions);
  std::string text;
  for (const model::Part& part : first.content->parts) {
    // Parts of other kinds are skipped. When parts exist but none is text, the result is an empty
    // string, not kNoSuggestions.
    if (part.kind == model::PartKind::kText) text += part.text;
  }
  return text;
}

std::expected<std::string, platform::Error> getModelReview(const model::CallContext& ctx,
                                                           const model::ModelHandle& model,
                                                           std::string_view content) {
  // The prompt goes to the encoder in its three pieces, so a large file is
  // not copied into a filled prompt first.
  const std::string_view pieces[] = {kPromptHead, content, kPromptTail};
  auto answer = model::generateContent(ctx, model, pieces);
  if (!answer) return std::unexpected(answer.error());
  return platform::unlessOutOfMemory(
      [&]() -> std::expected<std::string, platform::Error> { return reviewText(*answer); });
}
