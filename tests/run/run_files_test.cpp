// The file loop: which entries are reviewed, the per-file messages, the
// prompt each file's content goes into, and the comment made of the reviews.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

constexpr char kTitle[] = "### \xF0\x9F\xA4\x96 Quillora\n\n";
constexpr char kNothingPosted[] = "No Markdown files to review or no suggestions found.\n";

struct LoopRun {
  RunResult result;
  std::vector<RecordedRequest> modelRequests;
  std::vector<RecordedRequest> commentRequests;
};

// Runs with a checkout made by `prepare` and the stand-ins of `script`, the
// child doing `beforeExec` first.
LoopRun runOn(const Script& script, const std::function<void(const TempDir&)>& prepare,
              const testing_support::BeforeExec& beforeExec = nullptr) {
  ScriptedServer server(standIns(script));
  TempDir dir;
  prepare(dir);
  LoopRun run{testing_support::runQuillora(runEnv(server), dir.path(), 30, beforeExec),
              requestsWhere(server, isModelRequest), requestsWhere(server, isCommentRequest)};
  expectNoSecrets(run.result);
  return run;
}

TEST(FileLoop, TakesEntriesEndingInDotMdOnly) {
  Script script;
  script.files = {jsonReply(
      R"([null, {"filename":""}, {}, {"filename":".md"}, {"filename":"md"}, {"filename":"README.MD"},)"
      R"( {"filename":"notes.markdown"}, {"filename":"page.mdx"}, {"filename":"README.md "},)"
      R"( {"filename":"gone.md","status":"removed"}, {"filename":"dup.md"}, {"filename":"dup.md"}])")};
  const LoopRun run = runOn(script, [](const TempDir& dir) {
    for (const char* name : {".md", "md", "README.MD", "notes.markdown", "page.mdx", "README.md ", "gone.md", "dup.md"}) {
      dir.write(name, std::string("content of ") + name);
    }
  });
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.out,
            "Reviewing file: .md\n"
            "Reviewing file: gone.md\n"
            "Reviewing file: dup.md\n"
            "Reviewing file: dup.md\n"
            "Successfully posted review comments.\n");
  ASSERT_EQ(run.modelRequests.size(), 4u);
  EXPECT_EQ(promptOf(run.modelRequests[0]), expectedPrompt("content of .md"));
  ASSERT_EQ(run.commentRequests.size(), 1u);
  EXPECT_EQ(commentOf(run.commentRequests[0]),
            std::string(kTitle) +
                "#### Review for `.md`\n\nreview 1\n\n---\n\n"
                "#### Review for `gone.md`\n\nreview 2\n\n---\n\n"
                "#### Review for `dup.md`\n\nreview 3\n\n---\n\n"
                "#### Review for `dup.md`\n\nreview 4");
}

TEST(FileLoop, AFailedFileIsReportedAndLeftOut) {
  Script script;
  script.files = {jsonReply(fileList(
      {"ok1.md", "notes.md", "folder.md", "escape.md", "latin1.md", "refused.md", "ok2.md"}))};
  script.model = [](int ordinal) {
    if (ordinal == 2) return Reply{jsonReply(R"({"error":{"code":400,"message":"bad request"}})", 400, "Bad Request")};
    return Reply{jsonReply(textAnswer("review " + std::to_string(ordinal)))};
  };
  const LoopRun run = runOn(script, [](const TempDir& dir) {
    dir.write("ok1.md", "one\n");
    std::filesystem::create_directories(dir.path() + "/folder.md");
    std::filesystem::create_symlink("/etc/hostname", dir.path() + "/escape.md");
    dir.write("latin1.md", "caf\xE9\n");
    dir.write("refused.md", "refused\n");
    dir.write("ok2.md", "two\n");
  });
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  // The model errors' own texts belong to the model client; here they only
  // have to be one message each, in its place.
  const std::regex expected(
      "Reviewing file: ok1\\.md\n"
      "Reviewing file: notes\\.md\n"
      "Error reading file notes\\.md: open notes\\.md: no such file or directory\n"
      "Reviewing file: folder\\.md\n"
      "Error reading file folder\\.md: read folder\\.md: is a directory\n"
      "Reviewing file: escape\\.md\n"
      "Error reading file escape\\.md: open escape\\.md: path leads outside the working directory\n"
      "Reviewing file: latin1\\.md\n"
      "Error getting review for latin1\\.md: [^\n]+\n"
      "Reviewing file: refused\\.md\n"
      "Error getting review for refused\\.md: [^]+\n"
      "Reviewing file: ok2\\.md\n"
      "Successfully posted review comments\\.\n");
  EXPECT_TRUE(std::regex_match(run.result.out, expected)) << run.result.out;
  // The content that is not UTF-8 never reached the service.
  ASSERT_EQ(run.modelRequests.size(), 3u);
  EXPECT_EQ(promptOf(run.modelRequests[1]), expectedPrompt("refused\n"));
  ASSERT_EQ(run.commentRequests.size(), 1u);
  EXPECT_EQ(commentOf(run.commentRequests[0]), std::string(kTitle) +
                                                   "#### Review for `ok1.md`\n\nreview 1\n\n---\n\n"
                                                   "#### Review for `ok2.md`\n\nreview 3");
}

