// readFile() against a real directory tree in a temporary folder.
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using platform::Resolution;

// Lists the process's open descriptors through /proc. The directory being read holds one itself
// and is counted too, but that happens in each call, so two counts can still be compared.
std::size_t openDescriptorCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Links NAME -> NAME-2 -> ... -> NAME-n -> README.md in `dir`: n links in a
// row.
void makeLinkChain(const std::string& dir, const std::string& name, int n) {
  for (int i = 1; i <= n; ++i) {
    // For n = 3 the links are NAME -> NAME-2, NAME-2 -> NAME-3 and NAME-3 -> README.md. The first
    // has no number, so a test opens the chain by its plain name.
    const std::string link = i == 1 ? name : name + "-" + std::to_string(i);
    const std::string target = i == n ? "README.md" : name + "-" + std::to_string(i + 1);
    fs::create_symlink(target, dir + "/" + link);
  }
}

// A path of `size` bytes that names README.md, made of "./" steps.
std::string pathOfSize(std::size_t size) {
  // The 9 is the length of "README.md". `size` must be 9 or at least 11: a smaller one gives the
  // bare name, and 10 would put the single slash in front and make the path absolute.
  std::string path;
  while (path.size() + 2 + 9 <= size) path += "./";
  // Whole steps can leave one byte over, which a second slash fills. Size 4095 takes 2043 steps,
  // 4086 bytes, plus the name; size 4096 takes as many steps and this slash.
  if (path.size() + 9 < size) path += "/";
  return path + "README.md";
}

// A Unix socket bound at `path`, held open.
platform::UniqueFd boundSocket(const std::string& path) {
  // Binding creates the socket's file at `path`; the returned owner closes the descriptor, and
  // removing the file is left to the temporary folder.
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `addr{}` is all zeros and the copy stops one byte short, so the path stays zero-terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind " << path;
  return fd;
}

