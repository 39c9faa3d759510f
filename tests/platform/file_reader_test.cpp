// readFile() against a real directory tree in a temporary folder.
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;

// Reads files, links, folders and a pipe through readFile and compares the bytes or the exact
// error text. The fixture builds a small tree and makes its work folder the current directory,
// because the tests pass relative paths and the reader refuses whatever leads out of that
// directory. Two tests add a second thread, one to feed a pipe and one to disturb path resolution
// with renames. This count of open descriptors is taken before and after a read; the listing's own
// descriptor is in both counts, so it cancels out.
std::size_t openDescriptorCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A checkout in ROOT/work, which is the working directory during each test,
// with a file ROOT/outside.md beside it that no path may reach.
class FileReaderTest : public ::testing::Test {
 protected:
  // The old directory is recorded first and the change to the new one comes last.
  void SetUp() override {
    previous_ = fs::current_path();
    root_.write("outside.md", "outside\n");
    root_.write("work/README.md", "# Title\n");
    root_.write("work/docs/guide.md", "guide\n");
    root_.write("work/empty.md", "");
    fs::create_directories(work() + "/folder.md");
    // The first argument is stored as plain text and resolved from the folder of the link, not
    // from the current directory. That is why the link in docs needs "../README.md", and why a
    // link to a missing file can be created at all.
    fs::create_symlink("docs/guide.md", work() + "/inside-link.md");
    fs::create_symlink("../README.md", work() + "/docs/up-link.md");
    fs::create_symlink("docs", work() + "/docs-link");
    fs::create_symlink(root_.path() + "/outside.md", work() + "/absolute-link.md");
    fs::create_symlink(work() + "/README.md", work() + "/absolute-inside-link.md");
    fs::create_symlink("../outside.md", work() + "/climbing-link.md");
    fs::create_symlink("nowhere.md", work() + "/dangling-link.md");
    fs::create_symlink("loop-b.md", work() + "/loop-a.md");
    fs::create_symlink("loop-a.md", work() + "/loop-b.md");
    fs::current_path(work());
  }
  // Runs before root_ is destroyed, so the process is no longer inside the temporary folder by
  // then.
  void TearDown() override { fs::current_path(previous_); }

  std::string work() const { return root_.path() + "/work"; }

  testing_support::TempDir root_;
  fs::path previous_;
};

struct ReadCase {
  std::string path;
  bool ok;
  std::string expected;  // the content, or the error text
};

// A ".." step or a link is fine as long as it ends inside the working directory. An absolute path
// or link target is refused even when it names a file inside. A folder can be opened and fails
// only on reading, hence "read" and not "open" in its error text.
TEST_F(FileReaderTest, ReadsOrRefusesEachPath) {
  // Longer than the 255 bytes that common Linux file systems allow for one name.
  const std::string tooLong(300, 'x');
  const ReadCase cases[] = {
      {"README.md", true, "# Title\n"},
      {"docs/guide.md", true, "guide\n"},
      {"empty.md", true, ""},
      {"inside-link.md", true, "guide\n"},
      {"docs/up-link.md", true, "# Title\n"},
      {"docs-link/guide.md", true, "guide\n"},
      {"docs/../README.md", true, "# Title\n"},
      {"notes.md", false, "open notes.md: no such file or directory"},
      {"missing/notes.md", false, "open missing/notes.md: no such file or directory"},
      {"dangling-link.md", false, "open dangling-link.md: no such file or directory"},
      {"", false, "open : no such file or directory"},
      {"README.md/x.md", false, "open README.md/x.md: not a directory"},
      {"folder.md", false, "read folder.md: is a directory"},
      {"loop-a.md", false, "open loop-a.md: too many levels of symbolic links"},
      {tooLong + ".md", false, "open " + tooLong + ".md: file name too long"},
      {"../outside.md", false, "open ../outside.md: path leads outside the working directory"},
      {"docs/../../outside.md", false, "open docs/../../outside.md: path leads outside the working directory"},
      {work() + "/README.md", false, "open " + work() + "/README.md: path leads outside the working directory"},
      {"absolute-link.md", false, "open absolute-link.md: path leads outside the working directory"},
      {"absolute-inside-link.md", false, "open absolute-inside-link.md: path leads outside the working directory"},
      {"climbing-link.md", false, "open climbing-link.md: path leads outside the working directory"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t descriptorsBefore = openDescriptorCount();
    const auto result = platform::readFile(c.path);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << "a descriptor was left open";
    // Must stop the test on a mismatch, since the next line takes the value or the error according
    // to c.ok.
    ASSERT_EQ(result.has_value(), c.ok) << (result ? *result : result.error().text);
    EXPECT_EQ(c.ok ? *result : result.error().text, c.expected);
  }
}

TEST_F(FileReaderTest, ZeroByteInPathIsRefusedBeforeTheSystemIsAsked) {
  // The system would stop at the zero byte and open README.md.
  const std::string path("README.md\0.md", 13);
  const auto result = platform::readFile(path);
  ASSERT_FALSE(result);
  // The error text repeats the whole path, zero byte included, and comparing std::string values
  // looks past that byte.
  EXPECT_EQ(result.error().text, "open " + path + ": invalid argument");
}

TEST_F(FileReaderTest, KeepsEveryByte) {
  static constexpr char kBytes[] = "\xEF\xBB\xBFline\r\n\0zero\xFF\xFE bad utf-8\n\n";
  // The explicit length keeps the zero byte in the middle; minus 1 drops the terminator of the
  // literal.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  root_.write("work/bytes.md", bytes);
  std::string large;
  for (int i = 0; i < 200'000; ++i) large += static_cast<char>('a' + i % 26);
  root_.write("work/large.md", large);

  EXPECT_EQ(platform::readFile("bytes.md").value(), bytes);
  EXPECT_EQ(platform::readFile("large.md").value(), large);
}

TEST_F(FileReaderTest, ReadsToTheEndWhenTheSizeIsUnknown) {
  // A pipe has no size, so the buffer has to grow until the writer is done.
  ASSERT_EQ(::mkfifo("pipe.md", 0600), 0);
  // 300,000 bytes are more than a Linux pipe holds by default, so the data cannot arrive in one
  // go.
  std::string sent;
  for (int i = 0; i < 300'000; ++i) sent += static_cast<char>('0' + i % 10);
  // Opening a pipe for writing waits until someone opens it for reading, so the writer needs its
  // own thread.
  std::thread writer([&] {
    const int fd = ::open("pipe.md", O_WRONLY | O_CLOEXEC);
    std::string_view rest = sent;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  const auto result = platform::readFile("pipe.md");
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the program.
  writer.join();
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, sent);
}

TEST_F(FileReaderTest, RenamesElsewhereDoNotFailAClimbingPath) {
  // A rename anywhere on the system while a ".." step is resolved makes the
  // kernel unsure whether the step escaped; the open is then tried again.
  root_.write("renamed/a", "");
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    const std::string a = root_.path() + "/renamed/a";
    const std::string b = root_.path() + "/renamed/b";
    while (!done.load()) {
      std::rename(a.c_str(), b.c_str());
      std::rename(b.c_str(), a.c_str());
    }
  });
  // Failures are counted instead of asserted in the loop, so the renaming thread is stopped and
  // joined in any case.
  int failures = 0;
  for (int i = 0; i < 3000; ++i) {
    // Odd rounds have the ".." in the path itself, even rounds meet it in the target of a link.
    if (!platform::readFile(i % 2 ? "docs/../README.md" : "docs/up-link.md")) ++failures;
  }
  // Has to come before the join, or the renaming loop would not end.
  done = true;
  renamer.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
