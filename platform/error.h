// Error: the one error value that crosses module boundaries.
//
// It carries the text that the run prints. Texts are built so that they never
// hold the API key or the access token; text that comes from outside may
// still echo a secret back, which the run's output mask hides
// (platform/secret_mask.h).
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
