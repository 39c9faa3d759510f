/*
 * Takes the field apart in nested passes: commas separate links, semicolons their parameters, and
 * "&" the query of a link's URL. One splitting helper serves all three and hands each trimmed
 * piece to a lambda, which returns early to pass over what it cannot use. Results are written
 * straight into the PageLinks being built, so a link that yields no number leaves its member as it
 * was.
 */
#include "gitea_client/page_links.h"

#include "platform/text.h"
#include "platform/url.h"

namespace gitea {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The pieces of `text` between the separators.
template <class Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
  for (;;) {
    const std::size_t end = text.find(separator);
    // Without a further separator `end` is npos and substr takes the whole rest. Empty pieces are
    // visited too: "a," gives "a" and "".
    visit(trim(text.substr(0, end)));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The value of the query parameter "page" in a link's URL.
std::optional<std::int64_t> pageOf(std::string_view url) {
  const auto parsed = platform::parseUrl(url);
  if (!parsed || !parsed->query) return std::nullopt;
  std::optional<std::int64_t> page;
  forEachPiece(*parsed->query, '&', [&](std::string_view param) {
    // The first readable number wins: in "page=x&page=3" the "x" leaves `page` unset, so 3 is
    // taken.
    if (page || !param.starts_with("page=")) return;
    if (auto n = platform::parseInt64(platform::percentDecode(param.substr(5)))) page = *n;
  });
  return page;
}

std::optional<std::int64_t>* slotFor(PageLinks& links, std::string_view rel) {
  if (rel == "first") return &links.first;
  if (rel == "prev") return &links.prev;
  if (rel == "next") return &links.next;
  if (rel == "last") return &links.last;
  return nullptr;
}

}  // namespace

PageLinks readPageLinks(std::string_view field) {
  PageLinks links;
  forEachPiece(field, ',', [&](std::string_view link) {
    const std::size_t semicolon = link.find(';');
    std::string_view target = trim(link.substr(0, semicolon));
    // One character cannot be both "<" and ">", so a target that passes has at least two and
    // size() - 2 cannot wrap.
    if (semicolon == std::string_view::npos || !target.starts_with('<') || !target.ends_with('>')) return;
    target = target.substr(1, target.size() - 2);
    forEachPiece(link.substr(semicolon + 1), ';', [&](std::string_view param) {
      if (!param.starts_with("rel=")) return;
      std::string_view rel = param.substr(4);
      if (rel.size() >= 2 && rel.front() == '"' && rel.back() == '"') rel = rel.substr(1, rel.size() - 2);
      if (auto* slot = slotFor(links, rel)) {
        if (auto page = pageOf(target)) *slot = page;
      }
    });
  });
  return links;
}

}  // namespace gitea
