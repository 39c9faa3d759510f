/*
 * Turns the Markdown text into steps in narrowing stages: the text becomes lines with their
 * indentation measured, the fenced block is cut out of them, and the steps list is walked within
 * that block. One index runs through the block's lines and is shared by reference: the outer loop
 * finds where an item starts, and StepReader moves the index past everything the item owns.
 * Failures travel up as error strings, and the first one ends the reading with no partial list.
 */
#include "tests/workflow/workflow_file.h"

#include <cstddef>
#include <optional>

namespace workflow_test {
namespace {

// A line of nothing but spaces is stored as blank with indent 0, so code that compares indentation
// has to test blank() first.
struct Line {
  std::size_t indent = 0;
  std::string text;  // without the indentation
  bool blank() const { return text.empty(); }
};

std::vector<Line> linesOf(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  // The test is <= so that text ending in a newline yields one last blank line: "a\n" gives "a"
  // and "". Empty text gives a single blank line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    const std::size_t indent = raw.find_first_not_of(' ');
    if (indent == std::string_view::npos) {
      lines.push_back({0, ""});
    } else {
      lines.push_back({indent, std::string(raw.substr(indent))});
    }
    start = end + 1;
  }
  return lines;
}

// The lines of the first ```yaml block after the heading line.
std::optional<std::vector<Line>> yamlBlock(std::string_view markdown, std::string_view heading) {
  const std::vector<Line> lines = linesOf(markdown);
  std::size_t i = 0;
  while (i < lines.size() && !(lines[i].indent == 0 && lines[i].text == heading)) ++i;
  while (i < lines.size() && !(lines[i].indent == 0 && lines[i].text == "```yaml")) ++i;
  // A missing heading leaves i at the end, so the fence search finds nothing either and this one
  // test covers both cases.
  if (i == lines.size()) return std::nullopt;
  std::vector<Line> block;
  for (++i; i < lines.size(); ++i) {
    if (lines[i].indent == 0 && lines[i].text == "```") return block;
    block.push_back(lines[i]);
  }
  // A block whose closing fence never comes counts as no block at all.
  return std::nullopt;
}

// `text` without a trailing " # comment" outside quotes.
std::string withoutComment(const std::string& text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      // A quote opens only at the start or after a space, so the apostrophe in "don't # note" does
      // not hide the comment and "don't" is kept.
      if (i == 0 || text[i - 1] == ' ') quote = c;
    } else if (c == '#' && (i == 0 || text[i - 1] == ' ')) {
      std::string kept = text.substr(0, i);
      while (!kept.empty() && kept.back() == ' ') kept.pop_back();
      return kept;
    }
  }
  return text;
}

// A scalar as YAML reads it: a value wholly in single quotes ('' stands for
// one quote) or double quotes loses them; anything else stands as written.
std::string scalar(const std::string& written) {
  const std::string text = withoutComment(written);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string value;
    // Stops short of the closing quote. In 'it''s' the first quote of the pair is copied and the
    // second skipped, which gives it's.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      value += text[i];
      if (text[i] == '\'' && text[i + 1] == '\'') ++i;
    }
    return value;
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

struct KeyValue {
  std::string key;
  std::string value;  // as written, comment included
};

std::optional<KeyValue> splitKey(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (colon + 1 < text.size() && text[colon + 1] != ' ') return std::nullopt;
  const std::size_t valueStart = text.find_first_not_of(' ', colon + 1);
  return KeyValue{text.substr(0, colon), valueStart == std::string::npos ? "" : text.substr(valueStart)};
}

// Reads one step whose first key stands on lines[i] (after its "- ") at
// `indent`; `i` ends past the step.
class StepReader {
 public:
  StepReader(const std::vector<Line>& lines, std::size_t indent) : lines_(lines), indent_(indent) {}

  std::expected<WorkflowStep, std::string> read(std::size_t& i, std::string first) {
    WorkflowStep step;
    std::string text = std::move(first);
    while (true) {
      // Steps past the key's own line before addKey, which expects i at the first line that could
      // be nested under the key. It also means that each call makes progress.
      ++i;
      auto added = addKey(step, text, i);
      if (!added) return std::unexpected(added.error());
      while (i < lines_.size() && (lines_[i].blank() || lines_[i].text.starts_with("#"))) ++i;
      // A line at any other indentation ends the step as well; it is left for readWorkflowSteps to
      // judge.
      if (i == lines_.size() || lines_[i].indent != indent_ || lines_[i].text.starts_with("- ")) return step;
      text = lines_[i].text;
    }
  }

