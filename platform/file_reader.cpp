#include "platform/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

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
std::expected<std::string, int> readAll(int fd) {
  std::string content;
  std::size_t used = 0;
  for (std::size_t capacity = initialCapacity(fd);; capacity *= 2) {
    int failure = 0;
    bool atEnd = false;
    try {
      content.resize_and_overwrite(capacity, [&](char* buffer, std::size_t size) {
        while (used < size) {
          const ssize_t n = ::read(fd, buffer + used, size - used);
          if (n > 0) {
            used += static_cast<std::size_t>(n);
          } else if (n == 0) {
            atEnd = true;
            break;
          } else if (errno != EINTR) {
            failure = errno;
            break;
          }
        }
        return used;
      });
    } catch (const std::bad_alloc&) {
      return std::unexpected(ENOMEM);
    } catch (const std::length_error&) {
      return std::unexpected(ENOMEM);
    }
    if (failure != 0) return std::unexpected(failure);
    if (atEnd) return content;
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
