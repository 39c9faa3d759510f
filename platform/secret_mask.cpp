/*
 * Masks the secrets one after another, each pass searching the text the pass before it left.
 */
#include "platform/secret_mask.h"

namespace platform {

std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.size() < kMinMaskedSecretLength) continue;
    std::size_t pos = 0;
    while ((pos = out.find(secret, pos)) != std::string::npos) {
      out.replace(pos, secret.size(), "***");
      // Resumes behind the stars, so they are not searched again.
      pos += 3;
    }
  }
  return out;
}

}  // namespace platform
