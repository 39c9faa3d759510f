#include "platform/gzip.h"

#include <zlib.h>

namespace platform {

// A zlib inflate stream and where it stands.
struct GzipDecoder::Stream {
  z_stream zs{};
  bool ready = false;
  bool inMember = false;  // bytes of a member have been read and its end not yet

  Stream() { ready = inflateInit2(&zs, 16 + MAX_WBITS) == Z_OK; }
  ~Stream() {
    if (ready) inflateEnd(&zs);
  }
};

GzipDecoder::GzipDecoder() : stream_(std::make_unique<Stream>()) {}
GzipDecoder::~GzipDecoder() = default;

std::expected<bool, Error> GzipDecoder::feed(std::string_view data, const Sink& sink) {
  Stream& s = *stream_;
  if (!s.ready) return std::unexpected(Error("gzip: cannot start the decoder"));
  z_stream& zs = s.zs;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[64 * 1024];
  bool outputPending = false;  // the last call filled the buffer: more may wait inside zlib
  while (zs.avail_in > 0 || outputPending) {
    if (!s.inMember) {
      if (zs.avail_in == 0) break;
      if (inflateReset(&zs) != Z_OK) return std::unexpected(Error("gzip: invalid data"));
      s.inMember = true;
    }
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return std::unexpected(Error(std::string("gzip: ") + (zs.msg ? zs.msg : "invalid data")));
    }
    const std::size_t produced = sizeof buf - zs.avail_out;
    if (produced > 0 && !sink(std::string_view(buf, produced))) return false;
    outputPending = zs.avail_out == 0;
    if (rc == Z_STREAM_END) {
      s.inMember = false;
      outputPending = false;
    }
    if (rc == Z_BUF_ERROR) break;  // no progress without more input
  }
  return true;
}

std::expected<void, Error> GzipDecoder::finish() const {
  if (stream_->inMember) return std::unexpected(Error("gzip: unexpected end of data"));
  return {};
}

}  // namespace platform
