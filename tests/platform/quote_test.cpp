// quoteText(): double quotes around the text, escapes for what is not printable.
#include "platform/quote.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
  std::string text;
  std::string quoted;
};

TEST(QuoteText, EscapesWhatIsNotPrintable) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text 42", R"("plain text 42")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xC3\xA9 \xF0\x9F\xA4\x96", "\"caf\xC3\xA9 \xF0\x9F\xA4\x96\""},
      {"\xC2\x85|\xC2\xA0|\xE2\x80\x8B|\xEF\xBB\xBF", R"("\u0085|\u00a0|\u200b|\ufeff")"},
      {"\xFF", R"("\xff")"},
      {"a\xE2\x82", R"("a\xe2\x82")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(platform::quoteText(c.text), c.quoted) << c.quoted;
}

}  // namespace
