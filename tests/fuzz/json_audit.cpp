/*
 * Streams the text through SAX callbacks without building a tree, keeping a stack with one pair of
 * key sets for each open object. Repeats are recorded and parsing goes on, so one pass gathers all
 * the findings; after a syntax error, those made up to that point remain.
 */
#include "tests/fuzz/json_audit.h"

#include <algorithm>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace fuzz_support {
namespace {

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
  // An exact repeat sets both flags, while "a" beside "A" sets only the folded one.
  bool key(string_t& name) override {
    Keys& keys = objects_.back();
    if (!keys.exact.insert(name).second) audit.repeatedKey = true;
    if (!keys.folded.insert(asciiLower(name)).second) audit.repeatedFoldedKey = true;
    // These are the UTF-8 bytes of U+017F, which folds to "s", and U+212A, which folds to "k";
    // asciiLower() leaves both unchanged.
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
  // Kept per object, so {"a":{"a":1}} repeats nothing.
  struct Keys {
    std::set<std::string> exact;
    std::set<std::string> folded;
  };
  bool open() {
    // Counts the container being opened: a bare number has depth 0, [[1]] has 2.
    audit.depth = std::max(audit.depth, ++open_);
    return true;
  }
  std::vector<Keys> objects_;
  std::size_t open_ = 0;
};

}  // namespace

KeyAudit auditKeys(std::string_view text) {
  KeyAuditor auditor;
  try {
    // Text after the first value makes this false, but a leading byte-order mark is skipped, so
    // callers test for one themselves.
    auditor.audit.wellFormed = nlohmann::json::sax_parse(text.begin(), text.end(), &auditor);
  } catch (const nlohmann::json::exception&) {
    auditor.audit.wellFormed = false;
  }
  return auditor.audit;
}

}  // namespace fuzz_support
