// Masking of secrets in text that comes from outside.
//
// The system never builds a text that holds the API key or the access token.
// A reply body, a service's message or a Location value may still echo one
// back; such text passes through maskSecrets() before it is printed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Secrets shorter than this are not masked: they cannot be told apart from
// ordinary text.
inline constexpr std::size_t kMinMaskedSecretLength = 8;

// `text` with every occurrence of each secret replaced by "***".
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace platform
