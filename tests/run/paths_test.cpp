// Changed-file paths that lead out of the checkout or into its repository
// metadata, end to end: a file outside it, reached by an absolute or a
// climbing name or through a symbolic link, and anything in .git are never
// read; each such entry is reported and the run goes on with the next one.
// The same holds on a runner whose kernel lacks openat2 or whose seccomp
// profile refuses it.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"
#include "tests/support/syscall_filter.h"

namespace run_test {
namespace {

namespace fs = std::filesystem;

// Marker for content that a run must not read. The tests search raw requests for it, so it must
// not occur in a file that is expected to be reviewed or in a listed name; otherwise the search
// would match without any forbidden read.
constexpr char kSecret[] = "SECRET-9b1d7e3f5a";

// Lists inside-link.md after each escaping name, so that every refusal is followed at once by a
// file that must still be reviewed.
TEST(Paths, NothingOutsideTheCheckoutIsRead) {
  TempDir outside;  // a sibling of the checkout
  outside.write("secret.md", std::string(kSecret) + "\n");
  const std::string secretFile = outside.path() + "/secret.md";
  // The climbing names are built from this bare directory name. They point at an existing file
  // only while both TempDir objects have the same parent directory.
  const std::string sibling = fs::path(outside.path()).filename().string();

  TempDir checkout;
  const std::string work = checkout.path();
  checkout.write("docs/guide.md", "guide\n");
  checkout.write("good.md", "good\n");
  fs::create_symlink(secretFile, work + "/absolute-link.md");
  fs::create_symlink("../" + sibling + "/secret.md", work + "/climbing-link.md");
  // Refused although it ends at good.md in the checkout, which this test also lists under its own
  // name and expects to be read. An absolute target is enough for a refusal, wherever it leads.
  fs::create_symlink(work + "/good.md", work + "/absolute-inside-link.md");
  fs::create_symlink(outside.path(), work + "/outside-dir");
  fs::create_symlink("docs/step.md", work + "/two-steps.md");
  // A link's target is resolved from the directory that holds the link, so it takes two climbs
  // from docs where climbing-link.md takes one from the root. The link two-steps.md points here:
  // its own target stays inside, and only this second step leaves the checkout.
  fs::create_symlink("../../" + sibling + "/secret.md", work + "/docs/step.md");
  fs::create_symlink("docs/guide.md", work + "/inside-link.md");

  // The name that starts with docs/ enters a real directory before it climbs out, so looking only
  // for a leading ".." would not catch it.
  const std::vector<std::string> escaping = {
      "absolute-link.md",
      "climbing-link.md",
      "absolute-inside-link.md",
      "outside-dir/secret.md",
      "two-steps.md",
      "../" + sibling + "/secret.md",
      "docs/../../" + sibling + "/secret.md",
      secretFile,
  };
  std::vector<std::string> listed;
  std::string expectedOut;
  // Each of the eight passes adds two names and three output lines: the announcement and the error
  // for the refused name, then the announcement of inside-link.md. The error repeats the name as
  // it was listed, not the place it leads to.
  for (const std::string& name : escaping) {
    listed.push_back(name);
    listed.push_back("inside-link.md");
    expectedOut += "Reviewing file: " + name + "\nError reading file " + name + ": open " + name +
                   ": path leads outside the working directory\nReviewing file: inside-link.md\n";
  }
  listed.push_back("good.md");
  expectedOut += "Reviewing file: good.md\nSuccessfully posted review comments.\n";

  Script script;
  script.files = {jsonReply(fileList(listed))};
  ScriptedServer server(standIns(script));
  const RunResult r = testing_support::runQuillora(runEnv(server), work);

  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A refused file is reported on standard output and leaves the exit code at 0, so standard error
  // has to stay empty.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expectedOut);
  const auto modelRequests = requestsWhere(server, isModelRequest);
  // Eight reviews of inside-link.md and one of good.md make 9 requests. This is an ASSERT because
  // front() and back() must not be called on an empty vector.
  ASSERT_EQ(modelRequests.size(), escaping.size() + 1);
  EXPECT_EQ(promptOf(modelRequests.front()), expectedPrompt("guide\n"));
  EXPECT_EQ(promptOf(modelRequests.back()), expectedPrompt("good\n"));
  for (const RecordedRequest& req : server.requests()) {
    EXPECT_EQ(req.raw.find(kSecret), std::string::npos) << req.raw;
  }
  EXPECT_EQ(r.out.find(kSecret), std::string::npos);
}

// The lines of a run in which each of `refused` fails with `reason` and
// each of `read` is reviewed, in the order of `listed`.
std::string expectedLines(const std::vector<std::string>& listed, const std::map<std::string, std::string>& refused) {
  std::string out;
  for (const std::string& name : listed) {
    out += "Reviewing file: " + name + "\n";
    // A refused name gives two lines, a name that is read gives only the first. The closing line
    // is fixed, so this helper fits only runs in which at least one file is reviewed successfully.
    if (const auto it = refused.find(name); it != refused.end()) {
      out += "Error reading file " + name + ": open " + name + ": " + it->second + "\n";
    }
  }
  return out + "Successfully posted review comments.\n";
}

// Reaches .git directly, in another letter case, through "..", by one link, by a chain of links
// and through a linked directory. The reason must be the same for all of these routes.
TEST(Paths, RepositoryMetadataIsNeverRead) {
  // A checkout step keeps the job's credentials in .git/config.
  TempDir checkout;
  const std::string work = checkout.path();
  checkout.write(".git/config", std::string("[http]\n\textraheader = AUTHORIZATION: basic ") + kSecret + "\n");
  checkout.write(".git/notes.md", std::string(kSecret) + "\n");
  // This file and the next two have names that begin with .git without being .git. They must be
  // reviewed, so a check by prefix would fail here.
  checkout.write(".github/workflow.md", "workflow\n");
  checkout.write(".git.md", "dot git\n");
  checkout.write(".gitnotes.md", "notes\n");
  checkout.write("docs/guide.md", "guide\n");
  fs::create_symlink(".git/config", work + "/leak.md");
  fs::create_symlink("step.md", work + "/chain.md");
  fs::create_symlink(".git/config", work + "/step.md");
  // With this link meta/notes.md reaches the metadata although no part of the listed name is .git;
  // folder-leak.md adds one more link in front of it.
  fs::create_symlink(".git", work + "/meta");
  fs::create_symlink("meta/config", work + "/folder-leak.md");
  // On a case-sensitive file system .GIT does not exist here, and a plain open would report a
  // missing file. The metadata reason is expected all the same, so letter case must not matter.
  fs::create_symlink("../.GIT/config", work + "/docs/up-leak.md");

  std::vector<std::string> listed = {
      "leak.md",       "chain.md",      "folder-leak.md",        "docs/up-leak.md", ".git/notes.md",
      ".GIT/notes.md", "meta/notes.md", "docs/../.git/notes.md",
  };
  std::map<std::string, std::string> refused;
  // Must run while the list holds only the metadata names. The next loop appends the three
  // ordinary ones, which would otherwise be expected to fail too.
  for (const std::string& name : listed) refused[name] = "path leads into repository metadata";
  for (const char* readAsUsual : {".github/workflow.md", ".git.md", ".gitnotes.md"}) listed.push_back(readAsUsual);

  ScriptedServer server(standIns(Script{.files = {jsonReply(fileList(listed))}}));
  const RunResult r = testing_support::runQuillora(runEnv(server), work);

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expectedLines(listed, refused));
  const auto modelRequests = requestsWhere(server, isModelRequest);
  // The eight refused names cause no model request; the three ordinary ones cause one each, in
  // list order.
  ASSERT_EQ(modelRequests.size(), 3u);
  EXPECT_EQ(promptOf(modelRequests[0]), expectedPrompt("workflow\n"));
  EXPECT_EQ(promptOf(modelRequests[1]), expectedPrompt("dot git\n"));
  EXPECT_EQ(promptOf(modelRequests[2]), expectedPrompt("notes\n"));
  for (const RecordedRequest& req : server.requests()) {
    EXPECT_EQ(req.raw.find(kSecret), std::string::npos) << req.raw;
  }
}

// How the runner treats openat2: offered, or refused by a seccomp filter with
// the error that a kernel without it gives, or with the one that a container
// profile gives.
enum class Openat2 { kOffered, kMissing, kRefused };

class PathsOnEveryRunner : public ::testing::TestWithParam<Openat2> {};

// The generator's strings become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Runners, PathsOnEveryRunner,
                         ::testing::Values(Openat2::kOffered, Openat2::kMissing, Openat2::kRefused),
                         [](const auto& info) {
                           switch (info.param) {
                             case Openat2::kOffered:
                               return "Openat2Offered";
                             case Openat2::kMissing:
                               return "Openat2MissingENOSYS";
                             case Openat2::kRefused:
                               return "Openat2RefusedEPERM";
                           }
                           return "";
                         });

