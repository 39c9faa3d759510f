#include "platform/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/out_of_memory.h"

namespace platform {
namespace {

// Written in place of a message whose masked form memory cannot hold; no
// part of the message shows.
constexpr std::string_view kMessageTooLarge = "(message too large to print: cannot allocate memory)\n";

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

// The local time now as a record begins with it, in `stamp`.
std::string_view writeStamp(char (&stamp)[32]) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::string_view(stamp, std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local));
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

void Output::print(std::initializer_list<std::string_view> message) const {
  unlessOutOfMemory([&] { writeAll(STDOUT_FILENO, mask_.apply(joined(message))); },
                    [] { writeAll(STDOUT_FILENO, kMessageTooLarge); });
}

std::string logRecord(std::string_view message) {
  char stamp[32];
  std::string record(writeStamp(stamp));
  record += message;
  if (record.back() != '\n') record += '\n';
  return record;
}

void Output::fatal(std::initializer_list<std::string_view> message) const {
  unlessOutOfMemory([&] { writeAll(STDERR_FILENO, logRecord(mask_.apply(joined(message)))); },
                    [] {
                      // Formed without the heap, which has just failed.
                      char stamp[32];
                      const std::string_view dated = writeStamp(stamp);
                      char record[sizeof stamp + kMessageTooLarge.size()];
                      std::memcpy(record, dated.data(), dated.size());
                      std::memcpy(record + dated.size(), kMessageTooLarge.data(), kMessageTooLarge.size());
                      writeAll(STDERR_FILENO, std::string_view(record, dated.size() + kMessageTooLarge.size()));
                    });
  ::_exit(1);
}

}  // namespace platform