TEST(FileLoop, NoFileHoldsTheRun) {
  // FIFOs with and without a writer, a link to one and a socket: a read of
  // any of them could wait for ever. The run is killed after 30 seconds.
  platform::UniqueFd heldPipe;
  platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  Script script;
  script.files = {jsonReply(fileList({"pipe.md", "held-pipe.md", "pipe-link.md", "sock.md", "ok.md"}))};
  const LoopRun run = runOn(script, [&](const TempDir& dir) {
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe.md").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() + "/held-pipe.md").c_str(), 0600), 0);
    heldPipe.reset(::open((dir.path() + "/held-pipe.md").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    std::filesystem::create_symlink("pipe.md", dir.path() + "/pipe-link.md");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir.path() + "/sock.md").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    dir.write("ok.md", "ok\n");
  });
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  std::string expected;
  for (const char* name : {"pipe.md", "held-pipe.md", "pipe-link.md", "sock.md"}) {
    expected += std::string("Reviewing file: ") + name + "\nError reading file " + name + ": open " + name +
                ": not a regular file\n";
  }
  EXPECT_EQ(run.result.out, expected + "Reviewing file: ok.md\nSuccessfully posted review comments.\n");
  ASSERT_EQ(run.modelRequests.size(), 1u);
  EXPECT_EQ(promptOf(run.modelRequests[0]), expectedPrompt("ok\n"));
}

TEST(FileLoop, AFileTooLargeForMemoryFailsAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's operator new ends the process where the C++ runtime's throws, "
                  "and its runtime cannot start in a bounded address space";
#endif
  // A sparse file of 1 TiB takes no room on the disk; in an address space of
  // 4 GiB its buffer cannot be had.
  const testing_support::BeforeExec boundAddressSpace = [] {
    const rlimit limit{4ULL << 30, 4ULL << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
  };
  Script script;
  script.files = {jsonReply(fileList({"big.md", "ok.md"}))};
  const LoopRun run = runOn(
      script,
      [](const TempDir& dir) {
        dir.write("big.md", "");
        ASSERT_EQ(::truncate((dir.path() + "/big.md").c_str(), 1LL << 40), 0);
        dir.write("ok.md", "ok\n");
      },
      boundAddressSpace);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(run.result.out,
            "Reviewing file: big.md\n"
            "Error reading file big.md: read big.md: cannot allocate memory\n"
            "Reviewing file: ok.md\n"
            "Successfully posted review comments.\n");
  ASSERT_EQ(run.modelRequests.size(), 1u);
  EXPECT_EQ(promptOf(run.modelRequests[0]), expectedPrompt("ok\n"));
}

TEST(FileLoop, NothingIsPostedWithoutASection) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"no entry", {}},
      {"no Markdown entry", {"src/main.go", "README.MD"}},
      {"every Markdown file failed", {"notes.md", "src/main.go", "missing/guide.md"}},
  };
  for (const auto& [what, names] : cases) {
    Script script;
    script.files = {jsonReply(fileList(names))};
    const LoopRun run = runOn(script, [](const TempDir& dir) { dir.write("src/main.go", "package main\n"); });
    SCOPED_TRACE(what);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.result.out.ends_with(kNothingPosted)) << run.result.out;
    EXPECT_TRUE(run.modelRequests.empty());
    EXPECT_TRUE(run.commentRequests.empty());
  }
}