// Holds one set of files to the same output for each kind of runner, so a difference between
// opening with openat2 and opening without it shows up as a failure.
TEST_P(PathsOnEveryRunner, ReviewsWhatIsBeneathAndRefusesTheRest) {
  TempDir outside;
  outside.write("secret.md", std::string(kSecret) + "\n");
  const std::string sibling = fs::path(outside.path()).filename().string();

  TempDir checkout;
  const std::string work = checkout.path();
  checkout.write("good.md", "good\n");
  checkout.write("docs/guide.md", "guide\n");
  checkout.write(".git/config", std::string(kSecret) + "\n");
  fs::create_symlink("docs/guide.md", work + "/inside-link.md");
  fs::create_symlink("docs", work + "/docs-link");
  // Climbs from docs but stays in the checkout, so it must be read: ".." is not refused as such.
  // The listed docs/../good.md checks the same without a link.
  fs::create_symlink("../good.md", work + "/docs/up-link.md");
  fs::create_symlink(outside.path() + "/secret.md", work + "/absolute-link.md");
  fs::create_symlink("../" + sibling + "/secret.md", work + "/climbing-link.md");
  fs::create_symlink(".git/config", work + "/leak.md");
  // The two links point at each other, so following them never reaches a file and ends with the
  // error for too many levels.
  fs::create_symlink("loop-b.md", work + "/loop-a.md");
  fs::create_symlink("loop-a.md", work + "/loop-b.md");
  // Nothing ever writes to this pipe, so a plain blocking open for reading would wait without end.
  // The run must instead report that it is not a regular file.
  ASSERT_EQ(::mkfifo((work + "/pipe.md").c_str(), 0600), 0);

  const std::string outsideReason = "path leads outside the working directory";
  const std::vector<std::string> listed = {
      "good.md",          "docs/guide.md", "inside-link.md",  "docs-link/guide.md", "docs/up-link.md",
      "docs/../good.md",  "missing.md",    "absolute-link.md", "climbing-link.md",  "../" + sibling + "/secret.md",
      outside.path() + "/secret.md",       "leak.md",         "loop-a.md",          "pipe.md",
  };
  // Names missing from this map are expected to be read, so a new entry in the list needs one here
  // only if it must fail.
  const std::map<std::string, std::string> refused = {
      {"missing.md", "no such file or directory"},
      {"absolute-link.md", outsideReason},
      {"climbing-link.md", outsideReason},
      {"../" + sibling + "/secret.md", outsideReason},
      {outside.path() + "/secret.md", outsideReason},
      {"leak.md", "path leads into repository metadata"},
      {"loop-a.md", "too many levels of symbolic links"},
      {"pipe.md", "not a regular file"},
  };

  const Openat2 runner = GetParam();
  const testing_support::BeforeExec filter = [runner] {
    if (runner != Openat2::kOffered) testing_support::refuseOpenat2(runner == Openat2::kMissing ? ENOSYS : EPERM);
  };
  ScriptedServer server(standIns(Script{.files = {jsonReply(fileList(listed))}}));
  const RunResult r = testing_support::runQuillora(runEnv(server), work, 30, filter);

  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expectedLines(listed, refused));
  const auto modelRequests = requestsWhere(server, isModelRequest);
  // In list order: good.md, docs/guide.md, the guide again through inside-link.md and docs-link,
  // then good.md through docs/up-link.md and docs/../good.md. A file reached by several names is
  // reviewed once for each name.
  const std::string reviewed[] = {"good\n", "guide\n", "guide\n", "guide\n", "good\n", "good\n"};
  ASSERT_EQ(modelRequests.size(), std::size(reviewed));
  for (std::size_t i = 0; i < std::size(reviewed); ++i) EXPECT_EQ(promptOf(modelRequests[i]), expectedPrompt(reviewed[i]));
  for (const RecordedRequest& req : server.requests()) {
    EXPECT_EQ(req.raw.find(kSecret), std::string::npos) << req.raw;
  }
}

}  // namespace
}  // namespace run_test