// A checkout in ROOT/work, which is the working directory during each test,
// with a file ROOT/outside.md beside it that no path may reach, and a
// repository's metadata folder .git that no path may reach either.
class FileReaderTest : public ::testing::Test {
 protected:
  // The tree is built with absolute paths, and the working directory moves into it only near the
  // end. The tests then use relative paths, and `previous_` has to be read before that move.
  void SetUp() override {
    previous_ = fs::current_path();
    root_.write("outside.md", "outside\n");
    root_.write("work/README.md", "# Title\n");
    root_.write("work/docs/guide.md", "guide\n");
    root_.write("work/empty.md", "");
    fs::create_directories(work() + "/folder.md");
    fs::create_symlink("docs/guide.md", work() + "/inside-link.md");
    // A relative target is resolved from the folder that holds the link, so from docs this leads
    // to work/README.md.
    fs::create_symlink("../README.md", work() + "/docs/up-link.md");
    fs::create_symlink("docs", work() + "/docs-link");
    fs::create_symlink(root_.path() + "/outside.md", work() + "/absolute-link.md");
    // This target lies inside the checkout, yet the table expects a refusal: an absolute link is
    // turned down wherever it leads.
    fs::create_symlink(work() + "/README.md", work() + "/absolute-inside-link.md");
    fs::create_symlink("../outside.md", work() + "/climbing-link.md");
    fs::create_symlink("nowhere.md", work() + "/dangling-link.md");
    fs::create_symlink("loop-b.md", work() + "/loop-a.md");
    fs::create_symlink("loop-a.md", work() + "/loop-b.md");
    makeMetadataAndItsNeighbours();
    makeWalkCases();
    ASSERT_EQ(::mkfifo((work() + "/pipe.md").c_str(), 0600), 0);
    // The two pipes differ in how a reader would wait: a blocking open of pipe.md waits for a
    // writer, while held-pipe.md gets a writer below, so there the read would wait for data.
    ASSERT_EQ(::mkfifo((work() + "/held-pipe.md").c_str(), 0600), 0);
    fs::create_symlink("pipe.md", work() + "/pipe-link.md");
    socket_ = boundSocket(work() + "/sock.md");
    fs::current_path(work());
    // A FIFO that a writer holds open, which never writes nor closes.
    heldPipe_.reset(::open("held-pipe.md", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(heldPipe_.valid());
  }
  // The working directory must be left before the members are destroyed, since `root_` then
  // removes the tree.
  void TearDown() override { fs::current_path(previous_); }

  // The links reach .git directly, through another link, through ".." steps and in other letter
  // case. The neighbours only begin with the same letters and must stay readable, so a check by
  // prefix would fail here.
  void makeMetadataAndItsNeighbours() const {
    root_.write("work/.git/config", "[http]\n\textraheader = AUTHORIZATION: basic dG9rZW4=\n");
    root_.write("work/.github/workflow.md", "workflow\n");
    root_.write("work/.gitlab/ci.md", "ci\n");
    root_.write("work/.git.md", "dot git md\n");
    root_.write("work/.gitnotes.md", "notes\n");
    fs::create_symlink(".git/config", work() + "/leak.md");
    fs::create_symlink(".git", work() + "/meta-link");
    // The link is made before its target exists, which the system allows: a target is only text
    // until it is followed.
    fs::create_symlink("chain-step.md", work() + "/chain.md");
    fs::create_symlink(".git/config", work() + "/chain-step.md");
    // No folder is spelled ".Git" here. On a case-sensitive file system the lookup alone would
    // report a missing file, so the expected refusal has to come from the name.
    fs::create_symlink("../.Git/config", work() + "/docs/deep-leak.md");
    // The path ends at a permitted file but steps through .git on the way, and that is enough for
    // a refusal.
    fs::create_symlink(".git/../README.md", work() + "/through-meta.md");
    fs::create_symlink("docs/../.git/config", work() + "/via-dotdot.md");
    // This one enters .git first and then leaves the checkout; the table expects the metadata
    // reason, the one met first.
    fs::create_symlink(".git/../../outside.md", work() + "/meta-then-out.md");
    fs::create_symlink(".github/workflow.md", work() + "/github-link.md");
  }

  void makeWalkCases() const {
    fs::create_directories(work() + "/docs/sub");
    fs::create_symlink("docs/sub", work() + "/sub-link");
    fs::create_symlink("docs/..", work() + "/dotdot-link");
    fs::create_symlink("docs/", work() + "/docs-slash-link");
    // From docs, two steps up lead to ROOT, so docs/climb-dir/outside.md names the file beside the
    // checkout.
    fs::create_symlink("../..", work() + "/docs/climb-dir");
    // Linux follows at most 40 links in one lookup, so these two chains sit on either side of the
    // limit.
    makeLinkChain(work(), "hop40.md", 40);
    makeLinkChain(work(), "hop41.md", 41);
  }

  std::string work() const { return root_.path() + "/work"; }

  // Declared first and so destroyed last: the socket and the pipe are closed before the folder
  // goes.
  testing_support::TempDir root_;
  fs::path previous_;
  platform::UniqueFd socket_;
  platform::UniqueFd heldPipe_;
};

// The same cases for both ways of resolving a path: openat2 first, and the
// own walk alone, as on a runner where openat2 is missing or refused.
class EachResolution : public FileReaderTest, public ::testing::WithParamInterface<Resolution> {};

// gtest takes only letters, digits and underscores in these suffixes.
std::string nameOf(const ::testing::TestParamInfo<Resolution>& info) {
  return info.param == Resolution::kSystemFirst ? "Openat2First" : "OwnWalk";
}

const auto kBothWays = ::testing::Values(Resolution::kSystemFirst, Resolution::kOwnWalk);

INSTANTIATE_TEST_SUITE_P(Ways, EachResolution, kBothWays, nameOf);

struct ReadCase {
  std::string path;
  bool ok;
  std::string expected;  // the content, or the error text
};

// Runs each case in the current working directory, so the fixture must have moved into the
// checkout. A wrong outcome ends the whole loop, and the trace names the path where it happened.
void expectEachCase(const std::vector<ReadCase>& cases, Resolution resolution) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t descriptorsBefore = openDescriptorCount();
    const auto result = platform::readFile(c.path, resolution);
    // Checked before the ASSERT, so a descriptor left open is reported even when the outcome is
    // wrong as well.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << "a descriptor was left open";
    // Past this line `result` holds the kind that `c.ok` says, so the next line may read the
    // content or the error without a further check.
    ASSERT_EQ(result.has_value(), c.ok) << (result ? *result : result.error().text);
    EXPECT_EQ(c.ok ? *result : result.error().text, c.expected);
  }
}

