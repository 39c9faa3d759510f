/*
 * Plays the steps of one workflow job on this machine and writes what happened into a JobRecord.
 * For each step, Job::play() evaluates the condition, then imitates a known action or runs the
 * script with bash. Expressions fills in ${{ ... }} from the setup's contexts and the outputs set
 * by earlier steps, so the order of steps matters. Both classes add whatever they cannot interpret
 * to the record's one list of problems. A problem or a nonzero exit code ends the job early, with
 * neither caches saved nor `passed` set.
 */
#include "tests/workflow/job_runner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace workflow_test {
namespace {

namespace fs = std::filesystem;

// Strips spaces only, not tabs or line breaks; text of nothing but spaces gives "".
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The values that ${{ ... }} may name: the setup's contexts and the outputs
// of the steps so far.
class Expressions {
 public:
  // Keeps references to `contexts` and `problems`, which must outlive this object.
  Expressions(const std::map<std::string, std::string>& contexts, std::set<std::string> stepIds,
              std::vector<std::string>& problems)
      : contexts_(contexts), stepIds_(std::move(stepIds)), problems_(problems) {}

  void setOutput(const std::string& stepId, const std::string& name, const std::string& value) {
    outputs_[stepId][name] = value;
  }

  // `text` with each ${{ ... }} replaced by its value.
  std::string fill(const std::string& text) {
    std::string filled;
    std::size_t at = 0;
    while (true) {
      // In "a ${{ x }} b", open is 2 and close is 8: the expression is " x ", and the scan goes on
      // from 10.
      const std::size_t open = text.find("${{", at);
      if (open == std::string::npos) break;
      const std::size_t close = text.find("}}", open);
      if (close == std::string::npos) {
        // The text from the unclosed marker on is kept as it stands by the return below.
        problems_.push_back("an unclosed ${{ in: " + text);
        break;
      }
      filled += text.substr(at, open - at);
      filled += value(text.substr(open + 3, close - open - 3));
      at = close + 2;
    }
    return filled + text.substr(std::min(at, text.size()));
  }

  // Whether an if: condition holds; an empty one always does.
  bool holds(const std::string& condition) {
    std::string text = trimmed(condition);
    // The braces are optional in a condition; 5 is the length of "${{" and "}}" together.
    if (text.starts_with("${{") && text.ends_with("}}")) text = trimmed(text.substr(3, text.size() - 5));
    if (text.empty()) return true;
    const std::string result = value(text);
    // Only an empty result and the exact word "false" fail, so an unknown name, which looks up as
    // "", also skips the step.
    return !result.empty() && result != "false";
  }

 private:
  // A comparison gives "true" or "false" (words compare ignoring case, as
  // in Actions); a quoted word gives itself; anything else is looked up.
  std::string value(const std::string& expression) {
    const std::string text = trimmed(expression);
    // Each side is evaluated in turn, so it may be a quoted word or a name. With cache-hit at
    // "false", "steps.c.outputs.cache-hit != 'true'" finds the sides different and gives "true".
    for (const std::string_view op : {"==", "!="}) {
      const std::size_t at = text.find(op);
      if (at == std::string::npos) continue;
      const bool same = sameIgnoringCase(value(text.substr(0, at)), value(text.substr(at + op.size())));
      return (same == (op == "==")) ? "true" : "false";
    }
    // The length check keeps a single quote mark from counting as both ends.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
    return lookup(text);
  }

  std::string lookup(const std::string& path) {
    if (path.starts_with("steps.")) {
      // In "steps.c.outputs.cache-hit" the id starts at 6 and idEnd is 7; ".outputs." is 9 long,
      // so the output's name starts at 16.
      const std::size_t idEnd = path.find('.', 6);
      const std::string id = path.substr(6, idEnd == std::string::npos ? std::string::npos : idEnd - 6);
      const std::string outputs = ".outputs.";
      if (!stepIds_.contains(id) || idEnd == std::string::npos || path.compare(idEnd, outputs.size(), outputs) != 0) {
        problems_.push_back("an expression this runner does not know: " + path);
        return "";
      }
      const auto step = outputs_.find(id);
      // A step that exists but has set no such output, perhaps because it was skipped, gives ""
      // without a problem; only an id that no step has is reported.
      if (step == outputs_.end()) return "";
      const auto found = step->second.find(path.substr(idEnd + outputs.size()));
      return found == step->second.end() ? "" : found->second;
    }
    // The whole dotted name is the key in the contexts.
    const auto found = contexts_.find(path);
    if (found == contexts_.end()) {
      problems_.push_back("an expression this runner does not know: " + path);
      return "";
    }
    return found->second;
  }

