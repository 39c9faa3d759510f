/*
 * Builds the Markdown text of a review comment: reviewSection() puts a heading above one review,
 * and reviewComment() joins such sections under a title.
 */
#include "review_comment.h"

namespace {

constexpr std::string_view kTitleLine = "### \xF0\x9F\xA4\x96 Quillora\n\n";
constexpr std::string_view kSeparator = "\n\n---\n\n";

}  // namespace

bool isMarkdownFile(std::string_view name) { return name.size() >= 3 && name.ends_with(".md"); }

std::string reviewSection(std::string_view fileName, std::string_view review) {
  std::string section = "#### Review for `";
  section += fileName;
  section += "`\n\n";
  section += review;
  return section;
}

std::string reviewComment(const std::vector<std::string>& sections) {
  std::string comment(kTitleLine);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Separators stand only between sections; an empty list gives the title alone.
    if (i > 0) comment += kSeparator;
    comment += sections[i];
  }
  return comment;
}
