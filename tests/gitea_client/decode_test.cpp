// Decoding of 2xx reply bodies into records.
#include "gitea_client/decode.h"

#include <gtest/gtest.h>

namespace {

using gitea::decodeChangedFiles;
using gitea::decodeComment;
using gitea::decodeServerVersion;

// The file names of a decoded list, "<absent>" for a null entry, or the error.
std::string fileNames(std::string_view body) {
  // One string carries both outcomes, so a single table can list good and bad bodies; the "error:
  // " prefix keeps a failure from passing for a list, which starts with "[".
  auto files = decodeChangedFiles(body);
  if (!files) return "error: " + files.error().text;
  std::string out;
  // An entry without a file name adds an empty string, so a list of one such entry prints "[]",
  // the same as an empty list. In the tables below, "[]" beside a body that holds an object means
  // one entry with an empty name.
  for (std::size_t i = 0; i < files->size(); ++i) {
    const auto& f = (*files)[i];
    out += (i == 0 ? "" : ",") + (f ? f->filename : std::string("<absent>"));
  }
  return "[" + out + "]";
}

TEST(Decode, ChangedFileLists) {
  struct Case {
    std::string body;
    std::string names;
  };
  // Keys match whatever their letter case, and of two matching keys the later one wins, even when
  // it is null, which empties the name again. Underscores are not ignored: "file_name" is an
  // unknown key. Invalid UTF-8 is replaced rather than refused, one U+FFFD for each bad byte: the
  // lone FF gives one, the cut-off E2 82 gives two. The literals are split before "b" because a
  // hex escape would otherwise take that letter as a further digit.
  const Case cases[] = {
      {"[]", "[]"},
      {" null ", "[]"},
      {"\n[ ]\t", "[]"},
      {R"([{"filename":"a.md"},null,{"filename":"b"}])", "[a.md,<absent>,b]"},
      {R"([{"FileName":"x"}])", "[x]"},
      {R"([{"FILENAME":"x"}])", "[x]"},
      {R"([{"filename":"a","FILENAME":"b"}])", "[b]"},
      {R"([{"FILENAME":"b","filename":"a"}])", "[a]"},
      {R"([{"filename":"a","filename":null}])", "[]"},
      {R"([{"filename":"a\u00fc\n\"q\"\/"}])", "[a\xC3\xBC\n\"q\"/]"},
      {"[{\"filename\":\"a\xFF" "b\xE2\x82\"}]", "[a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD]"},
      {R"([{"x":{"y":[1,{"filename":2}]},"filename":"a","status":"added","other":[null,true]}])", "[a]"},
      {R"([{"file_name":"no","fileName2":"no"}])", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNames(c.body), c.names) << c.body;
  // An empty object is a present record with an empty name, while null is an entry without a
  // record; the comma shows that both keep their place in the list.
  EXPECT_EQ(fileNames("[{},null]"), "[,<absent>]");
}

TEST(Decode, AllFieldsOfAChangedFile) {
  auto files = decodeChangedFiles(
      R"([{"filename":"b.md","previous_filename":"a.md","status":"renamed","additions":3,"deletions":-2,)"
      R"("changes":9223372036854775807,"html_url":"h","contents_url":"c","raw_url":"r"}])");
  ASSERT_TRUE(files) << files.error().text;
  // Two dereferences, one for the result and one for the entry, which may be absent; the ASSERT
  // above covers just the first, and the object in the body ensures the second.
  const gitea::ChangedFile& f = *(*files)[0];
  EXPECT_EQ(f.previousFilename, "a.md");
  EXPECT_EQ(f.status, "renamed");
  EXPECT_EQ(f.additions, 3);
  EXPECT_EQ(f.deletions, -2);
  // The largest signed 64-bit value shows that the number does not pass through a double, which
  // would round it to 2^63.
  EXPECT_EQ(f.changes, 9223372036854775807);
  EXPECT_EQ(f.htmlUrl, "h");
  EXPECT_EQ(f.contentsUrl, "c");
  EXPECT_EQ(f.rawUrl, "r");
}

// C5 BF is U+017F and folds to "s", E2 84 AA is U+212A and folds to "k". Folding ASCII letters
// alone would miss both keys checked here and leave status empty and additions at its default.
TEST(Decode, TheKelvinSignAndTheLongSFoldLikeLetters) {
  auto files = decodeChangedFiles("[{\"\xC5\xBFtatus\":\"added\",\"lin\xE2\x84\xAA\":\"x\",\"addition\xC5\xBF\":4}]");
  ASSERT_TRUE(files) << files.error().text;
  EXPECT_EQ((*files)[0]->status, "added");
  EXPECT_EQ((*files)[0]->additions, 4);
}

