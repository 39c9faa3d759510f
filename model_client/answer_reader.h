// Reading the body of a 2xx generate-content reply into the model answer.
//
// Blocked answers and parts that cannot be converted come back as errors;
// a blocked error's text begins "blocked: ".
#pragma once

#include <expected>
#include <string_view>

#include "model_client/model_answer.h"
#include "platform/error.h"

namespace model {

std::expected<ModelAnswer, platform::Error> readModelAnswer(std::string_view body);

}  // namespace model
