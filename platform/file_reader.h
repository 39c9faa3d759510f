// Reading one changed file whole, from beneath the working directory.
//
// readFile() opens `path` with openBeneath() (platform/open_beneath.h: kept
// beneath the working directory and out of repository metadata, never
// waiting, a regular file or a directory only) and reads it to its end. On
// success it gives every byte of the file; on failure an error reading
// "open PATH: REASON" or "read PATH: REASON" (the path bare, the reason from
// systemErrorText()) and no content. A directory opens and fails at its first
// read: "read PATH: is a directory". A file larger than the memory can hold
// fails alone with "read PATH: cannot allocate memory": a buffer that cannot
// grow is an error value, never an exception. The file is closed on every
// path.
//
// readToEnd() is the reading step alone: it reads the open descriptor `fd`
// to its end, into a buffer that starts at the size fstat() gives and grows
// while more arrives, and names `path` in its errors.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/open_beneath.h"

namespace platform {

std::expected<std::string, Error> readFile(std::string_view path,
                                           Resolution resolution = Resolution::kSystemFirst);

std::expected<std::string, Error> readToEnd(int fd, std::string_view path);

}  // namespace platform
