/*
 * Runs a program in a forked child, gathering its output and exit code, and manages temporary
 * directories for tests. runProgram() prepares its strings, forks, drains both pipes until they
 * close, and only then reaps the child; runQuillora() is the same path with a fixed binary and no
 * arguments.
 */
#include "tests/support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd, int timeoutSeconds,
                     const BeforeExec& beforeExec) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original pipe ends at exec; the dup2 copies on 1 and 2 do not carry
  // the flag and stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  // Built before fork, because allocating in the child of a threaded process can deadlock. The
  // pointer arrays refer into these strings, which must not change afterwards.
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // Status 126 means the directory could not be entered, 127 that exec failed.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (beforeExec) beforeExec();
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  bool killed = false;
  // Both pipes are read together, as a child blocked on a full one would never close the other.
  // The end of a stream shows only because the parent closed its own write ends.
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    ::poll(fds, 2, 100);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll() ignores a negative descriptor.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by any signal, not just the timeout's, gives -1.
  result.exitCode = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult runQuillora(const std::map<std::string, std::string>& env, const std::string& cwd, int timeoutSeconds,
                      const BeforeExec& beforeExec) {
  return runProgram(QUILLORA_BINARY, {}, env, cwd, timeoutSeconds, beforeExec);
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `templ` then holds the real path.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

}  // namespace testing_support