TEST_P(EachResolution, ReadsOrRefusesEachPath) {
  // 300 characters exceed the 255 bytes that Linux file systems commonly allow for one name, while
  // the path as a whole is still short enough.
  const std::string tooLong(300, 'x');
  // Linux limits a path to 4096 bytes with its terminating zero, so 4095 is the longest that can
  // be opened.
  const std::string longest = pathOfSize(4095);
  const std::string overLong = pathOfSize(4096);
  const std::string outside = "path leads outside the working directory";
  const std::string metadata = "path leads into repository metadata";
  // Where several reasons apply, the rows fix which is reported. "missing/../../outside.md" stops
  // at the missing folder before it can climb out, ".git/missing.md" is metadata whether or not
  // the file exists, and "../.git/config" reads as metadata although it also leaves the checkout.
  const std::vector<ReadCase> cases = {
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
      // Steps of every kind; ".." after a link goes up from where the link led.
      {"./README.md", true, "# Title\n"},
      {"docs/./guide.md", true, "guide\n"},
      {"docs//guide.md", true, "guide\n"},
      {"sub-link/../guide.md", true, "guide\n"},
      {"dotdot-link/README.md", true, "# Title\n"},
      {"docs-slash-link/guide.md", true, "guide\n"},
      {longest, true, "# Title\n"},
      {overLong, false, "open " + overLong + ": file name too long"},
      {"hop40.md", true, "# Title\n"},
      {"hop41.md", false, "open hop41.md: too many levels of symbolic links"},
      {".", false, "read .: is a directory"},
      {"docs/..", false, "read docs/..: is a directory"},
      {"folder.md/", false, "read folder.md/: is a directory"},
      {"README.md/", false, "open README.md/: not a directory"},
      {"inside-link.md/", false, "open inside-link.md/: not a directory"},
      {"README.md/../README.md", false, "open README.md/../README.md: not a directory"},
      {"..", false, "open ..: " + outside},
      {"docs/climb-dir/outside.md", false, "open docs/climb-dir/outside.md: " + outside},
      {"missing/../../outside.md", false, "open missing/../../outside.md: no such file or directory"},
      // Repository metadata, by name, through ".." steps and through links.
      {".git/config", false, "open .git/config: " + metadata},
      {".GIT/config", false, "open .GIT/config: " + metadata},
      {".gIt/config", false, "open .gIt/config: " + metadata},
      {".git", false, "open .git: " + metadata},
      {".git/", false, "open .git/: " + metadata},
      {"docs/../.git/config", false, "open docs/../.git/config: " + metadata},
      {".git/missing.md", false, "open .git/missing.md: " + metadata},
      {"docs/.git/x.md", false, "open docs/.git/x.md: " + metadata},
      {"../.git/config", false, "open ../.git/config: " + metadata},
      {"leak.md", false, "open leak.md: " + metadata},
      {"meta-link/config", false, "open meta-link/config: " + metadata},
      {"chain.md", false, "open chain.md: " + metadata},
      {"docs/deep-leak.md", false, "open docs/deep-leak.md: " + metadata},
      {"through-meta.md", false, "open through-meta.md: " + metadata},
      {"via-dotdot.md", false, "open via-dotdot.md: " + metadata},
      {"meta-then-out.md", false, "open meta-then-out.md: " + metadata},
      {".github/workflow.md", true, "workflow\n"},
      {".gitlab/ci.md", true, "ci\n"},
      {".git.md", true, "dot git md\n"},
      {".gitnotes.md", true, "notes\n"},
      {"github-link.md", true, "workflow\n"},
      // Files that a read could wait on forever.
      {"pipe.md", false, "open pipe.md: not a regular file"},
      {"held-pipe.md", false, "open held-pipe.md: not a regular file"},
      {"pipe-link.md", false, "open pipe-link.md: not a regular file"},
      {"sock.md", false, "open sock.md: not a regular file"},
  };
  expectEachCase(cases, GetParam());
}