 private:
  // The lines after the key, up to the next one at the key's indentation
  // or less; `i` ends past them.
  std::vector<Line> nested(std::size_t& i) const {
    std::vector<Line> inner;
    for (; i < lines_.size(); ++i) {
      // Blank lines have indent 0, so without the blank test an empty line inside a script would
      // cut it short.
      if (!lines_[i].blank() && lines_[i].indent <= indent_) break;
      inner.push_back(lines_[i]);
    }
    while (!inner.empty() && inner.back().blank()) inner.pop_back();
    return inner;
  }

  // The smallest indentation among the non-blank lines is taken off all of them: lines at 10 and
  // 12 spaces come out with 0 and 2. If all are blank, base stays npos but is never used.
  static std::string blockText(const std::vector<Line>& inner) {
    std::size_t base = std::string::npos;
    for (const Line& line : inner) {
      if (!line.blank() && line.indent < base) base = line.indent;
    }
    std::string text;
    for (const Line& line : inner) {
      if (!line.blank()) text += std::string(line.indent - base, ' ') + line.text;
      text += "\n";
    }
    return text;
  }

  static std::expected<std::map<std::string, std::string>, std::string> mapOf(const std::vector<Line>& inner) {
    std::map<std::string, std::string> map;
    for (const Line& line : inner) {
      if (line.blank() || line.text.starts_with("#")) continue;
      const auto kv = splitKey(line.text);
      // Tested before the quotes are removed, so "KEY: ''" is accepted as an empty string while a
      // bare "KEY:" is an error. A repeated key keeps its last value.
      if (!kv || kv->value.empty()) return std::unexpected("not a \"key: value\" line: " + line.text);
      map[kv->key] = scalar(kv->value);
    }
    return map;
  }

  // Expects i just after the key's line and moves it only for with, env and a "|" script, the keys
  // that own nested lines.
  std::expected<void, std::string> addKey(WorkflowStep& step, const std::string& text, std::size_t& i) const {
    const auto kv = splitKey(text);
    if (!kv) return std::unexpected("not a \"key: value\" line: " + text);
    const std::string value = withoutComment(kv->value);
    if (kv->key == "with" || kv->key == "env") {
      if (!value.empty()) return std::unexpected(kv->key + " must be a map");
      auto map = mapOf(nested(i));
      if (!map) return std::unexpected(map.error());
      (kv->key == "with" ? step.with : step.env) = std::move(*map);
      return {};
    }
    if (kv->key == "run" && value == "|") {
      step.run = blockText(nested(i));
      return {};
    }
    // Without this, a key with nothing after it would leave its field empty, which looks the same
    // as the key being absent.
    if (value.empty() || value == "|" || value == ">") return std::unexpected("unsupported value of " + kv->key);
    if (kv->key == "name") {
      step.name = scalar(value);
    } else if (kv->key == "id") {
      step.id = scalar(value);
    } else if (kv->key == "uses") {
      step.uses = scalar(value);
    } else if (kv->key == "if") {
      step.condition = scalar(value);
    } else if (kv->key == "run") {
      step.run = scalar(value);
    } else {
      return std::unexpected("a step key that is not played: " + kv->key);
    }
    return {};
  }

  // Held by reference, so the vector must outlive the reader.
  const std::vector<Line>& lines_;
  std::size_t indent_;
};

}  // namespace

std::expected<std::vector<WorkflowStep>, std::string> readWorkflowSteps(std::string_view markdown,
                                                                        std::string_view heading) {
  const auto block = yamlBlock(markdown, heading);
  if (!block) return std::unexpected("no ```yaml block after \"" + std::string(heading) + "\"");
  const std::vector<Line>& lines = *block;
  // Takes the first "steps:" at any depth, so with several jobs in the block only the first list
  // is read.
  std::size_t i = 0;
  while (i < lines.size() && lines[i].text != "steps:") ++i;
  if (i == lines.size()) return std::unexpected("no \"steps:\" in the workflow");
  const std::size_t stepsIndent = lines[i].indent;

  std::vector<WorkflowStep> steps;
  ++i;
  while (i < lines.size()) {
    const Line& line = lines[i];
    if (line.blank() || line.text.starts_with("#")) {
      ++i;
      continue;
    }
    // Items must stand deeper than "steps:"; the first line that does not ends the list, and what
    // follows is not looked at.
    if (line.indent <= stepsIndent) break;
    if (!line.text.starts_with("- ")) return std::unexpected("not the start of a step: " + line.text);
    // An item's keys line up with the text after "- ": a dash at column 6 puts them at 8.
    StepReader reader(lines, line.indent + 2);
    auto step = reader.read(i, line.text.substr(2));
    if (!step) return std::unexpected(step.error());
    steps.push_back(std::move(*step));
  }
  if (steps.empty()) return std::unexpected("the workflow has no steps");
  return steps;
}

}  // namespace workflow_test
