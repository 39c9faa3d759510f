// The run's two streams, behind the run's secret mask.
//
// A message is given in parts, which are joined here, so that forming it is
// part of what a failed allocation cannot end. Output::print() masks one
// whole message and hands it to standard output unbuffered, in one write
// where the stream takes it whole; its outcome is not tested.
// Output::fatal() masks the message and writes one log record of it to
// standard error (local "YYYY/MM/DD HH:MM:SS " before the message, a line
// end added when it has none) the same way, and ends the process with
// status 1. A stream that
// takes only part of a write goes on with the rest; one in non-blocking mode
// that is full is waited on (poll) until it takes more, so that no message
// is lost or cut when the reader is slow. A message whose masked form memory
// cannot hold is written as the line "(message too large to print: cannot
// allocate memory)", which shows no part of it; fatal() dates that line and
// still ends the process with status 1.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/secret_mask.h"

namespace platform {

class Output {
 public:
  explicit Output(SecretMask mask) : mask_(std::move(mask)) {}

  void print(std::initializer_list<std::string_view> message) const;
  [[noreturn]] void fatal(std::initializer_list<std::string_view> message) const;

 private:
  SecretMask mask_;
};

// The record as fatal() writes it, for the local time now.
std::string logRecord(std::string_view message);

}  // namespace platform
