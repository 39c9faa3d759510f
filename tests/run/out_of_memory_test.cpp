// Runs whose memory is capped (RLIMIT_AS in the child) meet a reply, a
// request body or a comment that memory cannot hold: that file fails with
// "cannot allocate memory" and the run goes on, or a Gitea step ends the
// run with its fatal record. The process is never ended by the failed
// allocation. Each cap leaves the rest of the run (about 24 MiB of address
// space) a wide margin, and each oversized item needs far more than it.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr char kNoMemory[] = "cannot allocate memory";

// Under AddressSanitizer these runs cannot be made: its shadow takes
// terabytes of address space as the binary starts, so no cap lets a run
// begin, and its operator new reports a failed allocation and ends the
// process rather than throw std::bad_alloc.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeCapped = false;
#else
constexpr bool kAddressSpaceCanBeCapped = true;
#endif

// Caps the child's address space at `mib` MiB.
testing_support::BeforeExec addressSpaceCap(std::size_t mib) {
  return [mib] {
    const rlimit limit{mib * kMiB, mib * kMiB};
    ::setrlimit(RLIMIT_AS, &limit);
  };
}

// `json` and blanks after it, `size` bytes once decoded, sent gzip-encoded.
Reply gzipReply(int status, std::string json, std::size_t size = 0) {
  if (json.size() < size) json.resize(size, ' ');
  return {httpReply(status, status == 200 ? "OK" : "Oops", testing_support::gzipped(json),
                    {{"Content-Encoding", "gzip"}})};
}

// A JSON array of `count` copies of `element`.
std::string arrayOf(std::size_t count, std::string_view element) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  return text + "]";
}

std::string replaced(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// a.md meets the oversized item, b.md is reviewed after it.
TEST(OutOfMemory, AnItemTooLargeForMemoryFailsItsFileOrItsStep) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "AddressSanitizer owns allocation failures";
  struct Case {
    std::string name;
    std::size_t capMiB;
    std::function<void(Script&)> script;
    std::size_t sparseFileMiB;  // a.md as a file of that many NUL bytes; 0: a short text
    int exitCode;
    std::string out;  // "{URL}" stands for the stand-in's URL
    std::string err;  // without the date-time
    std::size_t modelRequests;
  };
  const std::string modelUrl = "{URL}/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";
  auto aFails = [](const std::string& error) {
    return "Reviewing file: a.md\nError getting review for a.md: " + error +
           "\nReviewing file: b.md\nSuccessfully posted review comments.\n";
  };
  auto firstModelReply = [](Reply reply) {
    return [reply](Script& s) {
      s.model = [reply](int ordinal) {
        return ordinal == 1 ? reply : Reply{jsonReply(textAnswer("review " + std::to_string(ordinal)))};
      };
    };
  };
  auto fileListReply = [](Reply reply) { return [reply](Script& s) { s.files = reply; }; };
  const Case cases[] = {
      {"an answer body", 64, firstModelReply(gzipReply(200, textAnswer("fine"), 60 * kMiB)), 0, 0,
       aFails(kNoMemory), "", 2},
      {"an error reply's body, never tried again", 64,
       firstModelReply(gzipReply(503, R"({"error":{"code":503,"message":"busy"}})", 60 * kMiB)), 0, 0,
       aFails(kNoMemory), "", 2},
      {"an answer of 20 million candidates", 256,
       firstModelReply(gzipReply(200, R"({"candidates":)" + arrayOf(20'000'000, "{}") + "}")), 0, 0,
       aFails(kNoMemory), "", 2},
      {"the request body of a file of NUL bytes", 512, nullptr, 128, 0,
       aFails("Post \"" + modelUrl + "\": " + kNoMemory), "", 1},
      {"a file list body", 64, fileListReply(gzipReply(200, fileList({"a.md", "b.md"}), 60 * kMiB)), 0, 1, "",
       std::string("Failed to get PR files: ") + kNoMemory + "\n", 0},
      {"a file list of 12 million entries", 256, fileListReply(gzipReply(200, arrayOf(12'000'000, "null"))), 0, 1,
       "", std::string("Failed to get PR files: ") + kNoMemory + "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.files = {jsonReply(fileList({"a.md", "b.md"}))};
    if (c.script) c.script(script);
    ScriptedServer server(standIns(script));
    TempDir dir;
    dir.write("a.md", "# A\n");
    dir.write("b.md", "# B\n");
    if (c.sparseFileMiB > 0) {
      ASSERT_EQ(::truncate((dir.path() + "/a.md").c_str(), static_cast<off_t>(c.sparseFileMiB * kMiB)), 0);
    }
    const RunResult r = testing_support::runQuillora(runEnv(server), dir.path(), 60, addressSpaceCap(c.capMiB));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, replaced(c.out, "{URL}", server.url()));
    EXPECT_EQ(c.err.empty() ? r.err : withoutStamp(r.err), c.err);
    EXPECT_EQ(requestsWhere(server, isModelRequest).size(), c.modelRequests);
  }
}

// Eight reviews of 16 MiB of "<" each make a comment whose JSON body, with
// every "<" written as \u003c, needs 768 MiB.
TEST(OutOfMemory, ACommentTooLargeForMemoryEndsTheRunWithItsRecord) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "AddressSanitizer owns allocation failures";
  const Reply bigReview = gzipReply(200, textAnswer(std::string(16 * kMiB, '<')));
  Script script;
  std::vector<std::string> names;
  for (int i = 1; i <= 8; ++i) names.push_back("f" + std::to_string(i) + ".md");
  script.files = {jsonReply(fileList(names))};
  script.model = [bigReview](int) { return bigReview; };
  ScriptedServer server(standIns(script));
  TempDir dir;
  std::string out;
  for (const std::string& name : names) {
    dir.write(name, "text\n");
    out += "Reviewing file: " + name + "\n";
  }
  const RunResult r = testing_support::runQuillora(runEnv(server), dir.path(), 60, addressSpaceCap(512));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(withoutStamp(r.err), "Failed to post PR comment: Post \"" + server.url() +
                                     "/api/v1/repos/org/repo/issues/7/comments\": " + kNoMemory + "\n");
  EXPECT_EQ(requestsWhere(server, isCommentRequest).size(), 0u);
}

// A Gitea error reply whose body is not JSON is quoted whole in the fatal
// record. When memory holds the reply and its error but not the record's
// masked copies, the record is a fixed line that shows none of it, and the
// run still ends with status 1. With a 48 MiB body, caps from 240 to 300 MiB
// give this record (less fails the request, more prints the whole record):
// 270 MiB stands in the middle.
TEST(OutOfMemory, AFatalRecordTooLargeForMemoryIsAFixedLine) {
  if (!kAddressSpaceCanBeCapped) GTEST_SKIP() << "AddressSanitizer owns allocation failures";
  Script script;
  script.files = gzipReply(500, "", 48 * kMiB);
  ScriptedServer server(standIns(script));
  TempDir dir;
  const RunResult r = testing_support::runQuillora(runEnv(server), dir.path(), 60, addressSpaceCap(270));
  EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 200);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(withoutStamp(r.err), "(message too large to print: cannot allocate memory)\n") << r.err.substr(0, 200);
}

}  // namespace
}  // namespace run_test
