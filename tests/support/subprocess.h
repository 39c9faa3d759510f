// Running the real quillora binary as a subprocess.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int exitCode = -1;       // -1 when killed
  std::string out;         // standard output
  std::string err;         // standard error
};

// Work done in the child between fork and exec, such as a resource limit or
// a system-call filter that the program must meet. It may use only calls
// that are safe after fork in a process with threads.
using BeforeExec = std::function<void()>;

// Runs `program` with exactly the environment `env` (nothing inherited) in
// the directory `cwd`, with standard input closed. Kills it after
// `timeoutSeconds`.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     int timeoutSeconds = 60, const BeforeExec& beforeExec = nullptr);

// Runs the quillora binary under test.
RunResult runQuillora(const std::map<std::string, std::string>& env, const std::string& cwd,
                      int timeoutSeconds = 60, const BeforeExec& beforeExec = nullptr);

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to `relative`, creating the directories on the way.
  void write(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace testing_support
