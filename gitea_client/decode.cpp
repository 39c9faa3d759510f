#include "gitea_client/decode.h"

#include <nlohmann/json.hpp>

namespace gitea {
namespace {

using nlohmann::json;

std::expected<json, platform::Error> parseBody(std::string_view body) {
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(platform::Error("invalid JSON in reply body"));
  return value;
}

const json* findKey(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::expected<void, platform::Error> readString(const json& object, std::string_view key, std::string& out) {
  const json* v = findKey(object, key);
  if (!v) return {};
  if (!v->is_string()) return std::unexpected(platform::Error("field \"" + std::string(key) + "\" is not a string"));
  out = v->get<std::string>();
  return {};
}

}  // namespace

std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> decodeChangedFiles(std::string_view body) {
  auto value = parseBody(body);
  if (!value) return std::unexpected(value.error());
  std::vector<std::optional<ChangedFile>> files;
  if (value->is_null()) return files;
  if (!value->is_array()) return std::unexpected(platform::Error("changed-file list is not a JSON array"));
  for (const json& entry : *value) {
    if (entry.is_null()) {
      files.emplace_back();
      continue;
    }
    if (!entry.is_object()) return std::unexpected(platform::Error("changed-file entry is not a JSON object"));
    ChangedFile file;
    if (auto r = readString(entry, "filename", file.filename); !r) return std::unexpected(r.error());
    files.emplace_back(std::move(file));
  }
  return files;
}

std::expected<Comment, platform::Error> decodeComment(std::string_view body) {
  auto value = parseBody(body);
  if (!value) return std::unexpected(value.error());
  if (!value->is_null() && !value->is_object()) return std::unexpected(platform::Error("comment is not a JSON object"));
  return Comment{};
}

std::expected<ServerVersion, platform::Error> decodeServerVersion(std::string_view body) {
  auto value = parseBody(body);
  if (!value) return std::unexpected(value.error());
  ServerVersion version;
  if (value->is_null()) return version;
  if (!value->is_object()) return std::unexpected(platform::Error("version reply is not a JSON object"));
  if (auto r = readString(*value, "version", version.version); !r) return std::unexpected(r.error());
  return version;
}

}  // namespace gitea
