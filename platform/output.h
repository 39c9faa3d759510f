// The run's two streams.
//
// printOut() hands one whole message to standard output in one write,
// unbuffered; its outcome is not tested. fatal() writes one log record to
// standard error (local "YYYY/MM/DD HH:MM:SS " before the message, a line end
// added when it has none) in one write and ends the process with status 1.
// A stream that takes only part of a write goes on with the rest; one in
// non-blocking mode that is full is waited on (poll) until it takes more, so
// that no message is lost or cut when the reader is slow.
#pragma once

#include <string>
#include <string_view>

namespace platform {

void printOut(std::string_view message);

// The record as fatal() writes it, for the local time now.
std::string logRecord(std::string_view message);

[[noreturn]] void fatal(std::string_view message);

}  // namespace platform
