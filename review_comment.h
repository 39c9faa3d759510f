// The review comment: which files are reviewed and how their reviews are
// put together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when `name` ends in ".md", compared byte for byte.
bool isMarkdownFile(std::string_view name);

// "#### Review for `NAME`\n\nREVIEW", nothing escaped.
std::string reviewSection(std::string_view fileName, std::string_view review);

// The title line followed by the sections joined with "\n\n---\n\n".
std::string reviewComment(const std::vector<std::string>& sections);
