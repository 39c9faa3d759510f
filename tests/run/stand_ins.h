// Loopback stand-ins of the Gitea server and the model service for running
// the real binary, and readers of what they received.
//
// One ScriptedServer plays both services: GITEA_URL and GEMINI_API_ENDPOINT
// both name it, model requests are told apart by their "/v1beta/" path, and
// requests() gives the order in which both services were asked.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/json_bodies.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"

namespace run_test {

using testing_support::ClosedLoopbackPort;
using testing_support::httpReply;
using testing_support::jsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunResult;
using testing_support::ScriptedServer;
using testing_support::scriptedReplies;
using testing_support::TempDir;

inline constexpr char kApiKey[] = "test-api-key-0123456789";
inline constexpr char kToken[] = "test-token-9876543210";

// The filled review prompt, written out here independently of the code.
inline std::string expectedPrompt(const std::string& content) {
  return "\nReview the following Markdown content for spelling errors, grammar mistakes, and style improvements.\n"
         "Provide your feedback as a list of bullet points. For each point:\n"
         "1. Identify the issue.\n"
         "2. Provide the original text.\n"
         "3. Suggest an alternative or fix.\n"
         "\n"
         "Content:\n" +
         content + "\n";
}

// The JSON file list for these names, in order.
inline std::string fileList(const std::vector<std::string>& names) {
  return testing_support::changedFileListBody(names);
}

// A model answer with one candidate whose one part holds `text`.
inline std::string textAnswer(const std::string& text) { return testing_support::textAnswerBody(text); }

struct Script {
  Reply version = {jsonReply(R"({"version":"1.21.0"})")};
  Reply files = {jsonReply("[]")};
  Reply comment = {jsonReply(R"({"id":1,"body":"posted"})", 201, "Created")};
  // The reply to the model request with this ordinal (1 for the first); by
  // default an answer whose text names the ordinal, "review 1" and so on.
  std::function<Reply(int)> model = [](int ordinal) {
    return Reply{jsonReply(textAnswer("review " + std::to_string(ordinal)))};
  };
  // Replies by request path (the query left out), ahead of all the above:
  // for a path of its own, or one reply in place of another.
  std::map<std::string, Reply> paths = {};
};

inline bool isModelRequest(const RecordedRequest& req) { return req.target.starts_with("/v1beta/"); }
inline bool isCommentRequest(const RecordedRequest& req) {
  return req.method == "POST" && !isModelRequest(req);
}

inline ScriptedServer::Handler standIns(Script script) {
  auto modelCalls = std::make_shared<int>(0);
  return [script, modelCalls](const RecordedRequest& req) -> Reply {
    const auto path = script.paths.find(req.target.substr(0, req.target.find('?')));
    if (path != script.paths.end()) return path->second;
    if (isModelRequest(req)) return script.model(++*modelCalls);
    if (req.target == "/api/v1/version") return script.version;
    if (req.method == "GET" && req.target.find("/files?") != std::string::npos) return script.files;
    if (isCommentRequest(req)) return script.comment;
    return {jsonReply(R"({"message":"not found"})", 404, "Not Found")};
  };
}

// The environment of a run against `server` (a ScriptedServer or an
// H2Server), with the given changes; an entry whose value is null removes
// the variable.
template <class Server>
std::map<std::string, std::string> runEnv(const Server& server, const std::map<std::string, const char*>& changes = {}) {
  std::map<std::string, std::string> env = {{"GEMINI_API_KEY", kApiKey},
                                            {"GITEA_TOKEN", kToken},
                                            {"GITEA_URL", server.url()},
                                            {"GITHUB_REPOSITORY", "org/repo"},
                                            {"PR_NUMBER", "7"},
                                            {"GEMINI_API_ENDPOINT", server.url()}};
  for (const auto& [name, value] : changes) {
    if (value == nullptr) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  return env;
}

// The requests of one kind, in order.
inline std::vector<RecordedRequest> requestsWhere(const ScriptedServer& server,
                                                  const std::function<bool(const RecordedRequest&)>& keep) {
  std::vector<RecordedRequest> kept;
  for (const RecordedRequest& req : server.requests()) {
    if (keep(req)) kept.push_back(req);
  }
  return kept;
}

// The prompt text inside a model request body.
inline std::string promptOf(const RecordedRequest& req) { return testing_support::promptTextOf(req.body); }

// The comment text inside a comment request body.
inline std::string commentOf(const RecordedRequest& req) { return testing_support::commentTextOf(req.body); }

// A fatal record without its "YYYY/MM/DD HH:MM:SS " prefix; fails the test
// when the prefix is missing.
inline std::string withoutStamp(const std::string& record) {
  static const std::regex stamp(R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
  std::smatch m;
  if (!std::regex_search(record, m, stamp)) {
    ADD_FAILURE() << "no date-time prefix: " << record;
    return record;
  }
  return record.substr(static_cast<std::size_t>(m.length()));
}

// Neither secret shows in anything the run printed.
inline void expectNoSecrets(const RunResult& r) {
  for (const char* secret : {kApiKey, kToken}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  }
}

// What one run wrote, write by write.
struct Writes {
  int exitCode = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// "NAME=value" for each variable.
inline std::vector<std::string> environmentOf(const std::map<std::string, std::string>& env) {
  std::vector<std::string> environment;
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  return environment;
}

// Starts the binary with exactly `environment`, in which a name may stand
// more than once, in `cwd`. `inChild` runs in the child before exec, to set
// up its descriptors; it may use only calls that are safe after fork.
inline pid_t startQuillora(std::vector<std::string> environment, const std::string& cwd,
                           const std::function<void()>& inChild) {
  std::vector<char*> envp;
  for (std::string& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(QUILLORA_BINARY), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    inChild();
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(QUILLORA_BINARY, argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// Runs the binary with exactly `environment` with standard output and
// standard error on packet sockets, so that each write arrives apart. Gives
// up waiting after 30 seconds.
inline Writes runRecordingWrites(std::vector<std::string> environment, const std::string& cwd) {
  int outPair[2];
  int errPair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, outPair) != 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, errPair) != 0) {
    ADD_FAILURE() << "socketpair";
    return {};
  }
  const pid_t pid = startQuillora(std::move(environment), cwd, [&] {
    ::dup2(outPair[1], 1);
    ::dup2(errPair[1], 2);
  });
  ::close(outPair[1]);
  ::close(errPair[1]);

  Writes writes;
  pollfd fds[2] = {{outPair[0], POLLIN, 0}, {errPair[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    ::poll(fds, 2, 100);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char packet[1 << 16];
      const ssize_t n = ::recv(fds[i].fd, packet, sizeof packet, 0);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        (i == 0 ? writes.out : writes.err).emplace_back(packet, static_cast<std::size_t>(n));
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  writes.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return writes;
}

}  // namespace run_test
