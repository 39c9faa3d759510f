// Opening a changed file for reading, beneath the working directory and out
// of the repository's metadata.
//
// openBeneath() resolves `path` from the working directory and opens what it
// names read-only, close-on-exec, without waiting: a FIFO or a device never
// holds the caller. It gives the descriptor of a regular file or of a
// directory, or an error reading "open PATH: REASON" (the path bare):
//   - a path holding a zero byte: "invalid argument", before the system is
//     asked;
//   - a name ".git", ASCII case ignored, anywhere in the path, or in the
//     target of a symbolic link met on the way: "path leads into repository
//     metadata", whatever exists at that place, checked on the names before
//     any of them is walked (".github", ".git.md" are other names);
//   - an absolute path, a ".." step above the working directory, a link whose
//     target is absolute or climbs above it: "path leads outside the working
//     directory";
//   - anything but a regular file or a directory: "not a regular file";
//   - any other failure: systemErrorText() of the system's error number.
// Past the first two, the failure is the first that the walk meets, step by
// step, as in the system's own resolution. Links whose targets stay beneath
// are followed at every step, at most 40 on one path, as the system allows.
//
// A path without links is opened by openat2 (Linux 5.6 and later), which
// keeps it beneath and stops at any link. A path with links, and every path
// where openat2 is missing or refused (ENOSYS, EPERM), goes through a
// resolution of this module's own: one name at a time from a descriptor of
// the working directory, each link read and its target walked by the same
// rules. Both give the same results and texts; Resolution::kOwnWalk forces
// the second for every path.
#pragma once

#include <expected>
#include <string_view>

#include "platform/error.h"
#include "platform/unique_fd.h"

namespace platform {

enum class Resolution { kSystemFirst, kOwnWalk };

std::expected<UniqueFd, Error> openBeneath(std::string_view path,
                                           Resolution resolution = Resolution::kSystemFirst);

}  // namespace platform