TEST(Decode, IntegersWithinSixtyFourBitsOnly) {
  struct Case {
    std::string value;
    bool ok;
  };
  // The written form decides, not the numeric value: 1.0 and 1e2 are refused although they equal
  // whole numbers. Both ends of the signed range are accepted and the next number beyond each is
  // refused; 18446744073709551616 is 2^64, one more than even an unsigned 64-bit integer holds.
  const Case cases[] = {
      {"0", true},   {"-0", true},  {"9223372036854775807", true}, {"-9223372036854775808", true},
      {"1.0", false}, {"1.5", false}, {"1e2", false}, {"9223372036854775808", false},
      {"-9223372036854775809", false}, {"18446744073709551616", false}, {"\"1\"", false}, {"true", false},
  };
  for (const Case& c : cases) {
    auto files = decodeChangedFiles("[{\"additions\":" + c.value + "}]");
    EXPECT_EQ(files.has_value(), c.ok) << c.value;
  }
}

TEST(Decode, FailuresOfTheFileList) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The message gives the field's own spelling, so "FileName" in the body is reported as
  // "filename". One bad entry fails the whole list: the good "a.md" before the number 12 is not
  // returned.
  const Case cases[] = {
      {"{}", "json: the changed-file list: want an array or null, got an object"},
      {"\"x\"", "json: the changed-file list: want an array or null, got a string"},
      {R"(["x"])", "json: element of the changed-file list: want an object or null, got a string"},
      {"[[]]", "json: element of the changed-file list: want an object or null, got an array"},
      {R"([{"additions":1.5}])", "json: field \"additions\" of a changed file: want an integer within 64 bits, got the number 1.5"},
      {R"([{"filename":"a.md"},{"filename":12}])", "json: field \"filename\" of a changed file: want a string, got the number 12"},
      {R"([{"FileName":true}])", "json: field \"filename\" of a changed file: want a string, got a boolean"},
      {R"([{"status":{}}])", "json: field \"status\" of a changed file: want a string, got an object"},
      {"\xEF\xBB\xBF[]", "json: invalid character U+FEFF (byte-order mark) before the value"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNames(c.body), "error: " + c.error) << c.body;
  // These bodies break the JSON syntax itself, so just the start of the message is compared. An
  // empty or blank body belongs here, unlike "null", which reads as an empty list.
  for (const std::string body : {"", "   ", "[] x", "[]]", "[null,]", "[{\"filename\":\"a\"}", "nul", "[\x01]"}) {
    const std::string result = fileNames(body);
    EXPECT_TRUE(result.starts_with("error: json: parse error at ")) << body << ": " << result;
  }
}

TEST(Decode, Comments) {
  auto comment = decodeComment(
      R"({"id":7,"html_url":"h","pull_request_url":"p","issue_url":"i","original_author":"o",)"
      R"("original_author_id":3,"body":"b","created_at":"2024-02-29T12:30:00.5+01:00","updated_at":"2024-03-01T00:00:00Z",)"
      R"("user":{"id":1,"login":"l","login_name":"ln","source_id":2,"full_name":"f","email":"e","avatar_url":"a",)"
      R"("html_url":"u","language":"de","is_admin":true,"last_login":"2024-01-01T00:00:00Z","created":null,)"
      R"("restricted":false,"active":true,"prohibit_login":false,"location":"x","website":"w","description":"d",)"
      R"("visibility":"public","followers_count":4,"following_count":5,"starred_repos_count":6,"extra":[1]}})");
  ASSERT_TRUE(comment) << comment.error().text;
  EXPECT_EQ(comment->id, 7);
  // The date-time is checked but kept as the text that was sent, with its fraction and offset, not
  // converted to UTC.
  EXPECT_EQ(comment->createdAt, "2024-02-29T12:30:00.5+01:00");
  ASSERT_TRUE(comment->user);
  EXPECT_EQ(comment->user->login, "l");
  EXPECT_TRUE(comment->user->isAdmin);
  // A null date-time skips the format check and leaves the text empty.
  EXPECT_EQ(comment->user->created, "");
  EXPECT_EQ(comment->user->starredReposCount, 6);
}

