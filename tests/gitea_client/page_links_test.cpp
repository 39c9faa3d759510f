// The "Link" header field's page numbers.
#include "gitea_client/page_links.h"

#include <gtest/gtest.h>

namespace {

using gitea::readPageLinks;

// A relation outside the four known ones is passed over: rel="other" with page=9 changes nothing.
// The page is found wherever it stands in the query, and its value is percent-decoded, so "%31"
// reads as 1. The relation may stand without quotes.
TEST(PageLinks, ReadsThePagesOfKnownRelations) {
  const auto links = readPageLinks(
      R"(<https://h/api/v1/repos/o/r/pulls/1/files?limit=0&page=2>; rel="next", )"
      R"(<https://h/api/v1/repos/o/r/pulls/1/files?page=5&limit=0>; rel="last",)"
      R"(<https://h/x?page=1>;rel="first", <https://h/x?page=%31>; rel=prev, <https://h/x?page=9>; rel="other")");
  EXPECT_EQ(links.next, 2);
  EXPECT_EQ(links.last, 5);
  EXPECT_EQ(links.first, 1);
  EXPECT_EQ(links.prev, 1);
}

// A field that can't be read leaves all four pages false instead of raising an error. One bad
// escape such as "%zz" discards the link even though page=2 follows it.
TEST(PageLinks, NothingInTheFieldFails) {
  for (const char* field : {"", ",", ";", "<", "<>", "<>; rel=\"next\"", "garbage; rel=\"next\"",
                            "<https://h/x?page=abc>; rel=\"next\"", "<https://h/%zz?page=2>; rel=\"next\"",
                            "<https://h/x?page=99999999999999999999>; rel=\"next\"", "<https://h/x?page=>; rel=\"next\"",
                            "<https://h/x>; rel=\"next\"", "<https://h/x?page=2>", "<https://h/x?page=2>; rel=\"",
                            "<\x01>; rel=\"next\""}) {
    const auto links = readPageLinks(field);
    EXPECT_FALSE(links.first || links.prev || links.next || links.last) << field;
  }
}

}  // namespace
