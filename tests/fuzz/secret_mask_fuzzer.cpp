// The secret mask over hostile text: the first byte gives the length of a
// secret (8 to 40 bytes) that follows, the next one a place in the text
// that makes up the rest. Each form of the secret, put at that place, must
// be gone after masking, and so must every occurrence of the secret as is.
#include <functional>
#include <string>

#include "platform/text.h"
#include "platform/secret_mask.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/escaped_forms.h"

namespace {

using fuzz_support::check;

std::string quotedInside(const std::string& text) {
  const std::string quoted = platform::quoteText(text);
  return quoted.substr(1, quoted.size() - 2);
}

// The forms of `secret` that the mask must find; JSON ones only for valid
// UTF-8, which is all a JSON writer takes.
std::vector<std::string> formsOf(const std::string& secret) {
  using testing_support::jsonEscaped;
  using testing_support::percentEscaped;
  std::vector<std::string> forms = {secret,
                                    percentEscaped(secret),
                                    percentEscaped(secret, false, "%20"),
                                    percentEscaped(secret, true, "", false),
                                    quotedInside(secret)};
  if (fuzz_support::isWellFormed(secret)) {
    forms.push_back(jsonEscaped(secret));
    forms.push_back(jsonEscaped(secret, true));
    forms.push_back(quotedInside(jsonEscaped(secret, true)));
  }
  return forms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz_support::asText(data, size);
  if (input.size() < 2) return 0;
  const std::size_t length = 8 + static_cast<unsigned char>(input[0]) % 33;
  if (input.size() < 2 + length) return 0;
  const std::string secret(input.substr(1, length));
  const auto place = static_cast<unsigned char>(input[1 + length]);
  const std::string_view text = input.substr(2 + length);
  // A secret that holds "*" could be rebuilt around the "***" that replaces
  // another occurrence; the properties below do not hold for it.
  if (secret.find('*') != std::string::npos) return 0;

  const platform::SecretMask mask({secret});
  check(mask.apply(text).find(secret) == std::string::npos, "no occurrence as is survives");
  const std::size_t at = text.size() * place / 256;
  for (const std::string& form : formsOf(secret)) {
    const std::string written = std::string(text.substr(0, at)) + form + std::string(text.substr(at));
    const std::string masked = mask.apply(written);
    check(masked.find(form) == std::string::npos, "no form put into the text survives");
    // Each occurrence takes at least one byte of text for each byte of the
    // secret, so each "***" stands for at least 5 bytes more than it has.
    check(masked.size() + 5 <= written.size(), "masking shortens the text");
  }
  return 0;
}
