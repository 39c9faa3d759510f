// The generate-content body: a text that is valid UTF-8 goes out as exactly
// the fixed frame around its JSON string, decoding which gives the text back,
// with no escape beyond those that JSON requires; any other text is refused.
#include <nlohmann/json.hpp>

#include "model_client/request_body.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

constexpr std::string_view kModel = "models/gemini-1.5-flash";
constexpr std::string_view kHead = "{\"model\":\"models/gemini-1.5-flash\", \"contents\":[{\"parts\":[{\"text\":\"";
constexpr std::string_view kTail = "\"}], \"role\":\"user\"}], \"generationConfig\":{}}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_support::asText(data, size);
  const auto body = model::encodeRequestBody(kModel, text);
  check(body.has_value() == fuzz_support::isWellFormed(text), "refused exactly when the text is not valid UTF-8");
  if (!body) {
    check(!body.error().text.empty(), "a refusal has a text");
    return 0;
  }

  check(body->starts_with(kHead) && body->ends_with(kTail), "the fixed frame stands around the text");
  const std::string_view encoded =
      std::string_view(*body).substr(kHead.size(), body->size() - kHead.size() - kTail.size());
  for (char c : encoded) check(static_cast<unsigned char>(c) >= 0x20, "no control character stands unescaped");
  check(fuzz_support::forEachEscape(encoded, fuzz_support::isRequiredJsonEscape), "only the escapes that JSON requires");

  const auto value = nlohmann::ordered_json::parse(*body, nullptr, false);
  check(!value.is_discarded(), "the body is JSON");
  check(value["contents"][0]["parts"][0]["text"] == text, "decoding gives the text back");

  // The same text given in three pieces, split at points taken from its own
  // first bytes, is encoded to the same body: characters and escapes that
  // straddle a join come out whole.
  if (size >= 2) {
    const std::size_t a = data[0] % (size + 1);
    const std::size_t b = a + data[1] % (size - a + 1);
    const std::string_view pieces[] = {text.substr(0, a), text.substr(a, b - a), text.substr(b)};
    const auto joined = model::encodeRequestBody(kModel, pieces);
    check(joined.has_value() && *joined == *body, "pieces give the same body as the whole text");
  }
  return 0;
}
