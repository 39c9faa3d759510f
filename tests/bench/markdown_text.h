// Markdown-like text of a given size for the benchmarks: headings, prose
// with quotes, code and links, list items and line ends; optionally with
// many characters beyond ASCII.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

inline std::string markdownText(std::size_t bytes, bool multilingual = false) {
  static constexpr std::array<std::string_view, 5> kAsciiLines = {
      "## A section heading\n\n",
      "The quick brown fox jumps over the lazy dog; \"quotes\", `code`, and a [link](https://example.org/?a=1&b=2).\n",
      "- a list item with *emphasis* and **strong** text\n",
      "Tabs\tand back\\slashes appear now and then, as do <tags> & ampersands.\n",
      "\n",
  };
  static constexpr std::array<std::string_view, 3> kMultilingualLines = {
      "Größe, naïve café, smörgåsbord — “typographic quotes” and déjà vu.\n",
      "日本語のテキストと中文文本, 한국어 텍스트, Ελληνικά, Русский текст.\n",
      "Emoji between words 🤖 📝 ✅ and math ∑ ∫ ≠ ≤.\n",
  };
  std::string text;
  text.reserve(bytes + 256);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += kAsciiLines[i % kAsciiLines.size()];
    if (multilingual) text += kMultilingualLines[i % kMultilingualLines.size()];
  }
  // Cut at a character boundary, then pad with ASCII to the exact size.
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text.append(bytes - cut, '.');
  return text;
}

}  // namespace bench
