// systemErrorText(): the fixed English reasons, whatever the locale.
#include "platform/error.h"

#include <cstring>
#include <locale.h>
#include <string>

#include <gtest/gtest.h>

namespace {

// The GNU C library's own description in the C locale, with the first letter
// lowered unless the first word is written wholly in capitals.
std::string lowered(std::string description) {
  const std::string firstWord = description.substr(0, description.find(' '));
  bool allCapitals = true;
  for (char c : firstWord) allCapitals = allCapitals && !(c >= 'a' && c <= 'z');
  if (!allCapitals && description[0] >= 'A' && description[0] <= 'Z') description[0] = description[0] - 'A' + 'a';
  return description;
}

TEST(SystemErrorText, AgreesWithTheCLibraryDescriptions) {
  const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  for (int n = 1; n <= 132; ++n) {
    if (n == 41 || n == 58) continue;
    EXPECT_EQ(platform::systemErrorText(n), lowered(::strerror_l(n, c))) << "errno " << n;
  }
  ::freelocale(c);
}

TEST(SystemErrorText, ReadsTheNumberWhereThereIsNoDescription) {
  EXPECT_EQ(platform::systemErrorText(41), "errno 41");
  EXPECT_EQ(platform::systemErrorText(58), "errno 58");
  EXPECT_EQ(platform::systemErrorText(133), "errno 133");
  EXPECT_EQ(platform::systemErrorText(4096), "errno 4096");
}

}  // namespace
