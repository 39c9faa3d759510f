#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

// Failures of this module's own rules, told apart from the system's error
// numbers, which are all positive.
constexpr int kIntoMetadata = -1;
constexpr int kNotRegular = -2;

// The text after "open PATH: ". A step that would leave the working
// directory fails with EXDEV, from the kernel and from the own walk alike;
// its table text ("invalid cross-device link") would mislead the reader. A
// read-only open fails with ENXIO only for a socket or a device without a
// driver, neither of which is a regular file.
std::string reasonFor(int failure) {
  switch (failure) {
    case EXDEV:
      return "path leads outside the working directory";
    case kIntoMetadata:
      return "path leads into repository metadata";
    case kNotRegular:
    case ENXIO:
      return "not a regular file";
    default:
      return systemErrorText(failure);
  }
}

constexpr std::string_view kMetadataName = ".git";

bool isMetadataName(std::string_view name) { return equalsIgnoringAsciiCase(name, kMetadataName); }

// Whether any name between the slashes of `text` is the metadata name.
bool namesMetadata(std::string_view text) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = text.find('/', begin);
    if (isMetadataName(text.substr(begin, slash - begin))) return true;
    if (slash == std::string_view::npos) return false;
    begin = slash + 1;
  }
}

// Read-only, never waiting for a FIFO's writer or a device, and never making
// a terminal the controlling one.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// A path of PATH_MAX bytes or more is too long for the system; the own walk
// keeps that bound. Of links, the kernel follows at most 40 on one path.
constexpr std::size_t kPathMax = PATH_MAX;
constexpr int kMaxLinks = 40;

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto uninterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// How often openat2 is tried again when the kernel could not rule out that
// a ".." step escaped, because a rename or mount anywhere on the system ran
// at the same moment. Each try is quick; the bound keeps a storm of renames
// from holding the run.
constexpr int kRaceRetries = 1000;

// openat2 with RESOLVE_BENEATH keeps every step beneath the working
// directory: the kernel refuses an absolute path and a climbing ".." with
// EXDEV. RESOLVE_NO_SYMLINKS makes it stop at any link with ELOOP, so that
// what it opens was reached by the path's own names alone, which the caller
// has checked.
std::expected<UniqueFd, int> openWithoutLinks(const std::string& path) {
  open_how how{};
  how.flags = kReadFlags;
  how.mode = 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int racesLeft = kRaceRetries;
  for (;;) {
    const long fd = uninterrupted([&] { return ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how); });
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == EAGAIN && racesLeft-- > 0) continue;
    return std::unexpected(errno);
  }
}

std::expected<UniqueFd, int> openIn(int dir, const char* name, int flags) {
  UniqueFd fd(uninterrupted([&] { return ::openat(dir, name, flags); }));
  if (!fd.valid()) return std::unexpected(errno);
  return fd;
}

// The resolution of this module's own, one name at a time. Every directory
// walked into stays open, the working directory first, and ".." goes back to
// the one held before it: the system is never asked for "..", so the walk
// cannot climb out of the working directory, whatever is renamed meanwhile.
// Names are taken with O_NOFOLLOW; a link is read and its target's names go
// in front of the names still to walk, after the same checks as the path's.
class OwnWalk {
 public:
  std::expected<UniqueFd, int> open(std::string_view path);

 private:
  int here() const { return dirs_.back().get(); }
  void queueNames(std::string_view text);
  std::expected<void, int> stepDots(std::string_view name);
  std::expected<void, int> stepInto(const std::string& name);
  std::expected<void, int> followLink(int dir, const char* name);

  std::vector<UniqueFd> dirs_;
  std::vector<std::string> pending_;  // the names still to walk, the next one last
  int linksFollowed_ = 0;
};

