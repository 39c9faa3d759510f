// Plays a job's steps on this machine the way a Gitea Actions runner does.
//
// Each run: step goes to `bash -e FILE` (a runner's shell when none is named)
// in the workspace, with the runner's variables, the job's and the step's
// env; what it writes to $GITHUB_OUTPUT becomes steps.ID.outputs. Two
// actions are played: actions/checkout (without a path: the pull request's
// checkout, made by a callback; with one: a git clone of the tool's sources
// there) and actions/cache (a folder per key in a store that outlives the
// job: a hit restores the path and sets cache-hit to 'true'; a miss saves
// the path once every step has passed). ${{ ... }} expressions are read only
// as far as a context lookup and an == or != test against a quoted word;
// anything else, like an unknown action, is a problem and stops the job.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/workflow/workflow_file.h"

namespace workflow_test {

struct JobSetup {
  std::string workspace;    // the job's working directory, empty at the start
  std::string toolSources;  // a git repository: what a checkout with a path clones
  std::string cacheStore;   // actions/cache's store, kept between jobs
  std::function<void(const std::string& workspace)> checkOutPullRequest;
  // Values of contexts such as "secrets.GEMINI_API_KEY" or "gitea.repository".
  std::map<std::string, std::string> contexts;
  // Variables that every run: step gets, besides PATH, HOME, CI and the
  // GITHUB_* ones of the runner.
  std::map<std::string, std::string> jobEnv;
  int stepTimeoutSeconds = 1200;
};

struct StepRecord {
  std::string title;  // the name, else what it uses or runs
  std::string run;    // the script as run, expressions filled in
  bool ran = false;   // false when its condition was not met
  testing_support::RunResult result;
};

struct JobRecord {
  std::vector<StepRecord> steps;
  std::vector<std::string> problems;  // what could not be played
  bool passed = false;                // every step that ran passed, no problems
};

JobRecord playJob(const std::vector<WorkflowStep>& steps, const JobSetup& setup);

}  // namespace workflow_test
