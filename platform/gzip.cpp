#include "platform/gzip.h"

#include <zlib.h>

namespace platform {
namespace {

// Owns a zlib inflate stream.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

std::expected<std::string, Error> gunzip(std::string_view data, std::size_t limit) {
  Inflater inflater;
  if (!inflater.ok()) return std::unexpected(Error("gzip: cannot start decoder"));
  z_stream& zs = inflater.stream();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());

  std::string out;
  char buf[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (limit != 0 && out.size() > limit) return std::unexpected(Error("gzip: decoded body exceeds the size limit"));
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return out;
      // Another member follows.
      if (inflateReset(&zs) != Z_OK) return std::unexpected(Error("gzip: invalid data"));
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) return std::unexpected(Error("gzip: unexpected end of data"));
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return std::unexpected(Error(std::string("gzip: ") + (zs.msg ? zs.msg : "invalid data")));
    }
  }
}

}  // namespace platform
