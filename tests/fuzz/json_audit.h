// A look at the keys of a JSON text through nlohmann/json's SAX parser, for
// the fuzz targets of the error-reply readings: whether any object repeats
// a key (exactly, or once ASCII letter case is folded), whether a key holds
// a character beyond ASCII that folds to an ASCII letter, and how deep the
// containers nest.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

struct KeyAudit {
  bool wellFormed = false;
  bool repeatedKey = false;        // the same key twice in one object
  bool repeatedFoldedKey = false;  // the same key twice once ASCII case is folded
  bool foldingBeyondAscii = false; // U+017F or U+212A in a key
  std::size_t depth = 0;           // deepest nesting of containers
};

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

namespace detail {

class KeyAuditor final : public nlohmann::json_sax<nlohmann::json> {
 public:
  KeyAudit audit;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    objects_.push_back({});
    return open();
  }
  bool key(string_t& name) override {
    Keys& keys = objects_.back();
    if (!keys.exact.insert(name).second) audit.repeatedKey = true;
    if (!keys.folded.insert(asciiLower(name)).second) audit.repeatedFoldedKey = true;
    if (name.find("\xC5\xBF") != std::string::npos || name.find("\xE2\x84\xAA") != std::string::npos) {
      audit.foldingBeyondAscii = true;
    }
    return true;
  }
  bool end_object() override {
    objects_.pop_back();
    --open_;
    return true;
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override {
    --open_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Keys {
    std::set<std::string> exact;
    std::set<std::string> folded;
  };
  bool open() {
    audit.depth = std::max(audit.depth, ++open_);
    return true;
  }
  std::vector<Keys> objects_;
  std::size_t open_ = 0;
};

}  // namespace detail

inline KeyAudit auditKeys(std::string_view text) {
  detail::KeyAuditor auditor;
  try {
    auditor.audit.wellFormed = nlohmann::json::sax_parse(text.begin(), text.end(), &auditor);
  } catch (const nlohmann::json::exception&) {
    auditor.audit.wellFormed = false;
  }
  return auditor.audit;
}

}  // namespace fuzz_support
