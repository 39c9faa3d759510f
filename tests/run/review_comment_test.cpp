// Which names are Markdown files, and how sections make the comment.
#include "review_comment.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks with exact strings how file names are selected and how the comment text is built:
// reviewSection() puts one review under a heading, and reviewComment() joins such sections below
// the title.
TEST(IsMarkdownFile, EndsInDotMdByteForByte) {
  for (const char* name : {"README.md", "docs/guide.md", ".md", "a.md.md", "dir.md/x.md", "spaced name.md"}) {
    EXPECT_TRUE(isMarkdownFile(name)) << name;
  }
  for (const char* name : {"", "md", ".m", "README.MD", "README.Md", "notes.markdown", "page.mdx", "README.md ",
                           "README.md\n", "src/main.go", "mdfile", "a.md/"}) {
    EXPECT_FALSE(isMarkdownFile(name)) << name;
  }
}

TEST(ReviewSection, PutsNameAndReviewInUnchanged) {
  EXPECT_EQ(reviewSection("README.md", "- fix"), "#### Review for `README.md`\n\n- fix");
  // Backticks in the name and a percent sign in the review pass through: nothing is escaped or
  // used as a format.
  EXPECT_EQ(reviewSection("a`b*_[c].md", "%s\n"), "#### Review for `a`b*_[c].md`\n\n%s\n");
  EXPECT_EQ(reviewSection("empty.md", ""), "#### Review for `empty.md`\n\n");
}

TEST(ReviewComment, TitleThenSectionsWithSeparatorsBetween) {
  const std::string title = "\x23\x23\x23\x20\xF0\x9F\xA4\x96\x20Quillora\x0A\x0A";
  EXPECT_EQ(reviewComment({"one"}), title + "one");
  EXPECT_EQ(reviewComment({"one", "two", "three"}), title + "one\n\n---\n\ntwo\n\n---\n\nthree");
  // Empty sections are kept, so two of them still have one separator between them.
  EXPECT_EQ(reviewComment({"", ""}), title + "\n\n---\n\n");
}

}  // namespace
