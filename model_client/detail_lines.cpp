/*
 * Tests the slots of the record one after another and appends a line for each filled one to a
 * single string, so the order of the tests is the order of the output. A record with nothing in it
 * gives an empty string.
 */
#include "model_client/detail_lines.h"

#include "model_client/duration_text.h"

namespace model {
namespace {

// The blank goes before each value but the first, so no blank trails. An empty value still takes
// its place: "a", "", "b" gives two blanks between a and b.
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += values[i];
  }
  return out;
}

// Pairs k=v and m=n come out as "[k:v m:n]"; an empty map gives "[]".
std::string metadataList(const std::map<std::string, std::string>& metadata) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : metadata) entries.push_back(key + ":" + value);
  return "[" + joined(entries) + "]";
}

}  // namespace

std::string detailLines(const DetailRecord& r) {
  std::string out;
  auto line = [&out](const std::string& text) { out += "error details: " + text + "\n"; };
  // The test asks whether the slot is filled, not whether its values are: a detail without any
  // fields still gets its line, with nothing after the labels.
  if (const auto& d = r.errorInfo) {
    line("name = ErrorInfo reason = " + d->reason + " domain = " + d->domain + " metadata = " +
         metadataList(d->metadata));
  }
  if (const auto& d = r.badRequest) {
    line("name = BadRequest field = " + joined(d->fields) + " desc = " + joined(d->descriptions));
  }
  if (const auto& d = r.preconditionFailure) {
    line("name = PreconditionFailure type = " + joined(d->types) + " subj = " + joined(d->subjects) +
         " desc = " + joined(d->descriptions));
  }
  if (const auto& d = r.quotaFailure) {
    line("name = QuotaFailure subj = " + joined(d->subjects) + " desc = " + joined(d->descriptions));
  }
  if (const auto& d = r.requestInfo) {
    line("name = RequestInfo id = " + d->requestId + " data = " + d->servingData);
  }
  if (const auto& d = r.resourceInfo) {
    line("name = ResourceInfo type = " + d->resourceType + " resourcename = " + d->resourceName +
         " owner = " + d->owner + " desc = " + d->description);
  }
  if (const auto& d = r.retryInfo) line("retry in " + durationText(d->retryDelay));
  // This is a plain list, not an optional, so emptiness decides; all its entries share one line.
  if (!r.others.empty()) line("name = Unknown  desc = " + joined(r.others));
  if (const auto& d = r.debugInfo) {
    line("name = DebugInfo detail = " + d->detail + " stack = " + joined(d->stackEntries));
  }
  if (const auto& d = r.help) {
    line("name = Help desc = " + joined(d->descriptions) + " url = " + joined(d->urls));
  }
  if (const auto& d = r.localizedMessage) {
    line("name = LocalizedMessage locale = " + d->locale + " msg = " + d->message);
  }
  return out;
}

}  // namespace model
