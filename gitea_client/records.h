// The records of Gitea's replies that the client decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gitea {

// One element of a pull request's list of changed files.
struct ChangedFile {
  std::string filename;
  std::string previousFilename;
  std::string status;
  std::int64_t additions = 0;
  std::int64_t deletions = 0;
  std::int64_t changes = 0;
  std::string htmlUrl;
  std::string contentsUrl;
  std::string rawUrl;
};

struct User {
  std::int64_t id = 0;
  std::string login;
  std::string loginName;
  std::int64_t sourceId = 0;
  std::string fullName;
  std::string email;
  std::string avatarUrl;
  std::string htmlUrl;
  std::string language;
  bool isAdmin = false;
  std::string lastLogin;  // RFC 3339 text, empty when absent
  std::string created;
  bool restricted = false;
  bool active = false;
  bool prohibitLogin = false;
  std::string location;
  std::string website;
  std::string description;
  std::string visibility;
  std::int64_t followersCount = 0;
  std::int64_t followingCount = 0;
  std::int64_t starredReposCount = 0;
};

// The reply to a comment request: decoded, then dropped.
struct Comment {
  std::int64_t id = 0;
  std::string htmlUrl;
  std::string pullRequestUrl;
  std::string issueUrl;
  std::optional<User> user;
  std::string originalAuthor;
  std::int64_t originalAuthorId = 0;
  std::string body;
  std::string createdAt;
  std::string updatedAt;
};

// The reply to the version request.
struct ServerVersion {
  std::string version;
};

}  // namespace gitea
