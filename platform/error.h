// Error: the one error value that crosses module boundaries.
//
// It carries the text that the run prints. Texts are built so that they never
// hold the API key or the access token; see platform/secret_mask.h for text
// that comes from outside and may echo a secret back.
#pragma once

#include <string>
#include <utility>

namespace platform {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
};

}  // namespace platform
