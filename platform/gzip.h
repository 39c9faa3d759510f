// Decompression of gzip-encoded reply bodies.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// Decodes one or more gzip members. Fails when the data is not gzip, is cut
// short, or decodes to more than `limit` bytes (0: no limit).
std::expected<std::string, Error> gunzip(std::string_view data, std::size_t limit = 0);

}  // namespace platform
