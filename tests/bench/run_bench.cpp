// Whole runs of the quillora binary against loopback stand-ins of both
// services that answer at once. Prints its figures; asserts nothing.
//
//   - a pull request of 2,000 changed files, 500 of them Markdown files of
//     8 KiB: wall time, peak RSS, the tool's own time per reviewed file and
//     the connections that each stand-in accepted;
//   - one Markdown file of 100 MiB: peak RSS against the file's size;
//   - the time from the start of the process to the version request.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/bench/markdown_text.h"
#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::jsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::ScriptedServer;
using testing_support::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;

// Converting to a floating-point duration keeps the fraction: 1,234,567 ns gives 1.234567 ms,
// where an integer cast would give 1.
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// When the program could not be started, exitCode stays -1 and the figures stay 0, so callers look
// at exitCode before they use them.
struct ToolRun {
  int exitCode = -1;
  Clock::time_point start;
  double wallMs = 0;
  double cpuMs = 0;       // user and system time of the tool
  double peakRssMiB = 0;
};

// Runs `program` with `args` in `cwd` with exactly `env`, its output to
// files in `logDir`.
ToolRun runProgram(std::string program, const std::map<std::string, std::string>& env, const std::string& cwd,
                   const std::string& logDir, std::vector<std::string> args = {}) {
  // All strings are in place before any pointer is taken. A push_back after that could move the
  // strings and leave envp pointing at freed memory.
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // argv needs writable char pointers, which is why program and args are taken by value: the
  // pointers lead into this call's own copies, alive until the child has ended.
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added. The log files are opened
  // before the change of directory, so a relative logDir is resolved against the benchmark's
  // directory, not against cwd. Truncation means that each run replaces the output of the one
  // before.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (logDir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (logDir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Changes the directory of the child alone. A relative program path would be looked up from cwd,
  // because the program is executed after this step.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  ToolRun run;
  // Taken before the spawn, so wall time and the delay to the version request include the cost of
  // creating the process.
  run.start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno. There is no child to wait for
  // here, so the run goes back with exitCode still -1.
  if (spawned != 0) return run;
  int status = 0;
  // wait4 fills in the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
  // highest peak RSS of all children so far, and an earlier large run would hide a later small
  // one.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.wallMs = millis(Clock::now() - run.start);

  // A child ended by a signal has no exit code and is reported as -1, the same as one that never
  // started.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  // Linux gives ru_maxrss in KiB, so 256,000 becomes 250 MiB.
  run.peakRssMiB = usage.ru_maxrss / 1024.0;
  return run;
}

// The tool gets no arguments; its whole configuration comes through env.
ToolRun runTool(const std::map<std::string, std::string>& env, const std::string& cwd, const std::string& logDir) {
  return runProgram(QUILLORA_BINARY, env, cwd, logDir);
}

// Sorts its own copy, so the caller's order stays as it was. The list must not be empty. With an
// even count it takes the upper of the two middle values: of 20 values, the eleventh.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// When each kind of Gitea request arrived, for the last run.
struct GiteaTimes {
  std::mutex mu;
  std::optional<Clock::time_point> version, fileList, comment;

  void mark(std::optional<Clock::time_point>& slot) {
    std::lock_guard lock(mu);
    // A repeated request overwrites the slot, so it ends up holding the arrival of the last
    // request of its kind.
    slot = Clock::now();
  }
};

// A Gitea stand-in: the given version, the given file list, 201 for the
// comment.
ScriptedServer::Handler giteaStandIn(std::string version, std::string fileList, GiteaTimes& times) {
  // The handler keeps a reference to times, which must therefore outlive the server. Callers
  // declare times first, so that it is destroyed after the server.
  return [version = std::move(version), fileList = std::move(fileList), &times](const RecordedRequest& req) {
    // Tested before the method, since a GET for the version would otherwise be answered with the
    // file list.
    if (req.target.ends_with("/version")) {
      times.mark(times.version);
      return Reply{jsonReply(R"({"version":")" + version + R"("})")};
    }
    // Any other GET gets the whole list, whatever its path or query.
    if (req.method == "GET") {
      times.mark(times.fileList);
      return Reply{jsonReply(fileList)};
    }
    // What is left, any request that is not a GET, counts as the posting of the comment.
    times.mark(times.comment);
    return Reply{jsonReply(R"({"id":1,"body":"posted"})", 201, "Created")};
  };
}

// Gives the same short review to any request without looking at it, so the model adds next to
// nothing to the measured times.
ScriptedServer::Handler modelStandIn() {
  return [](const RecordedRequest&) {
    return Reply{jsonReply(
        R"({"candidates":[{"content":{"parts":[{"text":"- Consider a shorter heading."}],"role":"model"},)"
        R"("finishReason":1,"index":0}],"usageMetadata":{"promptTokenCount":2100,"candidatesTokenCount":8}})")};
  };
}

