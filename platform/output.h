// The run's two streams, behind the run's secret mask.
//
// Output::print() masks one whole message and hands it to standard output
// in one write, unbuffered; its outcome is not tested. Output::fatal()
// masks the message and writes one log record of it to standard error
// (local "YYYY/MM/DD HH:MM:SS " before the message, a line end added when it
// has none) in one write, and ends the process with status 1. A stream that
// takes only part of a write goes on with the rest; one in non-blocking mode
// that is full is waited on (poll) until it takes more, so that no message
// is lost or cut when the reader is slow.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/secret_mask.h"

namespace platform {

class Output {
 public:
  explicit Output(SecretMask mask) : mask_(std::move(mask)) {}

  void print(std::string_view message) const;
  [[noreturn]] void fatal(std::string_view message) const;

 private:
  SecretMask mask_;
};

// The record as fatal() writes it, for the local time now.
std::string logRecord(std::string_view message);

}  // namespace platform
