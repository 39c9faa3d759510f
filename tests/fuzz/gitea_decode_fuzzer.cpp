// Decoding of 2xx Gitea reply bodies: any body gives a record or an error,
// never a crash, and every text taken from a body is valid UTF-8.
#include "gitea_client/decode.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;
using fuzz_support::isWellFormed;

void checkChangedFile(const gitea::ChangedFile& f) {
  // The loop goes over pointers, so no string is copied. A text field added to the record is
  // checked only once it is listed here.
  for (const std::string* text : {&f.filename, &f.previousFilename, &f.status, &f.htmlUrl, &f.contentsUrl, &f.rawUrl}) {
    check(isWellFormed(*text), "changed-file texts are valid UTF-8");
  }
}

void checkComment(const gitea::Comment& c) {
  for (const std::string* text : {&c.htmlUrl, &c.pullRequestUrl, &c.issueUrl, &c.originalAuthor, &c.body}) {
    check(isWellFormed(*text), "comment texts are valid UTF-8");
  }
  // A comment may come without a user, so the pointer is tested before the user's texts are read.
  if (!c.user) return;
  const gitea::User& u = *c.user;
  for (const std::string* text : {&u.login, &u.loginName, &u.fullName, &u.email, &u.avatarUrl, &u.htmlUrl,
                                  &u.language, &u.location, &u.website, &u.description, &u.visibility}) {
    check(isWellFormed(*text), "user texts are valid UTF-8");
  }
}

}  // namespace

// The same bytes go through all three decoders, whatever kind of reply they resemble, so each also
// meets bodies meant for the others.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz_support::asText(data, size);

  if (const auto files = gitea::decodeChangedFiles(body)) {
    for (const auto& file : *files) {
      // The list can hold empty entries even when decoding succeeded, so each one is tested before
      // use.
      if (file) checkChangedFile(*file);
    }
  } else {
    check(!files.error().text.empty(), "a decoding error has a text");
  }

  if (const auto comment = gitea::decodeComment(body)) {
    checkComment(*comment);
  } else {
    check(!comment.error().text.empty(), "a decoding error has a text");
  }

  // As with the other two, success and failure both have a property to check: valid UTF-8 in the
  // record, or a text in the error.
  if (const auto version = gitea::decodeServerVersion(body)) {
    check(isWellFormed(version->version), "the version text is valid UTF-8");
  } else {
    check(!version.error().text.empty(), "a decoding error has a text");
  }
  return 0;
}
