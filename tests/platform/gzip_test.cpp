// The streaming gzip decoder.
#include "platform/gzip.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_server.h"

namespace {

using platform::GzipDecoder;
using testing_support::gzipped;

// Decodes `data` fed in pieces of `pieceSize` bytes; the error text or the
// decoded bytes.
std::string decodeInPieces(std::string_view data, std::size_t pieceSize) {
  // One decoder takes all pieces in turn, so a header or block may be split between two calls.
  // finish comes after the last piece, when it is known that no more data follows.
  GzipDecoder decoder;
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += pieceSize) {
    auto fed = decoder.feed(data.substr(i, pieceSize), [&](std::string_view piece) {
      out.append(piece);
      return true;
    });
    if (!fed) return "error: " + fed.error().text;
  }
  if (auto end = decoder.finish(); !end) return "error: " + end.error().text;
  return out;
}

// Pieces of one byte split the stream at each possible place; the last size hands it over whole.
TEST(Gzip, DecodesWhateverThePiecesAreLike) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 1000) + ",";
  const std::string data = gzipped(text);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, data.size()}) {
    EXPECT_EQ(decodeInPieces(data, piece), text) << piece;
  }
}

TEST(Gzip, MembersFollowEachOther) {
  EXPECT_EQ(decodeInPieces(gzipped("abc") + gzipped("def"), 5), "abcdef");
}

TEST(Gzip, EmptyDataDecodesToNothing) { EXPECT_EQ(decodeInPieces("", 1), ""); }

TEST(Gzip, BadDataFails) {
  const std::string data = gzipped("some text that compresses");
  // The last 8 bytes of a gzip member are its checksum and length. Dropping 4 leaves the
  // compressed data whole, yet the stream still counts as cut short.
  EXPECT_EQ(decodeInPieces(data.substr(0, data.size() - 4), 3), "error: gzip: unexpected end of data");
  EXPECT_EQ(decodeInPieces("plain text", 3), "error: gzip: incorrect header check");
  // Bytes after a complete member are read as the header of another one.
  EXPECT_EQ(decodeInPieces(data + "junk", 64), "error: gzip: incorrect header check");
}

TEST(Gzip, TheSinkCanStopTheDecoding) {
  GzipDecoder decoder;
  std::size_t taken = 0;
  // About a megabyte of one letter packs into very little input, so a single feed yields many
  // pieces. Once 100,000 bytes are taken the sink returns false; feed then reports no error but
  // the value false, and the total stays below 1 << 20.
  auto fed = decoder.feed(gzipped(std::string(1 << 20, 'x')), [&](std::string_view piece) {
    taken += piece.size();
    return taken < 100'000;
  });
  ASSERT_TRUE(fed);
  EXPECT_FALSE(*fed);
  EXPECT_LT(taken, std::size_t{1 << 20});
}

}  // namespace