// The name goes into the JSON and the URLs as it is, so it must hold no character that needs
// escaping in either.
std::string changedFileEntry(const std::string& name) {
  return R"({"filename":")" + name + R"(","status":"modified","additions":12,"deletions":3,"changes":15,)" +
         R"("html_url":"https://gitea.example/o/r/src/commit/abc/)" + name + R"(",)" +
         R"("contents_url":"https://gitea.example/api/v1/repos/o/r/contents/)" + name + R"(?ref=abc",)" +
         R"("raw_url":"https://gitea.example/o/r/raw/commit/abc/)" + name + R"("})";
}

// This is the child's entire environment, as nothing is inherited from the benchmark. The two URL
// entries lead the tool to the loopback servers of the current run.
std::map<std::string, std::string> runEnvironment(const ScriptedServer& gitea, const ScriptedServer& model) {
  return {{"GEMINI_API_KEY", "bench-api-key-0123456789"},
          {"GITEA_TOKEN", "bench-token-0123456789"},
          {"GITEA_URL", gitea.url()},
          {"GITHUB_REPOSITORY", "o/r"},
          {"PR_NUMBER", "1"},
          {"GEMINI_API_ENDPOINT", model.url()}};
}

const char* verdict(bool met) { return met ? "meets" : "MISSES"; }

// The checkout and the file list are built once and shared by the runs, while each run gets new
// servers and times, so connections are counted per run.
void largePullRequest() {
  constexpr int kFiles = 2000;
  constexpr int kMarkdownFiles = 500;
  constexpr int kRuns = 3;
  TempDir checkout;
  TempDir logs;
  const std::string content = bench::markdownText(8 * 1024);
  std::string list = "[";
  for (int i = 0; i < kFiles; ++i) {
    // 2000 / 500 is 4, so files 0, 4, 8 and so on are Markdown, 500 in all. The count comes out
    // right only while kFiles is a multiple of kMarkdownFiles.
    const bool markdown = i % (kFiles / kMarkdownFiles) == 0;
    const std::string name = (markdown ? "docs/page-" : "src/module-") + std::to_string(i) + (markdown ? ".md" : ".go");
    // The .go files exist only as entries in the list; nothing is written for them in the
    // checkout.
    if (markdown) checkout.write(name, content);
    list += (i ? "," : "") + changedFileEntry(name);
  }
  list += "]";

  std::vector<ToolRun> runs;
  std::vector<double> loopMs;
  int giteaConnections = 0;
  int modelConnections = 0;
  for (int r = 0; r < kRuns; ++r) {
    GiteaTimes times;
    ScriptedServer gitea(giteaStandIn("1.21.0", list, times));
    ScriptedServer model(modelStandIn());
    runs.push_back(runTool(runEnvironment(gitea, model), checkout.path(), logs.path()));
    // Both servers are stopped before the times are read below, because those reads do not take
    // the lock.
    gitea.stop();
    model.stop();
    // Exit code 0 is not enough: the subtraction below dereferences both times, so both must have
    // been recorded. One failed run ends this benchmark without figures.
    if (runs.back().exitCode != 0 || !times.fileList || !times.comment) {
      std::printf("large pull request: the run failed (exit %d)\n", runs.back().exitCode);
      return;
    }
    // Runs from the arrival of the last file-list request to that of the comment, which leaves out
    // process start and the version check.
    loopMs.push_back(millis(*times.comment - *times.fileList));
    // Keeps the highest count, so a single run that opened a second connection is enough to miss
    // the target.
    giteaConnections = std::max(giteaConnections, gitea.connectionCount());
    modelConnections = std::max(modelConnections, model.connectionCount());
  }
  // The run with the median wall time stands for all.
  std::vector<std::size_t> order(runs.size());
  // Sorts indices instead of the runs themselves, so that runs[m] and loopMs[m] belong to the same
  // run. Wall times 30, 10, 20 give the order 1, 2, 0 and m = 2.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return runs[a].wallMs < runs[b].wallMs; });
  const std::size_t m = order[order.size() / 2];
  // 400 ms between file list and comment, for example, is 0.8 ms per file and meets the target.
  const double perFile = loopMs[m] / kMarkdownFiles;

  std::printf("Pull request of %d changed files, %d Markdown files of 8 KiB (median of %d runs):\n", kFiles,
              kMarkdownFiles, kRuns);
  std::printf("  wall time                 %8.1f ms\n", runs[m].wallMs);
  std::printf("  peak RSS                  %8.1f MiB\n", runs[m].peakRssMiB);
  std::printf("  time per reviewed file    %8.3f ms   (file list to comment, %.1f ms)   target < 1 ms: %s\n", perFile,
              loopMs[m], verdict(perFile < 1.0));
  // CPU time covers the whole process, start and exit included, so it is not a part of the figure
  // above.
  std::printf("  CPU time per reviewed file%8.3f ms   (user + system of the whole run, %.1f ms)\n",
              runs[m].cpuMs / kMarkdownFiles, runs[m].cpuMs);
  std::printf("  connections accepted      Gitea %d, model %d (most in one run)   target 1 each: %s\n",
              giteaConnections, modelConnections, verdict(giteaConnections == 1 && modelConnections == 1));
}

