#include "platform/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/out_of_memory.h"

namespace platform {
namespace {

// Where the buffer starts: a regular file's size and one byte more, so that
// the empty read that marks the end finds room without growing it; else a
// size that suits a small file.
std::size_t initialCapacity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    return static_cast<std::size_t>(st.st_size) + 1;
  }
  return 64 * 1024;
}

// Reads until a read gives no bytes, into a buffer that doubles when full.
// The bytes go straight into the string's own buffer, which is never filled
// with zeros first. Gives the error number of a failed read, and ENOMEM when
// the buffer cannot grow: the memory is short, or the size passes what a
// string can hold.
// How far reading into a buffer went.
struct Filled {
  std::size_t used = 0;  // bytes in the buffer
  bool atEnd = false;    // a read gave no bytes
  int failure = 0;       // the error number of a failed read
};

// Reads into `buffer` after its first `used` bytes until it is full, the
// file ends or a read fails; a read that a signal interrupts is tried again.
Filled fill(int fd, char* buffer, std::size_t used, std::size_t size) {
  Filled filled{.used = used};
  while (filled.used < size) {
    const ssize_t n = ::read(fd, buffer + filled.used, size - filled.used);
    if (n > 0) {
      filled.used += static_cast<std::size_t>(n);
    } else if (n == 0) {
      filled.atEnd = true;
      break;
    } else if (errno != EINTR) {
      filled.failure = errno;
      break;
    }
  }
  return filled;
}

std::expected<std::string, int> readAll(int fd) {
  std::string content;
  Filled filled;
  for (std::size_t capacity = initialCapacity(fd);; capacity *= 2) {
    const bool grown = unlessOutOfMemory(
        [&] {
          content.resize_and_overwrite(capacity, [&](char* buffer, std::size_t size) {
            filled = fill(fd, buffer, filled.used, size);
            return filled.used;
          });
          return true;
        },
        [] { return false; });
    if (!grown) return std::unexpected(ENOMEM);
    if (filled.failure != 0) return std::unexpected(filled.failure);
    if (filled.atEnd) return content;
  }
}

}  // namespace

std::expected<std::string, Error> readToEnd(int fd, std::string_view path) {
  auto content = readAll(fd);
  if (!content) return std::unexpected(Error("read " + std::string(path) + ": " + systemErrorText(content.error())));
  return std::move(*content);
}

std::expected<std::string, Error> readFile(std::string_view path, Resolution resolution) {
  auto fd = openBeneath(path, resolution);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return readToEnd(fd->get(), path);
}

}  // namespace platform
