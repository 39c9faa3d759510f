// The model answer: what one generate-content call gives when it succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

enum class PartKind { kText, kInlineData, kFunctionCall, kExecutableCode, kCodeExecutionResult };

struct Part {
  PartKind kind = PartKind::kText;
  std::string text;  // for a text part
};

struct Content {
  std::vector<Part> parts;
};

struct Candidate {
  std::optional<Content> content;
  std::int32_t finishReason = 0;
};

struct PromptFeedback {
  std::int32_t blockReason = 0;
};

struct ModelAnswer {
  std::vector<Candidate> candidates;
  std::optional<PromptFeedback> promptFeedback;
};

}  // namespace model
