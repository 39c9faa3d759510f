// The model review: one Markdown file's content in, its review text out.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model_client/model_client.h"
#include "platform/error.h"

// The review prompt with `content` put in as data: the fixed 265-byte head,
// the content byte for byte, one line end.
std::string fillReviewPrompt(std::string_view content);

// The joined text parts of the first candidate, "No suggestions found." when
// there is no candidate, content or part; the call's error unchanged.
std::expected<std::string, platform::Error> getModelReview(const model::CallContext& ctx,
                                                           const model::ModelHandle& model,
                                                           std::string_view content);

// The review text of an answer, as getModelReview() makes it.
std::string reviewText(const model::ModelAnswer& answer);
