// The strict detail reading of an error reply and its detail lines. The
// input is the body.
//
// Any body gives a detail record or none, never a crash. A record comes only
// from one JSON object that repeats no key anywhere, whose keys are at most
// "error", whose error object holds only the four keys of the schema and
// whose details are objects, each empty or with a "@type" string. The detail
// lines are valid UTF-8, each one opened by "error details: " and closed by a
// line end; the retry delay's duration text reads back to the same count of
// nanoseconds. The service-error text of a reply with this body is valid
// UTF-8 and has no white space at its end.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "model_client/service_error.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/json_audit.h"

namespace {

using fuzz_support::check;
using nlohmann::json;

bool hasOnlyKeys(const json& object, std::initializer_list<std::string_view> names) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(names.begin(), names.end(), key) == names.end()) return false;
  }
  return true;
}

// The shape that every accepted body has, checked on nlohmann/json's tree.
bool hasTheSchemasShape(const json& body) {
  if (!body.is_object() || !hasOnlyKeys(body, {"error"})) return false;
  if (!body.contains("error") || body["error"].is_null()) return true;
  const json& error = body["error"];
  if (!error.is_object() || !hasOnlyKeys(error, {"code", "message", "status", "details"})) return false;
  if (!error.contains("details") || error["details"].is_null()) return true;
  if (!error["details"].is_array()) return false;
  for (const json& detail : error["details"]) {
    if (!detail.is_object()) return false;
    if (!detail.empty() && !(detail.contains("@type") && detail["@type"].is_string())) return false;
  }
  return true;
}

// Reads a duration text of the form that detailDurationText() writes ("1h2m3.5s",
// "250ms", "1.5µs", "-7ns", "0s") as nanoseconds; none when it is not of
// that form or is finer than a nanosecond.
std::optional<__int128> readDurationText(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  struct Unit {
    std::string_view name;
    std::int64_t ns;
  };
  static constexpr Unit kUnits[] = {{"ns", 1},          {"\u00B5s", 1'000},      {"ms", 1'000'000},
                                    {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000}};
  __int128 total = 0;
  while (!text.empty()) {
    const std::size_t end = text.find_first_not_of("0123456789.");
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    const std::string_view number = text.substr(0, end);
    text.remove_prefix(end);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      // "ms" before "m": the longer name that matches wins.
      if (text.starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size())) unit = &u;
    }
    if (unit == nullptr) return std::nullopt;
    text.remove_prefix(unit->name.size());
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (whole.empty() || fraction.find('.') != std::string_view::npos) return std::nullopt;
    __int128 value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    __int128 scaled = 0;
    __int128 scale = 1;
    for (char c : fraction) {
      scaled = scaled * 10 + (c - '0');
      scale *= 10;
    }
    if (scaled * unit->ns % scale != 0) return std::nullopt;
    total += value * unit->ns + scaled * unit->ns / scale;
  }
  return negative ? -total : total;
}

void checkLines(const model::DetailRecord& record) {
  const std::string lines = model::detailLines(record);
  check(fuzz_support::isWellFormed(lines), "the detail lines are valid UTF-8");
  if (lines.empty()) return;
  check(lines.starts_with("error details: ") && lines.ends_with('\n'),
        "the detail lines open with \"error details: \" and end with a line end");
  if (record.retryInfo) {
    const std::string text = model::detailDurationText(record.retryInfo->retryDelay);
    check(lines.find("error details: retry in " + text + "\n") != std::string::npos, "the retry line shows the delay");
    const auto readBack = readDurationText(text);
    check(readBack && *readBack == record.retryInfo->retryDelay.count(),
          "the delay's duration text reads back to the same nanoseconds");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(fuzz_support::asText(data, size));
  platform::HttpReply reply;
  reply.status = 429;
  reply.body = body;
  model::ServiceError error = model::readServiceError(reply);
  const std::optional<model::DetailRecord>& record = error.detailRecord;
  error.code = 429;
  error.message = "m";
  const std::string text = model::serviceErrorText(error);
  check(fuzz_support::isWellFormed(text), "the service-error text is valid UTF-8");
  check(!text.ends_with(' ') && !text.ends_with('\n'), "the service-error text has no white space at its end");

  if (!record) return 0;
  const fuzz_support::KeyAudit audit = fuzz_support::auditKeys(body);
  check(audit.wellFormed && !body.starts_with("\xEF\xBB\xBF"), "an accepted body is one JSON value");
  check(!audit.repeatedKey, "an accepted body repeats no key");
  check(hasTheSchemasShape(json::parse(body)), "an accepted body has the schema's shape");
  checkLines(*record);
  return 0;
}