TEST_F(FileReaderTest, TheBoundsInTheTableAreTheSystemsOwn) {
  // What the own walk keeps to, the kernel's plain open() does too.
  for (const auto& [path, errnum] : {std::pair{std::string("hop40.md"), 0}, {"hop41.md", ELOOP},
                                     {pathOfSize(4095), 0}, {pathOfSize(4096), ENAMETOOLONG}}) {
    // Names the long paths by their size, so that a failure does not print 4096 bytes.
    SCOPED_TRACE(path.size() < 100 ? path : std::to_string(path.size()) + " bytes");
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // `errno` means something only after a failed open, so a valid descriptor counts as 0. Nothing
    // that could change it may come between the open and this line.
    EXPECT_EQ(fd.valid() ? 0 : errno, errnum);
  }
}

// The permission cases, seen by a user who is not the superuser: as root,
// the tests take another user's rights for the while.
class WithoutPrivileges : public EachResolution {
 protected:
  // The order matters: the files are written while the folders are still open, then the
  // permissions are taken away, and the user changes last, because the new one could do neither.
  void SetUp() override {
    EachResolution::SetUp();
    fs::create_directories("locked");
    fs::create_directories("search-only");
    root_.write("work/search-only/README.md", "searched\n");
    root_.write("work/unreadable.md", "unreadable\n");
    fs::create_symlink("locked/x.md", "locked-link.md");
    // The other user needs search rights on ROOT and on the checkout; without them each path would
    // be denied, README.md included.
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(work(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("locked", fs::perms::none);
    // Execute without read lets a file in the folder be opened by name, while opening the folder
    // itself for reading is denied.
    fs::permissions("search-only", fs::perms::owner_exec | fs::perms::others_exec);
    fs::permissions("unreadable.md", fs::perms::none);
    if (::geteuid() == 0) {
      // The group goes first: once the user is no longer root, the process may not change its
      // group.
      ASSERT_EQ(::setegid(kNobody), 0);
      // Only the effective user changes. The real one stays root, which lets TearDown switch back.
      ASSERT_EQ(::seteuid(kNobody), 0);
      tookOtherRights_ = true;
    }
  }
  void TearDown() override {
    if (tookOtherRights_) {
      // The reverse order of SetUp: root has to be regained before the group can be set.
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
    // The folders are opened again so that an ordinary user can list and remove them.
    // unreadable.md needs no such step, since deleting a file takes rights on its folder, not on
    // the file.
    fs::permissions("locked", fs::perms::owner_all);
    fs::permissions("search-only", fs::perms::owner_all);
    EachResolution::TearDown();
  }

  static constexpr uid_t kNobody = 65534;
  // Stays false when the tests already run as an ordinary user; TearDown then has nothing to give
  // back.
  bool tookOtherRights_ = false;
};

// A derived fixture is a suite of its own for gtest, so the instantiation of EachResolution does
// not cover it.
INSTANTIATE_TEST_SUITE_P(Ways, WithoutPrivileges, kBothWays, nameOf);

TEST_P(WithoutPrivileges, PermissionsDecideAsTheSystemDoes) {
  const std::string denied = "permission denied";
  // "locked/../README.md" is denied although README.md can be read: a step through "locked", even
  // straight back out, needs search rights on it. The last row shows that the switch of user did
  // not simply block everything.
  expectEachCase(
      {
          {"locked/x.md", false, "open locked/x.md: " + denied},
          {"locked/../README.md", false, "open locked/../README.md: " + denied},
          {"locked/./x.md", false, "open locked/./x.md: " + denied},
          {"locked-link.md", false, "open locked-link.md: " + denied},
          {"unreadable.md", false, "open unreadable.md: " + denied},
          {"search-only/README.md", true, "searched\n"},
          {"search-only/.", false, "open search-only/.: " + denied},
          {"README.md", true, "# Title\n"},
      },
      GetParam());
}

// The length 13 is 9 for the name, 1 for the zero byte and 3 for ".md"; without it the string
// would end at the zero. The error text repeats the path with that byte in it.
TEST_F(FileReaderTest, ZeroByteInPathIsRefusedBeforeTheSystemIsAsked) {
  // The system would stop at the zero byte and open README.md.
  const std::string path("README.md\0.md", 13);
  const auto result = platform::readFile(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "open " + path + ": invalid argument");
}

TEST_F(FileReaderTest, KeepsEveryByte) {
  // Holds a byte order mark, a CRLF, a zero byte and invalid UTF-8, so a conversion on the way
  // would show. The blank after `\xFE` is needed: the `b` of "bad" is a hex digit and would become
  // part of the escape.
  static constexpr char kBytes[] = "\xEF\xBB\xBFline\r\n\0zero\xFF\xFE bad utf-8\n\n";
  // The explicit length keeps the zero byte inside, and the 1 taken off is the literal's own
  // terminator.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  root_.write("work/bytes.md", bytes);
  std::string large;
  // The pattern repeats every 26 bytes, which divides no power of two, so blocks of such a size
  // that were swapped or repeated would not match.
  for (int i = 0; i < 200'000; ++i) large += static_cast<char>('a' + i % 26);
  root_.write("work/large.md", large);

  EXPECT_EQ(platform::readFile("bytes.md").value(), bytes);
  EXPECT_EQ(platform::readFile("large.md").value(), large);
}

TEST(ReadToEnd, ReadsToTheEndWhenTheSizeIsUnknown) {
  // A pipe has no size, so the buffer has to grow until the writer is done.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const platform::UniqueFd readEnd(ends[0]);
  std::string sent;
  // 300,000 bytes are more than a Linux pipe holds by default, 65,536, so the writer has to wait
  // for the reader. Writing it all from the test's own thread would block forever.
  for (int i = 0; i < 300'000; ++i) sent += static_cast<char>('0' + i % 10);
  // The thread takes over the write end and closes it on each way out of the loop; the reader sees
  // the end only once that is done. `sent` is shared by reference and must not change until the
  // join.
  std::thread writer([&, fd = ends[1]] {
    std::string_view rest = sent;
    while (!rest.empty()) {
      // A write may take only part of the data, so the rest is sent in the next round.
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  const auto result = platform::readToEnd(readEnd.get(), "pipe");
  // Joined before the ASSERT, which may return early: destroying a thread that is still joinable
  // ends the program.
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
    // Each round moves the file away and back, so the next one finds it under its first name
    // again.
    while (!done.load()) {
      std::rename(a.c_str(), b.c_str());
      std::rename(b.c_str(), a.c_str());
    }
  });
  // Failures are counted rather than asserted in the loop, because an early return would leave the
  // renaming thread running.
  int failures = 0;
  for (int i = 0; i < 3000; ++i) {
    // Odd rounds take a ".." written in the path, even rounds one inside a link's target.
    if (!platform::readFile(i % 2 ? "docs/../README.md" : "docs/up-link.md")) ++failures;
  }
  // Must come before the join, or the renaming loop would never end.
  done = true;
  renamer.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
