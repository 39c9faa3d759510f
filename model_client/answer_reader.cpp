#include "model_client/answer_reader.h"

#include <nlohmann/json.hpp>

namespace model {

std::expected<ModelAnswer, platform::Error> readModelAnswer(std::string_view body) {
  using nlohmann::json;
  const json value = json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return std::unexpected(platform::Error("reading the answer: the body is not one JSON object"));
  }
  ModelAnswer answer;
  if (auto it = value.find("candidates"); it != value.end() && it->is_array()) {
    for (const json& c : *it) {
      Candidate candidate;
      if (auto content = c.find("content"); content != c.end() && content->is_object()) {
        candidate.content.emplace();
        if (auto parts = content->find("parts"); parts != content->end() && parts->is_array()) {
          for (const json& p : *parts) {
            Part part;
            if (auto text = p.find("text"); text != p.end() && text->is_string()) {
              part.text = text->get<std::string>();
            } else {
              part.kind = PartKind::kInlineData;
            }
            candidate.content->parts.push_back(std::move(part));
          }
        }
      }
      if (auto fr = c.find("finishReason"); fr != c.end() && fr->is_number_integer()) {
        candidate.finishReason = fr->get<std::int32_t>();
      }
      answer.candidates.push_back(std::move(candidate));
    }
  }
  return answer;
}

}  // namespace model