std::expected<UniqueFd, int> OwnWalk::open(std::string_view path) {
  if (path.size() >= kPathMax) return std::unexpected(ENAMETOOLONG);
  if (path.empty()) return std::unexpected(ENOENT);
  if (path.front() == '/') return std::unexpected(EXDEV);
  auto start = openIn(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!start) return std::unexpected(start.error());
  dirs_.push_back(std::move(*start));
  queueNames(path);

  while (!pending_.empty()) {
    const std::string name = std::move(pending_.back());
    pending_.pop_back();
    std::expected<void, int> stepped;
    if (name == "." || name == "..") {
      stepped = stepDots(name);
    } else if (!pending_.empty()) {
      stepped = stepInto(name);
    } else {
      auto fd = openIn(here(), name.c_str(), kReadFlags | O_NOFOLLOW);
      // With O_NOFOLLOW, ELOOP says that the last name is a link.
      if (fd || fd.error() != ELOOP) return fd;
      stepped = followLink(here(), name.c_str());
    }
    if (!stepped) return std::unexpected(stepped.error());
  }
  // The path ended in ".", ".." or "/": it names the directory reached.
  return openIn(here(), ".", kReadFlags);
}

// Queues the names between the slashes of `text`, the first to be walked
// last in the queue. A trailing slash asks for a directory, as a final "."
// does.
void OwnWalk::queueNames(std::string_view text) {
  if (text.ends_with('/')) pending_.emplace_back(".");
  std::size_t end = text.size();
  for (;;) {
    const std::size_t slash = end == 0 ? std::string_view::npos : text.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (begin < end) pending_.emplace_back(text.substr(begin, end - begin));
    if (slash == std::string_view::npos) return;
    end = slash;
  }
}

// "." and ".." search the directory that they leave, as the system's own
// resolution does, so that a directory that may not be searched fails the
// same way here; opening "." in it is that search.
std::expected<void, int> OwnWalk::stepDots(std::string_view name) {
  if (auto search = openIn(here(), ".", O_PATH | O_CLOEXEC); !search) return std::unexpected(search.error());
  if (name == "..") {
    if (dirs_.size() == 1) return std::unexpected(EXDEV);
    dirs_.pop_back();
  }
  return {};
}

// A name with more names after it: a directory to walk into, or a link.
std::expected<void, int> OwnWalk::stepInto(const std::string& name) {
  auto step = openIn(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (!step) return std::unexpected(step.error());
  struct stat st {};
  if (::fstat(step->get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) {
    dirs_.push_back(std::move(*step));
    return {};
  }
  if (S_ISLNK(st.st_mode)) return followLink(step->get(), "");
  return std::unexpected(ENOTDIR);
}

// Reads the link `name` in `dir` (the link itself when `name` is empty) and
// queues its target, which resolves from the directory that holds the link.
std::expected<void, int> OwnWalk::followLink(int dir, const char* name) {
  if (linksFollowed_++ == kMaxLinks) return std::unexpected(ELOOP);
  std::string target(kPathMax, '\0');
  const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
  if (n < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(n) == target.size()) return std::unexpected(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(n));
  if (target.empty()) return std::unexpected(ENOENT);
  if (namesMetadata(target)) return std::unexpected(kIntoMetadata);
  if (target.front() == '/') return std::unexpected(EXDEV);
  queueNames(target);
  return {};
}

std::expected<UniqueFd, int> resolve(std::string_view path, Resolution resolution) {
  if (resolution == Resolution::kSystemFirst) {
    auto fd = openWithoutLinks(std::string(path));
    // ELOOP: a link on the path, whose target's names only the own walk
    // sees. ENOSYS, EPERM: a kernel before openat2, or a seccomp profile
    // that refuses it.
    if (fd || (fd.error() != ELOOP && fd.error() != ENOSYS && fd.error() != EPERM)) return fd;
  }
  return OwnWalk().open(path);
}

// Keeps a regular file or a directory. A regular file is then read as any
// file is, with O_NONBLOCK cleared.
std::expected<UniqueFd, int> keepFileOrDirectory(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return fd;
  if (!S_ISREG(st.st_mode)) return std::unexpected(kNotRegular);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return fd;
}

std::expected<UniqueFd, int> openChecked(std::string_view path, Resolution resolution) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (namesMetadata(path)) return std::unexpected(kIntoMetadata);
  auto fd = resolve(path, resolution);
  if (!fd) return fd;
  return keepFileOrDirectory(std::move(*fd));
}

}  // namespace

std::expected<UniqueFd, Error> openBeneath(std::string_view path, Resolution resolution) {
  auto fd = openChecked(path, resolution);
  if (!fd) return std::unexpected(Error("open " + std::string(path) + ": " + reasonFor(fd.error())));
  return std::move(*fd);
}

}  // namespace platform
