// Output on a descriptor that does not block: a runner may hand the program
// a standard output or standard error that is a pipe in non-blocking mode
// and read it slowly. Every message must still arrive whole and in order.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"

namespace run_test {
namespace {

enum class Piped { kOut, kErr, kBoth };

struct SlowRun {
  int exitCode = -1;
  std::string piped;  // what came through the slow pipe
  std::string other;  // the stream that went to a file, if one did
};

// Runs the binary with the chosen streams on one pipe of the smallest size,
// set to O_NONBLOCK in the child (the flag belongs to the pipe's open file
// description, so only the writing end has it), and reads the pipe a few
// hundred bytes at a time with pauses between. The other stream goes to a
// file. The run is killed after 60 seconds.
SlowRun runWithSlowReader(const std::map<std::string, std::string>& env, const TempDir& dir, Piped piped) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return {};
  }
  (void)::fcntl(pipeFds[0], F_SETPIPE_SZ, 4096);
  const TempDir otherDir;
  const std::string otherPath = otherDir.path() + "/other-stream";
  const pid_t pid = startQuillora(environmentOf(env), dir.path(), [&] {
    const int other = ::open(otherPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(piped == Piped::kErr ? other : pipeFds[1], 1);
    ::dup2(piped == Piped::kOut ? other : pipeFds[1], 2);
    ::fcntl(pipeFds[1], F_SETFL, ::fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
  });
  ::close(pipeFds[1]);

  SlowRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool killed = false;
  for (;;) {
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.piped.append(buf, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream other(otherPath, std::ios::binary);
  std::ostringstream text;
  text << other.rdbuf();
  run.other = text.str();
  return run;
}

constexpr int kListed = 3000;

// f0000.md to f2999.md, none of which is in the checkout, and then a.md.
std::vector<std::string> manyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kListed; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.md", i);
    names.emplace_back(name);
  }
  names.push_back("a.md");
  return names;
}

std::string linesForMissingFiles() {
  std::string out;
  for (const std::string& name : manyNames()) {
    out += "Reviewing file: " + name + "\n";
    if (name != "a.md") out += "Error reading file " + name + ": open " + name + ": no such file or directory\n";
  }
  return out;
}

// A body far larger than the pipe, so that the record cannot go in one write.
const std::string kLargeBody(200 * 1024, 'x');

// `text` with the date and time taken off the front of each fatal record.
std::string withoutStamps(const std::string& text) {
  static const std::regex stamp(R"((^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (Failed))");
  return std::regex_replace(text, stamp, "$1$2");
}

TEST(SlowReader, NoMessageIsLostOnANonBlockingPipe) {
  struct Case {
    const char* name;
    Piped piped;
    bool commentFails;
    int exitCode;
    std::string throughPipe;  // fatal records without their date and time
    std::string toFile;
  };
  const std::string lines = linesForMissingFiles();
  const std::string record = "Failed to post PR comment: unknown API error: 500\nRequest: "
                             "'/api/v1/repos/org/repo/issues/7/comments' with 'POST' method and '" +
                             kLargeBody + "' body\n";
  const Case cases[] = {
      {"standard output", Piped::kOut, false, 0, lines + "Successfully posted review comments.\n", ""},
      {"standard error", Piped::kErr, true, 1, record, lines},
      {"both on one pipe", Piped::kBoth, true, 1, lines + record, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.files = {jsonReply(fileList(manyNames()))};
    if (c.commentFails) script.comment = {httpReply(500, "Internal Server Error", kLargeBody)};
    ScriptedServer server(standIns(script));
    TempDir dir;
    dir.write("a.md", "a\n");
    const SlowRun run = runWithSlowReader(runEnv(server), dir, c.piped);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Compared by size first: a failure shows how much was lost without
    // printing hundreds of kilobytes.
    EXPECT_EQ(run.piped.size(), c.throughPipe.size() + (c.commentFails ? 20 : 0));
    EXPECT_TRUE(withoutStamps(run.piped) == c.throughPipe);
    EXPECT_TRUE(run.other == c.toFile);
  }
}

}  // namespace
}  // namespace run_test
