// Reading one file whole, from beneath the working directory.
//
// readFile() opens `path` relative to the working directory with the whole
// resolution, symbolic links included, kept beneath it: an absolute path, a
// ".." step above it and a link that escapes it are refused, with the reason
// "path leads outside the working directory". On success it gives every byte
// of the file; on failure an error reading "open PATH: REASON" or
// "read PATH: REASON" (the path bare, the reason from systemErrorText()) and
// no content. A path holding a zero byte is refused before the system is
// asked. The file is closed on every path.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

std::expected<std::string, Error> readFile(std::string_view path);

}  // namespace platform