  const std::map<std::string, std::string>& contexts_;
  std::set<std::string> stepIds_;
  std::map<std::string, std::map<std::string, std::string>> outputs_;
  std::vector<std::string>& problems_;
};

// Without a name or an action, the first line of the script serves as the title.
std::string titleOf(const WorkflowStep& step) {
  if (!step.name.empty()) return step.name;
  if (!step.uses.empty()) return step.uses;
  return step.run.substr(0, step.run.find('\n'));
}

// A file that cannot be opened reads as "".
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A path under the workspace as a step names it: relative, with no ".."
// step, on one line.
std::optional<fs::path> workspacePath(const std::string& relative) {
  const fs::path path(relative);
  if (relative.empty() || path.is_absolute() || relative.find('\n') != std::string::npos) return std::nullopt;
  // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
  for (const fs::path& part : path) {
    if (part == "..") return std::nullopt;
  }
  return path;
}

// Plays one job; the state that its steps share.
class Job {
 public:
  Job(const std::vector<WorkflowStep>& steps, const JobSetup& setup, JobRecord& record)
      : steps_(steps), setup_(setup), record_(record), expressions_(setup.contexts, idsOf(steps), record.problems) {}

  void play() {
    for (std::size_t n = 0; n < steps_.size(); ++n) {
      const WorkflowStep& step = steps_[n];
      // This reference holds only for the current turn, as the next emplace_back may move the
      // records.
      StepRecord& done = record_.steps.emplace_back();
      done.title = titleOf(step);
      done.ran = expressions_.holds(step.condition);
      if (done.ran) {
        if (!step.uses.empty()) {
          playAction(step, done);
        } else {
          playRun(step, n, done);
        }
      }
      // A skipped step keeps the default exit code of -1, so the code counts only when the step
      // ran.
      if (!record_.problems.empty() || (done.ran && done.result.exitCode != 0)) return;
    }
    // Caches are saved after the last step, when the steps have produced the files, and only if
    // none of them ended the job.
    saveCaches();
    record_.passed = record_.problems.empty();
  }

 private:
  static std::set<std::string> idsOf(const std::vector<WorkflowStep>& steps) {
    std::set<std::string> ids;
    for (const WorkflowStep& step : steps) {
      if (!step.id.empty()) ids.insert(step.id);
    }
    return ids;
  }

