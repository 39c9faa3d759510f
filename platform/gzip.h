// Decompression of gzip-encoded reply bodies.
//
// GzipDecoder takes the encoded body piece by piece as it arrives and hands
// the decoded bytes to a sink, so that a size limit applies to what is
// decoded and nothing beyond it is held. One or more gzip members may
// follow each other; an empty body decodes to nothing.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/error.h"

namespace platform {

class GzipDecoder {
 public:
  // Takes decoded bytes; false stops the decoding.
  using Sink = std::function<bool(std::string_view)>;

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes `data`. Gives false when the sink stopped the decoding, and an
  // error when the data is not gzip.
  std::expected<bool, Error> feed(std::string_view data, const Sink& sink);
  // Fails when the data ended inside a member.
  std::expected<void, Error> finish() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace platform
