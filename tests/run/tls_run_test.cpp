// Whole runs against stand-ins of both services over HTTPS, with a
// certificate authority made for the test and trusted through SSL_CERT_FILE.
// A model service whose certificate is not trusted fails each file on its
// own and the run goes on; for Gitea it is fatal (gitea_fatal_lines_test).
#include <gtest/gtest.h>

#include "tests/run/stand_ins.h"
#include "tests/support/test_ca.h"

namespace run_test {
namespace {

using testing_support::TestCa;
using testing_support::TlsIdentity;

constexpr char kModelPath[] = "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";

class TlsRun : public ::testing::Test {
 protected:
  TlsRun() {
    ca_.writeCertificate(dir_.path() + "/ca.pem");
    dir_.write("a.md", "# A\n");
    dir_.write("b.md", "# B\n");
    script_.files = {jsonReply(fileList({"a.md", "b.md"}))};
  }

  // The environment of a run against `gitea` and `model`, trusting the test
  // authority.
  std::map<std::string, std::string> env(const ScriptedServer& gitea, const ScriptedServer& model) const {
    auto e = runEnv(gitea);
    e["GEMINI_API_ENDPOINT"] = model.url();
    e["SSL_CERT_FILE"] = dir_.path() + "/ca.pem";
    return e;
  }

  TestCa ca_;
  TempDir dir_;
  Script script_;
};

TEST_F(TlsRun, BothServicesOverHttps) {
  ScriptedServer server(standIns(script_), ca_.issueServerIdentity());
  const RunResult r = testing_support::runQuillora(env(server, server), dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Reviewing file: a.md\nReviewing file: b.md\nSuccessfully posted review comments.\n");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, "/api/v1/version");
  EXPECT_EQ(requests[1].target, "/api/v1/repos/org/repo/pulls/7/files?limit=0&page=1");
  EXPECT_EQ(promptOf(requests[2]), expectedPrompt("# A\n"));
  EXPECT_EQ(promptOf(requests[3]), expectedPrompt("# B\n"));
  EXPECT_EQ(commentOf(requests[4]),
            "### \xF0\x9F\xA4\x96 Quillora\n\n#### Review for `a.md`\n\nreview 1\n\n---\n\n"
            "#### Review for `b.md`\n\nreview 2");
  // Each service's client keeps its one TLS connection for all its requests.
  EXPECT_EQ(server.connectionCount(), 2);
  for (const RecordedRequest& req : requests) {
    EXPECT_EQ(req.connection, requests[isModelRequest(req) ? 2 : 0].connection) << req.target;
  }
}

TEST_F(TlsRun, AnUntrustedModelServiceFailsEachFileAndTheRunGoesOn) {
  TestCa other;
  const std::pair<const char*, TlsIdentity> identities[] = {
      {"self-signed", testing_support::selfSignedIdentity()},
      {"signed by another authority", other.issueServerIdentity()},
  };
  for (const auto& [name, identity] : identities) {
    SCOPED_TRACE(name);
    ScriptedServer gitea(standIns(script_), ca_.issueServerIdentity());
    ScriptedServer model(standIns(script_), identity);
    const RunResult r = testing_support::runQuillora(env(gitea, model), dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string failure = ": Post \"" + model.url() + kModelPath +
                                "\": TLS certificate check failed: no trusted authority signed the certificate\n";
    EXPECT_EQ(r.out, "Reviewing file: a.md\nError getting review for a.md" + failure +
                         "Reviewing file: b.md\nError getting review for b.md" + failure +
                         "No Markdown files to review or no suggestions found.\n");
    expectNoSecrets(r);
    // One handshake per file: a certificate failure is not repeated.
    EXPECT_EQ(model.connectionCount(), 2);
    EXPECT_TRUE(model.requests().empty());
    EXPECT_EQ(gitea.requests().size(), 2u);  // version and file list; no comment
  }
}

}  // namespace
}  // namespace run_test