  // runProgram passes on nothing from the parent's environment, so what a step needs is listed
  // here. The job's own variables come last and replace the defaults.
  std::map<std::string, std::string> runnerEnv() const {
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> env = {
        {"PATH", path != nullptr ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
        {"HOME", home_.path()},
        {"CI", "true"},
        {"GITHUB_ACTIONS", "true"},
        {"GITEA_ACTIONS", "true"},
        {"GITHUB_WORKSPACE", setup_.workspace},
        {"RUNNER_TEMP", temp_.path()}};
    for (const auto& [name, value] : setup_.jobEnv) env[name] = value;
    return env;
  }

  void problem(const std::string& text) { record_.problems.push_back(text); }

  void playAction(const WorkflowStep& step, StepRecord& done) {
    // An imitated action starts no process, so success is set in place of the default -1, which
    // play() would take for a failure. A clone overwrites it with its own exit code.
    done.result.exitCode = 0;
    if (step.uses.starts_with("actions/checkout@")) {
      checkOut(step, done);
    } else if (step.uses.starts_with("actions/cache@")) {
      restoreCache(step);
    } else {
      problem("an action this runner does not play: " + step.uses);
    }
  }

  void checkOut(const WorkflowStep& step, StepRecord& done) {
    const auto path = step.with.find("path");
    // Without a path, the setup's callback fills the workspace itself; with one, the tool sources
    // are cloned below it.
    if (path == step.with.end()) {
      setup_.checkOutPullRequest(setup_.workspace);
      return;
    }
    const auto into = workspacePath(expressions_.fill(path->second));
    if (!into) {
      problem("a checkout path that is not under the workspace: " + path->second);
      return;
    }
    // runProgram does not search PATH, so env is run by its full path and finds git.
    done.result = testing_support::runProgram(
        "/usr/bin/env", {"git", "clone", "--quiet", setup_.toolSources, (fs::path(setup_.workspace) / *into).string()},
        runnerEnv(), setup_.workspace, setup_.stepTimeoutSeconds);
  }

  void restoreCache(const WorkflowStep& step) {
    const auto path = step.with.find("path");
    const auto key = step.with.find("key");
    if (path == step.with.end() || key == step.with.end() || step.id.empty()) {
      problem("a cache step needs an id, a path and a key");
      return;
    }
    const auto relative = workspacePath(expressions_.fill(path->second));
    const std::string filledKey = expressions_.fill(key->second);
    // The key becomes one directory name in the store, so it may not contain a slash or start with
    // a dot, which also rules out "..".
    if (!relative || filledKey.empty() || filledKey.find('/') != std::string::npos || filledKey.starts_with(".")) {
      problem("a cache path or key this runner does not store: " + path->second + ", " + filledKey);
      return;
    }
    const fs::path entry = fs::path(setup_.cacheStore) / filledKey;
    // An entry mirrors the workspace's layout. Path "tools/x" under key "k1" is stored as
    // k1/tools/x, so copying k1 over the workspace puts it back at tools/x.
    if (fs::exists(entry)) {
      fs::copy(entry, setup_.workspace, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      expressions_.setOutput(step.id, "cache-hit", "true");
    } else {
      expressions_.setOutput(step.id, "cache-hit", "false");
      // Only a miss is queued for saving; an entry that was found stays as it is.
      saves_.push_back({*relative, entry});
    }
  }

  void saveCaches() {
    for (const auto& [relative, entry] : saves_) {
      const fs::path from = fs::path(setup_.workspace) / relative;
      // A path that no step created is passed over and leaves no entry.
      if (!fs::exists(from)) continue;
      // Only the parent is created, as fs::copy makes the last part itself, be it a file or a
      // directory.
      fs::create_directories((entry / relative).parent_path());
      fs::copy(from, entry / relative, fs::copy_options::recursive);
    }
  }

  void playRun(const WorkflowStep& step, std::size_t n, StepRecord& done) {
    if (step.run.empty()) {
      problem("a step that neither uses an action nor runs anything: " + done.title);
      return;
    }
    done.run = expressions_.fill(step.run);
    // The step's index keeps the files of different steps apart.
    const fs::path script = fs::path(temp_.path()) / ("step-" + std::to_string(n) + ".sh");
    const fs::path output = fs::path(temp_.path()) / ("output-" + std::to_string(n));
    std::ofstream(script, std::ios::binary) << done.run;
    // Creates the file empty, so a script that sets no outputs still leaves one to read.
    std::ofstream(output, std::ios::binary).flush();

    auto env = runnerEnv();
    for (const auto& [name, value] : step.env) env[name] = expressions_.fill(value);
    // Set after the step's own variables, so that none of them can redirect the outputs away from
    // the file read below.
    env["GITHUB_OUTPUT"] = output.string();
    // Filling in the script or a variable may have added a problem; stopping here keeps a script
    // with blanks in place of values from running.
    if (!record_.problems.empty()) return;
    // With -e, bash stops at the first failing command, whose status becomes the step's exit code.
    done.result = testing_support::runProgram("/usr/bin/env", {"bash", "-e", script.string()}, env, setup_.workspace,
                                              setup_.stepTimeoutSeconds);
    readOutputs(step, readAll(output));
  }

  void readOutputs(const WorkflowStep& step, const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // The first equals sign divides the line, so "a=b=c" sets a to "b=c". A blank line or one
      // without a name is a problem.
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || equals == 0) {
        problem("a $GITHUB_OUTPUT line this runner does not read: " + line);
        continue;
      }
      // Lines of a step without an id are still checked, but dropped, as no expression could name
      // them.
      if (step.id.empty()) continue;
      expressions_.setOutput(step.id, line.substr(0, equals), line.substr(equals + 1));
    }
  }

  const std::vector<WorkflowStep>& steps_;
  const JobSetup& setup_;
  JobRecord& record_;
  Expressions expressions_;
  // An empty HOME keeps the user's own settings, such as those of git, away from the steps.
  testing_support::TempDir home_;
  testing_support::TempDir temp_;
  std::vector<std::pair<fs::path, fs::path>> saves_;  // workspace path, cache entry
};

}  // namespace

JobRecord playJob(const std::vector<WorkflowStep>& steps, const JobSetup& setup) {
  JobRecord record;
  // The Job is a temporary, so its directories are gone after this statement; whatever the caller
  // needs must be in the record.
  Job(steps, setup, record).play();
  return record;
}

}  // namespace workflow_test