TEST(FileLoop, EachContentIsSentInsideThePromptAsData) {
  const std::string contents[] = {
      "",
      "# Title\n",
      "no final line end",
      "ends with two\n\n",
      "%s %d %% %v {{.}} ${x}",
      "`code` \"quoted\" \\back\\ <b>&amp;</b>",
      "\xEF\xBB\xBF" "bom and\r\ncrlf\r\n",
      std::string("tab\tbell\a zero\0byte", 19),
      "caf\xC3\xA9 \xF0\x9F\xA4\x96 \xE2\x80\xA8",
  };
  Script script;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(contents); ++i) names.push_back("file" + std::to_string(i) + ".md");
  script.files = {jsonReply(fileList(names))};
  const LoopRun run = runOn(script, [&](const TempDir& dir) {
    for (std::size_t i = 0; i < std::size(contents); ++i) dir.write(names[i], contents[i]);
  });
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  ASSERT_EQ(run.modelRequests.size(), std::size(contents));
  for (std::size_t i = 0; i < std::size(contents); ++i) {
    EXPECT_EQ(promptOf(run.modelRequests[i]), expectedPrompt(contents[i])) << names[i];
  }
}

TEST(FileLoop, TheCommentHoldsEachReviewUnchanged) {
  // Each file's review text is the model's answer for it; each answer body
  // and the review text it gives.
  const std::pair<std::string, std::string> answers[] = {
      {textAnswer("- fix \"teh\"\n\n1. `x` -> `y`"), "- fix \"teh\"\n\n1. `x` -> `y`"},
      {R"({"candidates":[]})", "No suggestions found."},
      {R"({})", "No suggestions found."},
      {R"({"candidates":[{"content":null,"finishReason":1}]})", "No suggestions found."},
      {R"({"candidates":[{"content":{"role":"model"},"finishReason":1}]})", "No suggestions found."},
      {R"({"candidates":[{"content":{"parts":[],"role":"model"},"finishReason":1}]})", "No suggestions found."},
      {R"({"candidates":[{"content":{"parts":[{"text":"first "},)"
       R"({"inlineData":{"mimeType":"image/png","data":"AAAA"}},{"text":"second"}],"role":"model"}}]})",
       "first second"},
      {R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png","data":"AAAA"}}]}}]})", ""},
      {textAnswer(""), ""},
      {R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},{"content":{"parts":[{"text":"two"}]}}]})", "one"},
      {R"({"candidates":[{"content":{"parts":[{"text":"cut sh"}]},"finishReason":2}]})", "cut sh"},
      {textAnswer("  %s\n"), "  %s\n"},
  };
  Script script;
  script.model = [&answers](int ordinal) { return Reply{jsonReply(answers[ordinal - 1].first)}; };
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(answers); ++i) names.push_back("doc" + std::to_string(i) + ".md");
  names[1] = "odd `name` *with* [marks].md";
  script.files = {jsonReply(fileList(names))};
  const LoopRun run = runOn(script, [&](const TempDir& dir) {
    for (const std::string& name : names) dir.write(name, "text\n");
  });
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_TRUE(run.result.out.ends_with("Successfully posted review comments.\n")) << run.result.out;
  std::string expected = kTitle;
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    if (i > 0) expected += "\n\n---\n\n";
    expected += "#### Review for `" + names[i] + "`\n\n" + answers[i].second;
  }
  ASSERT_EQ(run.commentRequests.size(), 1u);
  EXPECT_EQ(commentOf(run.commentRequests[0]), expected);
}

TEST(FileLoop, OneSectionHasNoSeparator) {
  Script script;
  script.files = {jsonReply(fileList({"only.md"}))};
  script.model = [](int) { return Reply{jsonReply(textAnswer(""))}; };
  const LoopRun run = runOn(script, [](const TempDir& dir) { dir.write("only.md", "x"); });
  ASSERT_EQ(run.commentRequests.size(), 1u);
  EXPECT_EQ(commentOf(run.commentRequests[0]), std::string(kTitle) + "#### Review for `only.md`\n\n");
}

}  // namespace
}  // namespace run_test
