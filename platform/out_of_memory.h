// Running out of memory as an error value.
//
// A step whose memory runs out, through std::bad_alloc or through
// std::length_error (a size from outside beyond what a string or a vector
// can hold), gives an error instead of ending the process. Each module
// catches at its own boundary, so nothing is thrown across one; a libcurl
// callback catches inside itself, as no exception may pass through C frames.
#pragma once

#include <cerrno>
#include <expected>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/error.h"

namespace platform {

// "cannot allocate memory".
inline std::string outOfMemoryText() { return systemErrorText(ENOMEM); }

// What `step()` gives, or what `onOutOfMemory()` gives when memory runs out
// inside the step. Whatever the step held is released first.
template <typename Step, typename OnOutOfMemory>
auto unlessOutOfMemory(Step&& step, OnOutOfMemory&& onOutOfMemory) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return onOutOfMemory();
}

// The same for a step that gives a std::expected with an Error: the error
// "cannot allocate memory" when memory runs out.
template <typename Step>
auto unlessOutOfMemory(Step&& step) -> decltype(step()) {
  return unlessOutOfMemory(step, [] { return std::unexpected(Error(outOfMemoryText())); });
}

}  // namespace platform
