// SecretMask: the one mask over everything the run prints.
//
// The run builds it once, from the API key, the access token and the
// passwords of the URLs that the environment gives, and every text that it
// writes passes apply(), which shows each occurrence of a secret as "***".
// The system never puts a secret into a text itself, but a service or a
// library may echo one in a form of its own, so an occurrence is found in
// any mixture of these forms of its characters:
//   - as is;
//   - percent-escaped ("%2f" or "%2F"), a blank also as "+";
//   - backslash-escaped as JSON and quoteText() write them: \" \\ \/ \b \f
//     \n \r \t \a \v, \xNN, and \uNNNN (a surrogate pair for a character
//     beyond U+FFFF), hexadecimal digits in either case;
//   - such an escape quoted once more, as when quoteText() quotes a text
//     that holds JSON: \\\" for a double quote, \\n for a line end.
// So a text may be masked after it was quoted or encoded, and is.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Secrets shorter than this are not masked: they cannot be told apart from
// ordinary text.
inline constexpr std::size_t kMinMaskedSecretLength = 8;

class SecretMask {
 public:
  // A mask that knows no secret.
  SecretMask() = default;
  // Secrets shorter than kMinMaskedSecretLength are left out.
  explicit SecretMask(const std::vector<std::string>& secrets);

  // `text` with each occurrence of a secret, in any of the forms above,
  // replaced by "***": the leftmost first, and of those that begin at one
  // place the longest.
  std::string apply(std::string_view text) const;

 private:
  // The first place at or after `from` where an occurrence may begin, or
  // the text's size.
  std::size_t nextBeginning(std::string_view text, std::size_t from) const;

  std::vector<std::string> secrets_;
  std::array<bool, 256> begins_{};  // the bytes with which an occurrence may begin
};

}  // namespace platform
