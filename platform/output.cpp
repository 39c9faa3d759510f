#include "platform/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

// Waits until `fd` takes more bytes; false when it cannot be waited on.
bool awaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Writes all of `bytes`, continuing after partial writes and interruptions.
// A descriptor in non-blocking mode that is full (a pipe read slowly) is
// waited on until it takes more; any other failure drops the rest.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && awaitWritable(fd)) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void Output::print(std::string_view message) const { writeAll(STDOUT_FILENO, mask_.apply(message)); }

std::string logRecord(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string record(stamp);
  record += message;
  if (record.back() != '\n') record += '\n';
  return record;
}

void Output::fatal(std::string_view message) const {
  writeAll(STDERR_FILENO, logRecord(mask_.apply(message)));
  ::_exit(1);
}

}  // namespace platform
