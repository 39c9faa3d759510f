// Reading one file whole, from beneath the working directory.
//
// readFile() opens `path` relative to the working directory with the whole
// resolution, symbolic links included, kept beneath it: an absolute path, a
// ".." step above it and a link that escapes it are refused. On success it
// gives every byte of the file; on failure an error reading
// "open PATH: REASON" or "read PATH: REASON" and no content. The file is
// closed on every path.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

std::expected<std::string, Error> readFile(std::string_view path);

}  // namespace platform
