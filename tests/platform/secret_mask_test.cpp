// SecretMask: a secret is found in every form in which a service, a library
// or the run's own quoting may write it.
#include "platform/secret_mask.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/escaped_forms.h"

namespace {

using platform::SecretMask;
using testing_support::jsonEscaped;
using testing_support::percentEscaped;

// quoteText() without its outer double quotes.
std::string quotedInside(const std::string& text) {
  const std::string quoted = platform::quoteText(text);
  return quoted.substr(1, quoted.size() - 2);
}

struct Form {
  const char* name;
  std::function<std::string(const std::string&)> write;
};

const Form kForms[] = {
    {"as is", [](const std::string& s) { return s; }},
    {"percent, upper case, blank as +", [](const std::string& s) { return percentEscaped(s, true, "+"); }},
    {"percent, lower case, blank as %20", [](const std::string& s) { return percentEscaped(s, false, "%20"); }},
    {"percent, every byte", [](const std::string& s) { return percentEscaped(s, true, "", false); }},
    {"JSON", [](const std::string& s) { return jsonEscaped(s, false); }},
    {"JSON, ASCII only", [](const std::string& s) { return jsonEscaped(s, true); }},
    {"quoted", [](const std::string& s) { return quotedInside(s); }},
    {"JSON, then quoted", [](const std::string& s) { return quotedInside(jsonEscaped(s, true)); }},
    {"quoted, then JSON", [](const std::string& s) { return jsonEscaped(quotedInside(s), false); }},
};

TEST(SecretMask, FindsASecretInEveryFormItMayBeWrittenIn) {
  const std::string secrets[] = {
      "AIzaSyD-plain_key.0123~",
      "key with blanks+plus/slash=eq&amp?",
      "quote\"back\\slash/tab\tend",
      "caf\xC3\xA9 \xF0\x9F\x98\x80 zero\xE2\x80\x8Bwidth",
      "ctl\x01\x7F\xFF" "byte",
  };
  for (const std::string& secret : secrets) {
    const SecretMask mask({secret});
    for (const Form& form : kForms) {
      if (std::string_view(form.name).starts_with("JSON") && secret.find('\xFF') != std::string::npos) continue;
      const std::string written = form.write(secret);
      EXPECT_EQ(mask.apply("before " + written + " after"), "before *** after")
          << form.name << ": " << written;
    }
  }
}

TEST(SecretMask, MasksOnlyWholeSecretsOfTheMinimumLength) {
  struct Case {
    std::vector<std::string> secrets;
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      {{"s3cret-token"}, "no secret here", "no secret here"},
      {{"s3cret-token"}, "s3cret-toke, %zz %4 \\u12 \\x \\", "s3cret-toke, %zz %4 \\u12 \\x \\"},
      {{"s3cret-token"}, "s3cret-tokens3cret-token!", "******!"},
      {{"s3cret-token"}, "S3CRET-TOKEN", "S3CRET-TOKEN"},
      {{"short12"}, "short12", "short12"},
      {{""}, "text", "text"},
      {{"abcdefgh", "abcdefghijkl"}, "abcdefghijkl!", "***!"},
      {{"abcdefghijkl", "ghijklmnop"}, "abcdefghijklmnop", "***mnop"},
      {{"pair\xF0\x9F\x98\x80-end"}, "pair\\ud83d-end", "pair\\ud83d-end"},
      {{"pair\xF0\x9F\x98\x80-end"}, "pair\\uD83D\\uDE00-end", "***"},
      {{"mixed forms/here"}, "mixed+f%6Frms\\/h\\u0065re", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(SecretMask(c.secrets).apply(c.text), c.masked) << c.text;
}

}  // namespace
