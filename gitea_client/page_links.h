// Paging data of a Gitea reply's "Link" header field.
//
// Each comma-separated link `<URL>; rel="next"` whose rel is "first",
// "prev", "next" or "last" gives the "page" query parameter of its URL as a
// page number. Nothing in the field can fail: links, parameters and numbers
// that cannot be read are passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gitea {

struct PageLinks {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> prev;
  std::optional<std::int64_t> next;
  std::optional<std::int64_t> last;
};

PageLinks readPageLinks(std::string_view field);

}  // namespace gitea
