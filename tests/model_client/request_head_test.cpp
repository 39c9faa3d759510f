// The URL and the header fields of a generate-content request.
#include "model_client/request_head.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Pins the exact text of the request URL and header fields, so a change in escaping, order or
// spelling fails a comparison. The URL tests run whole addresses through generateContentUrl, and
// the table test then asks the two escapers, byte by byte, what they leave alone. The
// identification text is checked for its shape, and the header test compares the field with
// whatever clientIdentification returns.
TEST(RequestHead, UrlOfThisSystemsModel) {
  EXPECT_EQ(model::generateContentUrl("https://generativelanguage.googleapis.com", "models/gemini-1.5-flash", "k3y"),
            "https://generativelanguage.googleapis.com/v1beta/models/gemini-1.5-flash:generateContent"
            "?%24alt=json%3Benum-encoding%3Dint&key=k3y");
}

// Query rules write a blank as a plus sign, so a real plus in the key has to become %2B to stay
// distinct.
TEST(RequestHead, KeyInQueryEscaping) {
  EXPECT_EQ(model::generateContentUrl("https://h", "models/m", "a b+c/d=e&f~g.h_i-j%"),
            "https://h/v1beta/models/m:generateContent?%24alt=json%3Benum-encoding%3Dint"
            "&key=a+b%2Bc%2Fd%3De%26f~g.h_i-j%25");
}

// The slash stays a separator, while ? and # would end the path early and so become %3F and %23.
TEST(RequestHead, ModelNameWithItsOwnPathInPathEscaping) {
  EXPECT_EQ(model::generateContentUrl("https://h", "tunedModels/my model?#%", "k"),
            "https://h/v1beta/tunedModels/my%20model%3F%23%25:generateContent?%24alt=json%3Benum-encoding%3Dint&key=k");
}

TEST(RequestHead, EscapingTables) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  std::string pathKept;
  std::string queryKept;
  for (char c : everyByte) {
    const std::string one(1, c);
    // A byte is kept when its escaped form equals itself. Going in byte order makes the kept
    // characters come out sorted, as the expected strings are.
    if (model::pathEscape(one) == one) pathKept += c;
    if (model::queryEscape(one) == one) queryKept += c;
  }
  const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(pathKept, "$&+,-./" + alnum.substr(0, 10) + ":;=@" + alnum.substr(10, 26) + "_" + alnum.substr(36) + "~");
  EXPECT_EQ(queryKept, "-." + alnum.substr(0, 36) + "_" + alnum.substr(36) + "~");
  EXPECT_EQ(model::queryEscape(" "), "+");
  EXPECT_EQ(model::pathEscape(" "), "%20");
  // Multi-byte characters are escaped byte by byte, with capital hex digits.
  EXPECT_EQ(model::queryEscape("\xC3\xA9\x7f\x01"), "%C3%A9%7F%01");
}

TEST(RequestHead, HeaderFields) {
  const platform::HeaderFields fields =
      model::generateContentHeaders(model::clientIdentification(), "models/gemini-1.5-flash");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "x-goog-api-client");
  EXPECT_EQ(fields[0].value, model::clientIdentification());
  EXPECT_EQ(fields[1].name, "x-goog-request-params");
  EXPECT_EQ(fields[1].value, "model=models%2Fgemini-1.5-flash");
  EXPECT_EQ(fields[2].name, "Content-Type");
  EXPECT_EQ(fields[2].value, "application/json");
}

TEST(RequestHead, ClientIdentificationIsSixNameVersionTokens) {
  const std::string id = model::clientIdentification();
  std::istringstream tokens(id);
  std::string token;
  int count = 0;
  while (tokens >> token) {
    ++count;
    const std::size_t slash = token.find('/');
    ASSERT_NE(slash, std::string::npos) << token;
    EXPECT_GT(slash, 0u) << token;
    EXPECT_LT(slash + 1, token.size()) << token;
    EXPECT_EQ(token.find('/', slash + 1), std::string::npos) << token;
  }
  EXPECT_EQ(count, 6) << id;
  // Extraction with >> skips runs of blanks, so a doubled blank has to be searched for in the text
  // itself.
  EXPECT_EQ(id.find("  "), std::string::npos);
}

}  // namespace
