#include "platform/file_reader.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// The kernel reports a resolution that would leave the working directory as
// EXDEV, whose table text ("invalid cross-device link") would mislead the
// reader; such a refusal is named for what it is.
constexpr std::string_view kEscapeReason = "path leads outside the working directory";

Error fileError(std::string_view op, std::string_view path, std::string_view reason) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += reason;
  return Error(std::move(text));
}

Error fileError(std::string_view op, std::string_view path, int errnum) {
  return fileError(op, path, systemErrorText(errnum));
}

Error openError(std::string_view path, int errnum) {
  if (errnum == EXDEV) return fileError("open", path, kEscapeReason);
  return fileError("open", path, errnum);
}

// How often an open is tried again when the kernel could not rule out that
// a ".." step escaped, because a rename or mount anywhere on the system ran
// at the same moment. Each try is quick; the bound keeps a storm of renames
// from holding the run.
constexpr int kRaceRetries = 1000;

// openat2 with RESOLVE_BENEATH keeps every step of the resolution, symbolic
// links included, beneath the working directory; the kernel refuses an
// absolute path, a climbing "..", and a link that escapes, with EXDEV.
int openBeneath(const std::string& path) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.mode = 0;
  how.resolve = RESOLVE_BENEATH;
  int racesLeft = kRaceRetries;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR) continue;
    if (errno == EAGAIN && racesLeft-- > 0) continue;
    return -1;
  }
}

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
// with zeros first. Gives the error number of a failed read.
std::expected<std::string, int> readToEnd(int fd) {
  std::string content;
  std::size_t used = 0;
  for (std::size_t capacity = initialCapacity(fd);; capacity *= 2) {
    int failure = 0;
    bool atEnd = false;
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
    if (failure != 0) return std::unexpected(failure);
    if (atEnd) return content;
  }
}

}  // namespace

std::expected<std::string, Error> readFile(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(fileError("open", path, EINVAL));
  }
  UniqueFd fd(openBeneath(std::string(path)));
  if (!fd.valid()) return std::unexpected(openError(path, errno));

  auto content = readToEnd(fd.get());
  if (!content) return std::unexpected(fileError("read", path, content.error()));
  return std::move(*content);
}

}  // namespace platform