void oneLargeFile() {
  constexpr std::size_t kSize = 100 * kMiB;
  TempDir checkout;
  TempDir logs;
  // The text is a temporary that is freed at the end of this statement, so the benchmark does not
  // hold it while the tool runs.
  checkout.write("big.md", bench::markdownText(kSize));
  GiteaTimes times;
  ScriptedServer gitea(giteaStandIn("1.21.0", "[" + changedFileEntry("big.md") + "]", times));
  ScriptedServer model(modelStandIn());
  const ToolRun run = runTool(runEnvironment(gitea, model), checkout.path(), logs.path());
  std::printf("One Markdown file of 100 MiB:\n");
  if (run.exitCode != 0) {
    std::printf("  the run failed (exit %d)\n", run.exitCode);
    return;
  }
  // kSize / kMiB is 100, so a peak of 230 MiB gives 2.30 and meets the target.
  const double ratio = run.peakRssMiB / (kSize / double(kMiB));
  std::printf("  wall time                 %8.1f ms\n", run.wallMs);
  std::printf("  peak RSS                  %8.1f MiB = %.2f x the file's size   target < 2.5 x: %s\n",
              run.peakRssMiB, ratio, verdict(ratio < 2.5));
}

void startToVersionRequest() {
  constexpr int kRuns = 20;
  TempDir checkout;
  TempDir logs;
  std::vector<double> delays;
  for (int r = 0; r < kRuns; ++r) {
    GiteaTimes times;
    // An old server ends the run right after the version request.
    ScriptedServer gitea(giteaStandIn("1.0.0", "[]", times));
    ScriptedServer model(modelStandIn());
    const ToolRun run = runTool(runEnvironment(gitea, model), checkout.path(), logs.path());
    gitea.stop();
    // The exit code is not looked at, because the run is meant to stop at the old version. A run
    // whose version request never arrived is left out, so the count printed below can be under
    // kRuns.
    if (times.version) delays.push_back(millis(*times.version - run.start));
  }
  if (delays.empty()) {
    std::printf("Start to version request: no version request arrived\n");
    return;
  }
  // Sorted so that the front is the fastest and the back the slowest; an empty list, which has
  // neither, was turned away above.
  std::sort(delays.begin(), delays.end());
  std::printf("Start to version request:   median %.2f ms, fastest %.2f ms, slowest %.2f ms over %zu runs   "
              "target < 5 ms: %s\n",
              median(delays), delays.front(), delays.back(), delays.size(), verdict(median(delays) < 5.0));

  // What no run can avoid, each to the program's end.
  const auto floorMs = [&](const char* program, std::vector<std::string> args) {
    // These are wall times to the program's exit, not delays to a request, and the programs run
    // with an empty environment.
    std::vector<double> times;
    for (int r = 0; r < kRuns; ++r) times.push_back(runProgram(program, {}, checkout.path(), logs.path(), args).wallMs);
    return median(times);
  };
  // The three floors are measured while the arguments are evaluated, in an order that C++ leaves
  // open. Each makes its own kRuns runs, so no figure is built on another's.
  std::printf("  for comparison, to its end (median): a program that does nothing %.2f ms; one that loads libcurl "
              "%.2f ms; one that loads and initialises it %.2f ms\n",
              floorMs(EMPTY_PROGRAM_BINARY, {}), floorMs(LIBCURL_FLOOR_BINARY, {"load-only"}),
              floorMs(LIBCURL_FLOOR_BINARY, {}));
}

}  // namespace

// With arguments, runs only the named benchmarks (large-pr, large-file,
// startup), for profiling one of them.
int main(int argc, char** argv) {
  // Skips the program's own name. A name that matches none of the three below runs nothing and is
  // not reported.
  const std::vector<std::string> chosen(argv + 1, argv + argc);
  const auto wanted = [&](std::string_view name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
  };
  if (wanted("large-pr")) largePullRequest();
  if (wanted("large-file")) oneLargeFile();
  if (wanted("startup")) startToVersionRequest();
  // The exit code is 0 even after a failed run or a missed target; those show only in the printed
  // text.
  return 0;
}
