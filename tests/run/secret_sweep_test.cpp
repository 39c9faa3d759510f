// The secret sweep: the binary driven down every failure path of a run with
// distinctive values of the API key and the access token.
//
// Neither value, nor the password of a URL that the environment gives, may
// show in anything the run prints, as is, percent-escaped, JSON-escaped or
// quoted; where a server or the HTTP library echoes one back (a message, a
// body, a Location, a proxy setting), the printed text shows "***" in its
// place. On the wire the key travels only as the "key" query parameter of
// the model request, and the token only in the Authorization field of Gitea
// requests to the first host or a subdomain of it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>


#include "tests/run/stand_ins.h"
#include "tests/support/escaped_forms.h"
#include "tests/support/test_ca.h"

namespace run_test {
namespace {

using testing_support::jsonEscaped;
using testing_support::percentEscaped;

constexpr std::string_view kSweepKey = "KEY-7f3a9c1e5b";
constexpr std::string_view kSweepToken = "TOKEN-4d8e2a6f0c";
constexpr std::string_view kSweepPassword = "PASS-2b6e0d4a9f";
// A key that every escaping changes: a blank, marks, a double quote, a
// backslash and a letter beyond ASCII.
constexpr std::string_view kEscapedKey = "KEY 7f3a+9c/1e=5b\"q\\\xC3\xA9";
constexpr std::string_view kModelPath =
    "/v1beta/models/gemini-1.5-flash:generateContent?%24alt=json%3Benum-encoding%3Dint";
constexpr char kNothingPosted[] = "No Markdown files to review or no suggestions found.\n";

// The forms in which a printed text could carry `secret`.
std::vector<std::string> formsOf(std::string_view secret) {
  std::string backslashed;
  for (const char ch : secret) {
    if (ch == '"' || ch == '\\') backslashed += '\\';
    backslashed += ch;
  }
  return {std::string(secret), percentEscaped(secret), percentEscaped(secret, false, "%20"), jsonEscaped(secret),
          backslashed};
}

// No form of any of `secrets` shows in `text`.
void expectNoForm(const std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (const std::string& form : formsOf(secret)) EXPECT_EQ(text.find(form), std::string::npos) << form << " in " << text;
  }
}

// Where the servers of one run listen. "Elsewhere" is one more server,
// reached by the name localhost: another host than 127.0.0.1.
struct Places {
  std::string key;    // the run's API key
  std::string token;  // the run's access token
  int giteaPort = 0;
  std::string gitea;  // its URL as the run reaches it first
  std::string model;
  int elsewherePort = 0;
  std::string elsewhere;
  int closedPort = 0;  // nothing listens there
  std::string closed;
};

// Puts the places into a text: {gitea}, {model}, {elsewhere}, {closed},
// {giteaPort}, {elsewherePort}, {closedPort}, {modelPath}, {key} (and
// {jsonKey}, {queryKey} as the request carries it, {lowerQueryKey} with
// lower-case digits and a blank as %20), {token}, {password}.
std::string fill(std::string text, const Places& p) {
  const std::pair<std::string, std::string> names[] = {
      {"{jsonKey}", jsonEscaped(p.key)},
      {"{queryKey}", percentEscaped(p.key)},
      {"{lowerQueryKey}", percentEscaped(p.key, false, "%20")},
      {"{password}", std::string(kSweepPassword)},
      {"{gitea}", p.gitea},
      {"{model}", p.model},
      {"{elsewhere}", p.elsewhere},
      {"{closed}", p.closed},
      {"{giteaPort}", std::to_string(p.giteaPort)},
      {"{elsewherePort}", std::to_string(p.elsewherePort)},
      {"{closedPort}", std::to_string(p.closedPort)},
      {"{modelPath}", std::string(kModelPath)},
      {"{key}", p.key},
      {"{token}", p.token},
  };
  for (const auto& [name, value] : names) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

using Route = std::function<Reply(const Places&, const RecordedRequest&)>;

// Sends `bytes` as they stand, places filled in.
Route raw(std::string bytes, bool closeAfter = false) {
  return [bytes, closeAfter](const Places& p, const RecordedRequest&) {
    return Reply{.bytes = fill(bytes, p), .closeAfter = closeAfter};
  };
}

// A reply whose body has its places filled in before its length is taken.
Route reply(int status, std::string reason, std::string body,
            std::vector<std::pair<std::string, std::string>> headers = {}) {
  return [=](const Places& p, const RecordedRequest&) {
    return Reply{httpReply(status, reason, fill(body, p), headers)};
  };
}

Route json(int status, std::string reason, std::string body) {
  return reply(status, std::move(reason), std::move(body), {{"Content-Type", "application/json"}});
}

Route redirect(std::string location, int status = 302) {
  return [location, status](const Places& p, const RecordedRequest&) {
    return Reply{httpReply(status, "Redirect", "", {{"Location", fill(location, p)}})};
  };
}

// Redirects along /hop1 ... /hop9 on the same server, and from there to
// `last`: the tenth redirect of a chain that begins at any other path.
// Only the Location that is never followed names `last`.
Route tenRedirectsTo(std::string last) {
  return [last](const Places& p, const RecordedRequest& req) {
    const int hop = req.target.starts_with("/hop") ? std::stoi(req.target.substr(4)) : 0;
    return redirect(hop < 9 ? "/hop" + std::to_string(hop + 1) : last)(p, req);
  };
}

// The same for Gitea, whose stand-in routes by path.
std::map<std::string, Route> tenGiteaRedirectsTo(const std::string& last) {
  std::map<std::string, Route> routes = {{"/api/v1/version", tenRedirectsTo(last)}};
  for (int hop = 1; hop <= 9; ++hop) routes["/hop" + std::to_string(hop)] = tenRedirectsTo(last);
  return routes;
}

// Answers with `ok` when the request carries the token exactly as it
// should (`carried`) or carries no Authorization at all (!`carried`), and
// with an error that names the fault otherwise.
Route tokenCarried(bool carried, Route ok) {
  return [carried, ok](const Places& p, const RecordedRequest& req) {
    const bool hasToken = req.header("Authorization") == "token " + p.token;
    if (carried == hasToken && (carried || !req.hasHeader("Authorization"))) return ok(p, req);
    return Reply{jsonReply(carried ? R"({"message":"the token did not come along"})"
                                   : R"({"message":"Authorization came along"})",
                           400, "Bad Request")};
  };
}

const Route kVersion = json(200, "OK", R"({"version":"1.21.0"})");
const Route kReview = json(200, "OK", textAnswer("fine"));

enum class Role { kGitea, kModel };

struct Scenario {
  const char* name = "";
  std::map<std::string, Route> gitea = {};  // by path without the query; the rest answer as Gitea does
  Route model = nullptr;                    // null: a review
  Route elsewhere = nullptr;                // null: not used
  Role elsewhereRole = Role::kGitea;
  bool giteaByName = false;                     // GITEA_URL names the host localhost
  std::map<std::string, std::string> env = {};  // changes, with places filled in
  std::string key = std::string(kSweepKey);     // GEMINI_API_KEY
  std::string token = std::string(kSweepToken); // GITEA_TOKEN
  std::vector<std::string> secrets = {};        // more that must not show, places filled in
  bool giteaUntrusted = false;                  // HTTPS with a certificate that no authority signed
  bool modelUntrusted = false;
  std::vector<std::string> listed = {"a.md"};
  // What the run prints, places filled in; the record on standard error
  // without its date and time.
  int exitCode = 0;
  std::string out = "";
  std::string err = "";
};

std::string reviewing(const std::string& name = "a.md") { return "Reviewing file: " + name + "\n"; }
const std::string kPosted = reviewing() + "Successfully posted review comments.\n";

std::string reviewFailed(const std::string& text) {
  return reviewing() + "Error getting review for a.md: " + text + "\n" + kNothingPosted;
}

// Gitea as the run needs it: a scenario's own routes first, then the
// standard ones, which answer only requests that carry the token.
Reply giteaAnswer(const Scenario& s, const Places& p, const RecordedRequest& req) {
  const std::string path = req.target.substr(0, req.target.find('?'));
  if (auto it = s.gitea.find(path); it != s.gitea.end()) return it->second(p, req);
  const Route standard = [&]() -> Route {
    if (path == "/api/v1/version") return kVersion;
    if (path == "/api/v1/repos/o/r/pulls/1/files") return json(200, "OK", fileList(s.listed));
    if (req.method == "POST" && path == "/api/v1/repos/o/r/issues/1/comments") {
      return json(201, "Created", R"({"id":1})");
    }
    return json(404, "Not Found", R"({"message":"not found"})");
  }();
  return tokenCarried(true, standard)(p, req);
}

std::string hostNameOf(const RecordedRequest& req) {
  const std::string host = req.header("Host");
  return host.substr(0, host.rfind(':'));
}

// Takes out of `req`'s raw bytes the places where the key or the token may
// stand; what is left must hold no form of any of `secrets`.
void expectSecretsOnlyWherePermitted(const RecordedRequest& req, Role role, const std::string& firstHost,
                                     const Places& places, const std::vector<std::string>& secrets) {
  const std::string& key = places.key;
  std::string raw = req.raw;
  const std::string sentKey = percentEscaped(key);
  if (role == Role::kModel && req.target == std::string(kModelPath) + "&key=" + sentKey) {
    raw.erase(raw.find(sentKey), sentKey.size());
  }
  const std::string authorization = "\r\nAuthorization: token " + places.token + "\r\n";
  const std::string host = hostNameOf(req);
  const bool permitted = host == firstHost || host.ends_with("." + firstHost);
  if (role == Role::kGitea && permitted) {
    if (const auto at = raw.find(authorization); at != std::string::npos) raw.replace(at, authorization.size(), "\r\n");
  }
  expectNoForm(raw, secrets);
}

std::unique_ptr<ScriptedServer> serverFor(ScriptedServer::Handler handler, bool untrusted) {
  if (untrusted) return std::make_unique<ScriptedServer>(std::move(handler), testing_support::selfSignedIdentity());
  return std::make_unique<ScriptedServer>(std::move(handler));
}

void runScenario(const Scenario& s) {
  SCOPED_TRACE(s.name);
  auto places = std::make_shared<Places>();
  places->key = s.key;
  places->token = s.token;
  auto gitea = serverFor([&s, places](const RecordedRequest& req) { return giteaAnswer(s, *places, req); },
                         s.giteaUntrusted);
  auto model = serverFor(
      [&s, places](const RecordedRequest& req) { return (s.model ? s.model : kReview)(*places, req); },
      s.modelUntrusted);
  std::unique_ptr<ScriptedServer> elsewhere;
  if (s.elsewhere) {
    elsewhere = serverFor([&s, places](const RecordedRequest& req) { return s.elsewhere(*places, req); }, false);
    places->elsewherePort = elsewhere->port();
    places->elsewhere = "http://localhost:" + std::to_string(elsewhere->port());
  }
  places->giteaPort = gitea->port();
  places->gitea = s.giteaByName ? "http://localhost:" + std::to_string(gitea->port()) : gitea->url();
  places->model = model->url();
  const testing_support::ClosedLoopbackPort closed;
  places->closedPort = closed.port();
  places->closed = closed.url();

  std::map<std::string, std::string> env = {{"GEMINI_API_KEY", s.key},
                                            {"GITEA_TOKEN", s.token},
                                            {"GITEA_URL", places->gitea},
                                            {"GITHUB_REPOSITORY", "o/r"},
                                            {"PR_NUMBER", "1"},
                                            {"GEMINI_API_ENDPOINT", places->model}};
  for (const auto& [name, value] : s.env) env[name] = fill(value, *places);

  TempDir dir;
  dir.write("a.md", "# A\n");
  dir.write("latin1.md", "caf\xE9\n");
  const RunResult r = testing_support::runQuillora(env, dir.path(), 30);

  EXPECT_EQ(r.exitCode, s.exitCode);
  EXPECT_EQ(r.out, fill(s.out, *places));
  EXPECT_EQ(r.err.empty() ? "" : withoutStamp(r.err), fill(s.err, *places));
  std::vector<std::string> secrets = {s.key, s.token};
  for (const std::string& secret : s.secrets) secrets.push_back(fill(secret, *places));
  expectNoForm(r.out, secrets);
  expectNoForm(r.err, secrets);

  const std::string firstHost = s.giteaByName ? "localhost" : "127.0.0.1";
  auto expectOnWire = [&](const ScriptedServer& server, Role role) {
    for (const RecordedRequest& req : server.requests()) {
      expectSecretsOnlyWherePermitted(req, role, firstHost, *places, secrets);
    }
  };
  expectOnWire(*gitea, Role::kGitea);
  expectOnWire(*model, Role::kModel);
  if (elsewhere) expectOnWire(*elsewhere, s.elsewhereRole);
}

// Fatal ends before any file is looked at.
Scenario opening(const char* name, Scenario s, const std::string& record) {
  s.name = name;
  s.exitCode = 1;
  s.out = "";
  s.err = record + "\n";
  return s;
}

// Fatal ends at the comment, after the one file was reviewed.
Scenario posting(const char* name, Scenario s, const std::string& record) {
  s.name = name;
  s.exitCode = 1;
  s.out = reviewing();
  s.err = record + "\n";
  return s;
}

// Runs that end normally, printing `out`.
Scenario ending(const char* name, Scenario s, const std::string& out) {
  s.name = name;
  s.out = out;
  return s;
}

const std::string kGiteaOpen = "Failed to create Gitea client: ";
const std::string kServiceError = "generative language API error: ";
const std::string kType = "type.googleapis.com/google.rpc.";

std::vector<Scenario> scenarios() {
  return {
      // The configuration.
      opening("missing variable", {.env = {{"GITHUB_REPOSITORY", ""}}},
              "Missing required environment variables: GEMINI_API_KEY, GITEA_TOKEN, GITHUB_REPOSITORY, PR_NUMBER"),
      opening("bad PR_NUMBER", {.env = {{"PR_NUMBER", "1x"}}}, "Invalid PR_NUMBER: parseInt64: parsing \"1x\": invalid syntax"),
      opening("bad repository", {.env = {{"GITHUB_REPOSITORY", "o/r/x"}}}, "Invalid GITHUB_REPOSITORY format: o/r/x"),

      // Opening the Gitea client: transport failures.
      opening("Gitea refuses the connection", {.env = {{"GITEA_URL", "{closed}"}}},
              kGiteaOpen + "Get \"{closed}/api/v1/version\": connect to 127.0.0.1 port {closedPort}: connection refused"),
      opening("the token as the base URL's password", {.env = {{"GITEA_URL", "http://u:{token}@127.0.0.1:{closedPort}"}}},
              kGiteaOpen +
                  "Get \"http://u:***@127.0.0.1:{closedPort}/api/v1/version\": connect to 127.0.0.1 port "
                  "{closedPort}: connection refused"),
      opening("a token with a line end", {.env = {{"GITEA_TOKEN", "{token}\n"}}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": invalid value for header field \"Authorization\""),
      opening("Gitea closes without a reply", {.gitea = {{"/api/v1/version", raw("", true)}}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": server closed the connection without a reply"),
      opening("Gitea sends a malformed status line", {.gitea = {{"/api/v1/version", raw("HTTP/1.1 OK\r\n\r\n", true)}}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": malformed HTTP reply: the status line is not valid"),
      opening("Gitea closes in the middle of the body",
              {.gitea = {{"/api/v1/version", raw("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n{\"version\":", true)}}},
              kGiteaOpen + "reply body cut short: the connection closed after 11 of 30 bytes"),
      opening("Gitea with an untrusted certificate", {.giteaUntrusted = true},
              kGiteaOpen +
                  "Get \"{gitea}/api/v1/version\": TLS certificate check failed: no trusted authority signed the "
                  "certificate"),

      // GITEA_URL with a user part that does not parse: nothing from "//" to
      // the last "@" shows, in the URL or in the cause.
      opening("a password before a \"#\" that comes before the \"@\"",
              {.env = {{"GITEA_URL", "http://u:{password}#x@127.0.0.1:{giteaPort}"}}, .secrets = {"{password}"}},
              kGiteaOpen + "parse \"http://***@127.0.0.1:{giteaPort}/api/v1/version\": port \"***\" is not a number"),
      opening("a password before a \"?\" that comes before the \"@\"",
              {.env = {{"GITEA_URL", "http://u:{password}?x@127.0.0.1:{giteaPort}"}}, .secrets = {"{password}"}},
              kGiteaOpen + "parse \"http://***@127.0.0.1:{giteaPort}/api/v1/version\": port \"***\" is not a number"),
      opening("a short password before a \"#\"",
              {.env = {{"GITEA_URL", "http://u:p!w#x@127.0.0.1:{giteaPort}"}}, .secrets = {"p!w"}},
              kGiteaOpen + "parse \"http://***@127.0.0.1:{giteaPort}/api/v1/version\": port \"***\" is not a number"),
      opening("a password with a bad escape",
              {.env = {{"GITEA_URL", "http://u:{password}%zz@127.0.0.1:{giteaPort}"}}, .secrets = {"{password}"}},
              kGiteaOpen + "parse \"http://***@127.0.0.1:{giteaPort}/api/v1/version\": bad percent escape \"***\""),
      opening("a password before a host that does not parse",
              {.env = {{"GITEA_URL", "http://u:{password}@[::1"}}, .secrets = {"{password}"}},
              kGiteaOpen + "parse \"http://***@[::1/api/v1/version\": missing ']' in host"),

      // Proxies from the environment, with a password.
      opening("a proxy setting that libcurl cannot read",
              {.env = {{"http_proxy", "http://u:{password}@[::1"}}, .secrets = {"{password}"}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": proxy: Unsupported proxy syntax in 'http://***@[::1'"),
      opening("a proxy setting without a scheme that libcurl cannot read",
              {.env = {{"HTTP_PROXY", "u:{password}@[::1"}}, .secrets = {"{password}"}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": proxy: Unsupported proxy syntax in '***@[::1'"),
      opening("a short proxy password that libcurl quotes",
              {.env = {{"http_proxy", "http://u:p!w@[::1"}}, .secrets = {"p!w"}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": proxy: Unsupported proxy syntax in 'http://***@[::1'"),
      opening("a proxy scheme that libcurl does not support",
              {.env = {{"http_proxy", "foo://u:{password}@127.0.0.1:{closedPort}"}}, .secrets = {"{password}"}},
              kGiteaOpen +
                  "Get \"{gitea}/api/v1/version\": proxy: Unsupported proxy scheme for 'foo://u:***@127.0.0.1:{closedPort}'"),
      opening("a proxy that refuses the connection",
              {.env = {{"http_proxy", "http://u:{password}@127.0.0.1:{closedPort}"}}, .secrets = {"{password}"}},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": connect to 127.0.0.1 port {closedPort}: connection refused"),

      // Opening the Gitea client: the gate and error replies that echo the token.
      opening("an old server, the token as the base URL's password",
              {.gitea = {{"/api/v1/version", json(200, "OK", R"({"version":"1.10.0"})")}},
               .env = {{"GITEA_URL", "http://u:{token}@127.0.0.1:{giteaPort}"}}},
              kGiteaOpen + "gitea server at http://u:***@127.0.0.1:{giteaPort} is older than 1.11.0"),
      opening("a version text that echoes the token",
              {.gitea = {{"/api/v1/version", json(200, "OK", R"({"version":"{token}"})")}}},
              kGiteaOpen + "unknown version: ***"),
      opening("a message that echoes the token",
              {.gitea = {{"/api/v1/version", json(401, "Unauthorized", R"({"message":"token {token} is not valid"})")}}},
              kGiteaOpen + "token *** is not valid"),
      opening("a message that echoes the base URL's password",
              {.gitea = {{"/api/v1/version", json(401, "Unauthorized", R"({"message":"wrong password {password}"})")}},
               .env = {{"GITEA_URL", "http://u:{password}@127.0.0.1:{giteaPort}"}},
               .secrets = {"{password}"}},
              kGiteaOpen + "wrong password ***"),
      opening("a message object that echoes the token",
              {.gitea = {{"/api/v1/version", json(401, "Unauthorized", R"({"message":{"token":"{token}"}})")}}},
              kGiteaOpen + "{\"token\":\"***\"}"),
      opening("an object without a message that echoes the token",
              {.gitea = {{"/api/v1/version", json(401, "Unauthorized", R"({"token":"{token}"})")}}},
              kGiteaOpen + "401 Unauthorized: {\"token\":\"***\"}"),
      opening("an error page that echoes the token",
              {.gitea = {{"/api/v1/version", reply(500, "Internal Server Error", "<p>{token}</p>")}}},
              kGiteaOpen + "unknown API error: 500\nRequest: '/api/v1/version' with 'GET' method and '<p>***</p>' body"),
      opening("an error body cut short after the token",
              {.gitea = {{"/api/v1/version", raw("HTTP/1.1 500 Oops\r\nContent-Length: 99\r\n\r\n{token}", true)}}},
              kGiteaOpen + "body read on HTTP error 500: reply body cut short: the connection closed after 16 of 99 bytes"),

      // Gitea redirects: the token goes only to the first host and its subdomains.
      ending("a redirect to another host",
             {.gitea = {{"/api/v1/version", redirect("{elsewhere}/api/v1/version")}},
              .elsewhere = tokenCarried(false, kVersion)},
             kPosted),
      ending("a redirect away and back again",
             {.gitea = {{"/api/v1/version", redirect("{elsewhere}/hop")},
                        {"/api/v1/back", tokenCarried(false, kVersion)}},
              .elsewhere = redirect("{gitea}/api/v1/back")},
             kPosted),
      ending("a redirect to a subdomain",
             {.gitea = {{"/api/v1/version", redirect("http://sub.localhost:{elsewherePort}/api/v1/version")}},
              .elsewhere = tokenCarried(true, kVersion),
              .giteaByName = true},
             kPosted),
      ending("the comment redirected to another host",
             {.gitea = {{"/api/v1/repos/o/r/issues/1/comments", redirect("{elsewhere}/comments", 307)}},
              .elsewhere = tokenCarried(false, json(201, "Created", R"({"id":2})"))},
             kPosted),
      opening("a Location that echoes the token and cannot be read",
              {.gitea = {{"/api/v1/version", redirect("http://127.0.0.1:{token}/")}}},
              kGiteaOpen +
                  "Get \"{gitea}/api/v1/version\": failed to parse Location header \"http://127.0.0.1:***/\": port "
                  "\":***\" is not a number"),
      opening("ten redirects to a Location that echoes the token",
              {.gitea = tenGiteaRedirectsTo("/api/v1/hop?from={token}")},
              kGiteaOpen + "Get \"/api/v1/hop?from=***\": stopped after 10 redirects"),
      opening("a redirect to a closed port with the token in the path",
              {.gitea = {{"/api/v1/version", redirect("{closed}/{token}/version")}}},
              kGiteaOpen + "Get \"{closed}/***/version\": connect to 127.0.0.1 port {closedPort}: connection refused"),

      // The file list and the comment.
      opening("an empty owner", {.env = {{"GITHUB_REPOSITORY", "/r"}}}, "Failed to get PR files: path segment [0] is empty"),
      opening("a file-list message that echoes the token",
              {.gitea = {{"/api/v1/repos/o/r/pulls/1/files",
                          json(404, "Not Found", R"({"message":"{token} may not read o/r"})")}}},
              "Failed to get PR files: *** may not read o/r"),
      opening("a file list cut short in a chunk",
              {.gitea = {{"/api/v1/repos/o/r/pulls/1/files",
                          raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n[{\"file", true)}}},
              "Failed to get PR files: reply body cut short: the connection closed before the last chunk"),
      posting("a comment message that echoes the token",
              {.gitea = {{"/api/v1/repos/o/r/issues/1/comments",
                          json(403, "Forbidden", R"({"message":"{token} is read-only"})")}}},
              "Failed to post PR comment: *** is read-only"),
      posting("a comment record that echoes the token",
              {.gitea = {{"/api/v1/repos/o/r/issues/1/comments",
                          json(201, "Created", R"({"id":1,"created_at":"{token}"})")}}},
              "Failed to post PR comment: json: field \"created_at\" of the comment: want an RFC 3339 date-time, got "
              "\"***\""),

      // The model call: transport failures.
      ending("the model service refuses the connection", {.env = {{"GEMINI_API_ENDPOINT", "{closed}"}}},
             reviewFailed("Post \"{closed}{modelPath}\": connect to 127.0.0.1 port {closedPort}: connection refused")),
      ending("the model service closes without a reply", {.model = raw("", true)},
             reviewFailed("Post \"{model}{modelPath}\": server closed the connection without a reply")),
      ending("the model service sends a malformed status line", {.model = raw("HTTP/1.1 OK\r\n\r\n", true)},
             reviewFailed("Post \"{model}{modelPath}\": malformed HTTP reply: the status line is not valid")),
      ending("the model service closes in the middle of the body",
             {.model = raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"candidates\":", true)},
             reviewFailed("reply body cut short: the connection closed after 14 of 50 bytes")),
      ending("the model answer cut short in a chunk",
             {.model = raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"cand", true)},
             reviewFailed("reply body cut short: the connection closed before the last chunk")),
      ending("the model service with an untrusted certificate", {.modelUntrusted = true},
             reviewFailed("Post \"{model}{modelPath}\": TLS certificate check failed: no trusted authority signed the "
                          "certificate")),

      // The model call: service errors that echo the key or the request's URL.
      ending("a service message that echoes the key",
             {.model = json(400, "Bad Request",
                            R"({"error":{"code":400,"message":"API key not valid: {key}","status":"INVALID_ARGUMENT"}})")},
             reviewFailed(kServiceError + "Error 400: API key not valid: ***")),
      ending("detail lines that echo the request's URL",
             {.model = json(404, "Not Found",
                            R"({"error":{"code":404,"message":"POST {modelPath}&key={key} not found","details":[)"
                            R"({"@type":")" + kType + R"(ErrorInfo","reason":"R","domain":"d","metadata":{"url":"{modelPath}&key={key}"}},)"
                            R"({"@type":")" + kType + R"(RequestInfo","requestId":"{key}","servingData":"key={key}"},)"
                            R"({"@type":")" + kType + R"(DebugInfo","detail":"{key}","stackEntries":["{key}"]},)"
                            R"({"@type":")" + kType + R"(Help","links":[{"description":"{key}","url":"https://x/?key={key}"}]},)"
                            R"({"@type":")" + kType + R"(LocalizedMessage","locale":"en","message":"{key}"}]}})")},
             reviewFailed(kServiceError + "Error 404: POST {modelPath}&key=*** not found\n"
                          "error details: name = ErrorInfo reason = R domain = d metadata = [url:{modelPath}&key=***]\n"
                          "error details: name = RequestInfo id = *** data = key=***\n"
                          "error details: name = DebugInfo detail = *** stack = ***\n"
                          "error details: name = Help desc = *** url = https://x/?key=***\n"
                          "error details: name = LocalizedMessage locale = en msg = ***")),
      ending("a raw text that echoes the request's URL",
             {.model = reply(503, "Service Unavailable",
                                   "x509: certificate signed by unknown authority for {model}{modelPath}&key={key}")},
             reviewFailed(kServiceError +
                          "got HTTP response code 503 with body: x509: certificate signed by unknown authority for "
                          "{model}{modelPath}&key=***")),
      ending("a raw text whose details and items echo the key",
             {.model = json(500, "Internal Server Error",
                            R"({"error":{"code":500,"message":"x509: certificate signed by unknown authority",)"
                            R"("details":[{"@type":")" + kType + R"(DebugInfo","detail":"{key}"}],)"
                            R"("errors":[{"reason":"{key}","message":"m"}]}})")},
             reviewFailed(kServiceError + "Error 500: x509: certificate signed by unknown authority\nDetails:\n[\n  {\n"
                          "    \"@type\": \"" + kType + "DebugInfo\",\n    \"detail\": \"***\"\n  }\n]\n\n"
                          "More details:\nReason: ***, Message: m\n")),
      ending("an answer that is not JSON and echoes the key",
             {.model = json(200, "OK", R"({"candidates":{key}})")},
             reviewFailed("reading the model answer: parse error at line 1, column 15: syntax error while parsing "
                          "value - invalid literal")),

      // The model call: a key that needs escaping, echoed as the request
      // carried it, with other escapes, or JSON-escaped.
      ending("a service message that echoes the escaped key",
             {.model = json(404, "Not Found",
                            R"({"error":{"code":404,"message":"POST {modelPath}&key={queryKey} not found","details":[)"
                            R"({"@type":")" + kType + R"(ErrorInfo","reason":"R","domain":"d","metadata":{"url":"key={lowerQueryKey}"}},)"
                            R"({"@type":")" + kType + R"(DebugInfo","detail":"{jsonKey}","stackEntries":["{jsonKey}"]}]}})"),
              .key = std::string(kEscapedKey)},
             reviewFailed(kServiceError + "Error 404: POST {modelPath}&key=*** not found\n"
                          "error details: name = ErrorInfo reason = R domain = d metadata = [url:key=***]\n"
                          "error details: name = DebugInfo detail = *** stack = ***")),
      ending("a raw text that echoes the escaped key",
             {.model = reply(503, "Service Unavailable",
                             "x509: certificate signed by unknown authority for {model}{modelPath}&key={lowerQueryKey}"),
              .key = std::string(kEscapedKey)},
             reviewFailed(kServiceError +
                          "got HTTP response code 503 with body: x509: certificate signed by unknown authority for "
                          "{model}{modelPath}&key=***")),
      ending("details that echo the key, written out as JSON",
             {.model = json(500, "Internal Server Error",
                            R"({"error":{"code":500,"message":"x509: certificate signed by unknown authority",)"
                            R"("details":[{"@type":")" + kType + R"(DebugInfo","detail":"{jsonKey}"}]}})"),
              .key = std::string(kEscapedKey)},
             reviewFailed(kServiceError + "Error 500: x509: certificate signed by unknown authority\nDetails:\n[\n  {\n"
                          "    \"@type\": \"" + kType + "DebugInfo\",\n    \"detail\": \"***\"\n  }\n]")),
      ending("a Location that echoes the escaped key, quoted",
             {.model = redirect("/%zz/{key}"), .key = std::string(kEscapedKey)},
             reviewFailed("Post \"{model}{modelPath}\": failed to parse Location header \"/%zz/***\": bad percent "
                          "escape \"%zz\"")),
      opening("a token with a double quote in a Location, quoted",
              {.gitea = {{"/api/v1/version", redirect("/%zz/{token}")}}, .token = "tok\"en-0123456789"},
              kGiteaOpen + "Get \"{gitea}/api/v1/version\": failed to parse Location header \"/%zz/***\": bad "
                           "percent escape \"%zz\""),

      // Model redirects.
      ending("the model call redirected to another host",
             {.model = redirect("{elsewhere}/v1beta/moved", 307), .elsewhere = kReview, .elsewhereRole = Role::kModel},
             kPosted),
      ending("a model Location that echoes the key and cannot be read",
             {.model = redirect("http://127.0.0.1:{key}/")},
             reviewFailed("Post \"{model}{modelPath}\": failed to parse Location header \"http://127.0.0.1:***/\": "
                          "port \":***\" is not a number")),
      ending("ten model redirects to a Location that echoes the key", {.model = tenRedirectsTo("/v1beta/hop/{key}")},
             reviewFailed("Post \"/v1beta/hop/***\": stopped after 10 redirects")),
      ending("a model redirect to a closed port with the key in the path", {.model = redirect("{closed}/{key}/x", 307)},
             reviewFailed("Post \"{closed}/***/x\": connect to 127.0.0.1 port {closedPort}: connection refused")),

      // Files that fail before any request.
      ending("a file that cannot be read, one that is not UTF-8", {.listed = {"missing.md", "latin1.md", "a.md"}},
             reviewing("missing.md") + "Error reading file missing.md: open missing.md: no such file or directory\n" +
                 reviewing("latin1.md") + "Error getting review for latin1.md: the text of the part holds invalid UTF-8\n" +
                 kPosted),
  };
}

TEST(SecretSweep, NoFailureShowsOrSpreadsEitherSecret) {
  for (const Scenario& s : scenarios()) runScenario(s);
}

}  // namespace
}  // namespace run_test
