// logRecord(): the date-time prefix and the one line end of a fatal record.
#include "platform/output.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace {

struct RecordCase {
  std::string message;
  std::string afterStamp;
};

TEST(LogRecord, DatesTheFirstLineAndEndsWithOneLineEnd) {
  // A line end is added only where the message lacks one, so two at the end stay two and an empty
  // message gives a lone "\n". Percent signs must come through as they are, not be taken as
  // formats.
  const RecordCase cases[] = {
      {"Missing required environment variables", "Missing required environment variables\n"},
      {"already ended\n", "already ended\n"},
      {"two\nlines", "two\nlines\n"},
      {"unknown API error: 500\nRequest: '/x' with 'GET' method and '' body",
       "unknown API error: 500\nRequest: '/x' with 'GET' method and '' body\n"},
      {"ends with two\n\n", "ends with two\n\n"},
      {"100% %s %d", "100% %s %d\n"},
      {"", "\n"},
  };
  const std::regex stamp(R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
  for (const RecordCase& c : cases) {
    const std::string record = platform::logRecord(c.message);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(record, m, stamp)) << record;
    // The pattern is anchored at the start, so the length of the match is where the message
    // begins.
    EXPECT_EQ(record.substr(m.length()), c.afterStamp);
  }
}

}  // namespace