TEST(Decode, CommentOutcomes) {
  struct Case {
    std::string body;
    std::string error;  // empty: decodes
  };
  // An empty error means the body decodes, so null and {} both give a comment. A failure inside
  // the user object fails the whole comment and is reported as a field "of a user".
  const Case cases[] = {
      {"null", ""},
      {"{}", ""},
      {R"({"user":null,"created_at":null})", ""},
      {R"({"id":"7"})", "json: field \"id\" of the comment: want an integer within 64 bits, got a string"},
      {"[]", "json: the comment: want an object or null, got an array"},
      {"\"x\"", "json: the comment: want an object or null, got a string"},
      {R"({"created_at":"yesterday"})", "json: field \"created_at\" of the comment: want an RFC 3339 date-time, got \"yesterday\""},
      {R"({"created_at":1700000000})", "json: field \"created_at\" of the comment: want an RFC 3339 date-time, got the number 1700000000"},
      {R"({"user":"me"})", "json: field \"user\" of the comment: want an object or null, got a string"},
      {R"({"user":[]})", "json: field \"user\" of the comment: want an object or null, got an array"},
      {R"({"user":{"is_admin":"yes"}})", "json: field \"is_admin\" of a user: want a boolean, got a string"},
      {R"({"user":{"last_login":"2024-01-01"}})", "json: field \"last_login\" of a user: want an RFC 3339 date-time, got \"2024-01-01\""},
  };
  for (const Case& c : cases) {
    auto comment = decodeComment(c.body);
    EXPECT_EQ(comment ? "" : comment.error().text, c.error) << c.body;
  }
  EXPECT_FALSE(decodeComment(""));
}

// A repeated "user" replaces the earlier record instead of merging into it: id 1 from the first
// object is back to 0 after the second, which has just a login. A later null removes the user,
// also under another letter case.
TEST(Decode, TheLastUserCountsWhole) {
  auto comment = decodeComment(R"({"user":{"id":1},"user":{"login":"x"}})");
  ASSERT_TRUE(comment && comment->user);
  EXPECT_EQ(comment->user->id, 0);
  EXPECT_EQ(comment->user->login, "x");
  comment = decodeComment(R"({"user":{"id":1},"USER":null})");
  ASSERT_TRUE(comment);
  EXPECT_FALSE(comment->user);
}

TEST(Decode, VersionReplies) {
  struct Case {
    std::string body;
    std::string version;
  };
  // White space around the version is kept, so trimming is left to the caller. A missing or null
  // version is an empty string, not an error.
  const Case cases[] = {
      {R"({"version":"1.21.0"})", "1.21.0"},
      {R"({"Version":" 1.21.0\n"})", " 1.21.0\n"},
      {R"({"go_version":"go1.21","version":"v1.2"})", "v1.2"},
      {"{}", ""},
      {"null", ""},
      {R"({"version":null})", ""},
      {R"({"version":1})", "error: json: field \"version\" of the version reply: want a string, got the number 1"},
      {R"({"version":["1"]})", "error: json: field \"version\" of the version reply: want a string, got an array"},
      {"[]", "error: json: the version reply: want an object or null, got an array"},
  };
  for (const Case& c : cases) {
    auto v = decodeServerVersion(c.body);
    EXPECT_EQ(v ? v->version : "error: " + v.error().text, c.version) << c.body;
  }
}

TEST(Decode, DateTimes) {
  // Lower-case "t" and "z" are accepted, as is second 60 for a leap second. The year 2000 has a 29
  // February because it divides by 400; 1900, in the list below, divides by 100 but not by 400.
  for (const char* ok : {"2024-02-29T12:30:00Z", "2024-01-01t00:00:00z", "2000-02-29T00:00:00+00:00",
                         "2024-01-01T00:00:00.123456789-05:30", "2016-12-31T23:59:60Z", "0000-01-01T00:00:00Z"}) {
    EXPECT_TRUE(gitea::isRfc3339DateTime(ok)) << ok;
  }
  for (const char* bad : {"2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                          "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z", "2024-01-00T00:00:00Z",
                          "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:61Z",
                          "2024-01-01T00:00:00", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00.Z",
                          "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00+05:60", "2024-01-01T00:00:00+0530",
                          "2024-01-01T00:00:00ZZ", "24-01-01T00:00:00Z", "2024-1-01T00:00:00Z", "", "yesterday"}) {
    EXPECT_FALSE(gitea::isRfc3339DateTime(bad)) << bad;
  }
}

TEST(Decode, DeepNestingInUnknownKeysCostsNoStack) {
  // With one recursive call per level, 300,000 levels at even 100 bytes a frame would need about
  // 30 MB of stack. The file name stands after the nested value, so the result also shows that
  // reading resumes at the right place.
  const std::string nested = std::string(300'000, '[') + std::string(300'000, ']');
  EXPECT_EQ(fileNames("[{\"x\":" + nested + ",\"filename\":\"a\"}]"), "[a]");
}

}  // namespace
