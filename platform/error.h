// Error: the one error value that crosses module boundaries, and the
// system's reasons that error texts end with.
//
// An Error carries the text that the run prints. Texts are built so that
// they never hold the API key or the access token; text that comes from
// outside may still echo a secret back, which the run's output mask hides
// (platform/secret_mask.h).
//
// systemErrorText() gives fixed English reasons for Linux error numbers; the
// texts never depend on the locale: they are a table in the code, not
// strerror(). A number without a description reads "errno N".
#pragma once

#include <string>
#include <utility>

namespace platform {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
};

// The reason for error number `errnum`, e.g. 2 -> "no such file or directory".
std::string systemErrorText(int errnum);

}  // namespace platform
