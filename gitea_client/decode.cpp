/*
 * Turns Gitea reply bodies into records by way of tables. A table pairs each JSON key and its
 * accepted form with a function that gives the address of the member to fill. fieldsOf() takes the
 * keys out for the JSON reader and numbers them, and RecordReading uses that number to find the
 * member again when the reader reports a value. Each decode function runs one reading over one
 * body and hands out the record only if the reader found no fault. Error bodies go through a
 * smaller reading of their own, which keeps just the kind of the body and its message.
 */
#include "gitea_client/decode.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/json.h"
#include "platform/text.h"

namespace gitea {
namespace {

namespace json = platform::json;

// Where a decoded value goes, by the type of the member.
using Slot = std::variant<std::string*, std::int64_t*, bool*, std::optional<User>*>;

// A key of a record: its field, and the member of the record that its value
// fills.
template <class Record>
struct Member {
  json::Field field;
  Slot (*slot)(Record&);
};

// Splits a pointer-to-member type in two, so that key<&Comment::id> can work out both Comment and
// std::int64_t from its one argument. The primary template has no definition, so anything but a
// pointer to member fails to compile.
template <class T>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};
template <auto M>
using RecordOf = typename MemberPointer<decltype(M)>::Record;
template <auto M>
using TypeOf = typename MemberPointer<decltype(M)>::Type;

// Each member gets a plain function of its own, whose address a constexpr table can hold although
// the record exists only at run time. The pointer it gives is good only while the record stays
// where it is in memory.
template <auto M>
Slot slotOf(RecordOf<M>& record) {
  return &(record.*M);
}

// A key whose value fills M: a string, an integer or a boolean by M's type.
template <auto M>
constexpr Member<RecordOf<M>> key(std::string_view name) {
  using T = TypeOf<M>;
  // The last arm of the choice below takes whatever is neither string nor integer for a boolean,
  // so this check must admit just the types that the arms know.
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>);
  const json::Form form = std::is_same_v<T, std::string>    ? json::Form::kString
                          : std::is_same_v<T, std::int64_t> ? json::Form::kInteger
                                                            : json::Form::kBoolean;
  return {{.name = name, .form = form}, slotOf<M>};
}

// A key whose value is an RFC 3339 date-time, kept as its text.
template <auto M>
constexpr Member<RecordOf<M>> dateTimeKey(std::string_view name) {
  static_assert(std::is_same_v<TypeOf<M>, std::string>);
  return {{.name = name, .accepts = isRfc3339DateTime}, slotOf<M>};
}

// The fields of `members`, each marked with its index.
template <class Record, std::size_t N>
constexpr std::array<json::Field, N> fieldsOf(const Member<Record> (&members)[N]) {
  std::array<json::Field, N> fields{};
  for (std::size_t i = 0; i < N; ++i) {
    fields[i] = members[i].field;
    // The index ties a field to its slot, since slotsOf() lists the slots in the same table order:
    // "user", the fifth entry of kCommentMembers, gets target 4 and its value goes to slot 4. The
    // cast has room for 256 members; in a longer table the numbers would wrap and values would
    // land in the wrong member.
    fields[i].target = static_cast<std::uint8_t>(i);
  }
  return fields;
}

constexpr Member<ChangedFile> kChangedFileMembers[] = {
    key<&ChangedFile::filename>("filename"),
    key<&ChangedFile::previousFilename>("previous_filename"),
    key<&ChangedFile::status>("status"),
    key<&ChangedFile::additions>("additions"),
    key<&ChangedFile::deletions>("deletions"),
    key<&ChangedFile::changes>("changes"),
    key<&ChangedFile::htmlUrl>("html_url"),
    key<&ChangedFile::contentsUrl>("contents_url"),
    key<&ChangedFile::rawUrl>("raw_url"),
};

constexpr Member<User> kUserMembers[] = {
    key<&User::id>("id"),
    key<&User::login>("login"),
    key<&User::loginName>("login_name"),
    key<&User::sourceId>("source_id"),
    key<&User::fullName>("full_name"),
    key<&User::email>("email"),
    key<&User::avatarUrl>("avatar_url"),
    key<&User::htmlUrl>("html_url"),
    key<&User::language>("language"),
    key<&User::isAdmin>("is_admin"),
    dateTimeKey<&User::lastLogin>("last_login"),
    dateTimeKey<&User::created>("created"),
    key<&User::restricted>("restricted"),
    key<&User::active>("active"),
    key<&User::prohibitLogin>("prohibit_login"),
    key<&User::location>("location"),
    key<&User::website>("website"),
    key<&User::description>("description"),
    key<&User::visibility>("visibility"),
    key<&User::followersCount>("followers_count"),
    key<&User::followingCount>("following_count"),
    key<&User::starredReposCount>("starred_repos_count"),
};

// kUserFields and kUser stand ahead of kCommentMembers because the "user" entry there takes the
// address of kUser.
constexpr auto kUserFields = fieldsOf(kUserMembers);
constexpr json::Message kUser{"a user", kUserFields};

constexpr Member<Comment> kCommentMembers[] = {
    key<&Comment::id>("id"),
    key<&Comment::htmlUrl>("html_url"),
    key<&Comment::pullRequestUrl>("pull_request_url"),
    key<&Comment::issueUrl>("issue_url"),
    {{.name = "user", .form = json::Form::kObject, .message = &kUser}, slotOf<&Comment::user>},
    key<&Comment::originalAuthor>("original_author"),
    key<&Comment::originalAuthorId>("original_author_id"),
    key<&Comment::body>("body"),
    dateTimeKey<&Comment::createdAt>("created_at"),
    dateTimeKey<&Comment::updatedAt>("updated_at"),
};

constexpr Member<ServerVersion> kServerVersionMembers[] = {
    key<&ServerVersion::version>("version"),
};

constexpr auto kChangedFileFields = fieldsOf(kChangedFileMembers);
constexpr auto kCommentFields = fieldsOf(kCommentMembers);
constexpr auto kServerVersionFields = fieldsOf(kServerVersionMembers);
constexpr json::Message kChangedFile{"a changed file", kChangedFileFields};
constexpr json::Message kComment{"the comment", kCommentFields};
constexpr json::Message kServerVersion{"the version reply", kServerVersionFields};

// A top field has no record around it, so its name is not a JSON key but the wording that
// faultText() puts into errors.
constexpr json::Field kChangedFileList{
    .name = "the changed-file list", .form = json::Form::kObject, .list = true, .message = &kChangedFile};
constexpr json::Field kCommentBody{.name = "the comment", .form = json::Form::kObject, .message = &kComment};
constexpr json::Field kServerVersionBody{
    .name = "the version reply", .form = json::Form::kObject, .message = &kServerVersion};

constexpr json::KeyRules kRecordKeys{.foldCase = true};
constexpr json::TextRules kReplyText{.replaceBadUtf8 = true, .quoteText = true};

// The slots of a record's members, in the order of its fields.
template <class Record, std::size_t N>
std::vector<Slot> slotsOf(Record& record, const Member<Record> (&members)[N]) {
  std::vector<Slot> slots;
  slots.reserve(N);
  for (const Member<Record>& m : members) slots.push_back(m.slot(record));
  return slots;
}

// A JSON value as error texts name it; numbers are shown.
std::string description(json::Kind kind, std::string_view text) {
  if (kind == json::Kind::kNumber) return "the number " + std::string(text);
  return std::string(json::kindName(kind));
}

std::string_view wantedForm(const json::Field& field) {
  // Tested before the form, because dateTimeKey() sets no form and the switch would go by one that
  // says nothing about the field.
  if (field.accepts != nullptr) return "an RFC 3339 date-time";
  switch (field.form) {
    case json::Form::kString: return "a string";
    case json::Form::kInteger: return "an integer within 64 bits";
    case json::Form::kBoolean: return "a boolean";
    default: return "an object or null";
  }
}

// Puts a fault into words. For a comment whose id is 1.5 the result is: field "id" of the comment:
// want an integer within 64 bits, got the number 1.5. decode() adds the "json: " in front.
std::string faultText(const json::Fault& f) {
  using Cause = json::Fault::Cause;
  switch (f.cause) {
    case Cause::kByteOrderMark: return "invalid character U+FEFF (byte-order mark) before the value";
    case Cause::kForm:
    case Cause::kValue: {
      const json::Field& field = *f.place.field;
      // A text that is not a date-time is shown: it says what went wrong.
      const std::string got =
          f.cause == Cause::kValue ? platform::quoteText(f.text) : description(f.got, f.text);
      if (f.place.owner != nullptr) {
        return "field \"" + std::string(field.name) + "\" of " + std::string(f.place.owner->name) + ": want " +
               std::string(wantedForm(field)) + ", got " + got;
      }
      // Without an owner the fault lies in the body itself or in a list entry. A file list that is
      // just 7 gives "the changed-file list: want an array or null, got the number 7"; an entry
      // that is 7 gives "element of the changed-file list: want an object or null, got the number
      // 7".
      const std::string_view wanted = field.list && !f.place.element ? "an array or null" : "an object or null";
      const std::string what = f.place.element ? "element of " + std::string(field.name) : std::string(field.name);
      return what + ": want " + std::string(wanted) + ", got " + got;
    }
    default: return f.text;
  }
}

// Does not compare v's kind with the slot; that rests on key() choosing the form by the member's
// type. Null writes the empty value instead of skipping the member, so that the last of a repeated
// key counts: "id":5 followed by "id":null ends as 0. For the user only null comes this way, as an
// object goes through enter().
void store(const Slot& slot, const json::Value& v) {
  const bool isNull = v.kind == json::Kind::kNull;  // null leaves a member empty
  if (auto* s = std::get_if<std::string*>(&slot)) {
    **s = isNull ? std::string() : std::string(v.text);
  } else if (auto* i = std::get_if<std::int64_t*>(&slot)) {
    **i = isNull ? 0 : static_cast<std::int64_t>(v.whole);
  } else if (auto* b = std::get_if<bool*>(&slot)) {
    **b = !isNull && v.boolean;
  } else if (auto* u = std::get_if<std::optional<User>*>(&slot)) {
    (*u)->reset();
  }
}

// Reads the body's record, or its list of changed files, member by member.
class RecordReading final : public json::Reading {
 public:
  explicit RecordReading(std::vector<std::optional<ChangedFile>>& files)
      : Reading(kChangedFileList, kRecordKeys), files_(&files) {}
  template <class Record, std::size_t N>
  RecordReading(const json::Field& top, Record& record, const Member<Record> (&members)[N])
      : Reading(top, kRecordKeys), body_(slotsOf(record, members)) {}

  bool value(const json::Place& p, const json::Value& v) override {
    // No owner means the body itself or a list entry. Both want an object or an array, so the only
    // plain value to expect here is null.
    if (p.owner == nullptr) {
      if (p.element) files_->emplace_back();  // null in the list: an absent file
      return true;                            // null for the whole body: an empty list or record
    }
    // The key belongs to the innermost open record, whose slots are the last in records_; target
    // is the number that fieldsOf() gave the field.
    store(records_.back()[p.field->target], v);
    return true;
  }

  void enter(const json::Place& p) override {
    // The list as a whole fills no member and gets no entry in records_. leave() uses the same
    // test, which keeps pushes and pops paired.
    if (!isFileList(p)) records_.push_back(slotsAt(p));
  }

  void leave(const json::Place& p) override {
    if (!isFileList(p)) records_.pop_back();
  }

 private:
  static bool isFileList(const json::Place& p) { return p.field->list && !p.element; }

  // The slots of the record that begins at `p`.
  std::vector<Slot> slotsAt(const json::Place& p) {
    // Growing the list may move earlier entries and leave the slots made for them dangling. Those
    // slots were dropped when their entry was left, and a changed file has no nested record, so
    // one entry's slots are in use at a time.
    if (p.element) return slotsOf(files_->emplace_back(std::in_place).value(), kChangedFileMembers);
    // The body's record is entered once, so its slots can be moved out. body_ is spent afterwards:
    // a RecordReading serves for one body.
    if (p.owner == nullptr) return std::move(body_);
    // The record on top is still the comment here, since enter() pushes the user's slots only
    // after this call returns.
    std::optional<User>& user = *std::get<std::optional<User>*>(records_.back()[p.field->target]);
    // emplace() discards a user read earlier, so when "user" repeats, no field of the first object
    // shows through in the last.
    return slotsOf(user.emplace(), kUserMembers);
  }

  // Null when the body is a single record. It is followed only for list entries, which only
  // kChangedFileList can have.
  std::vector<std::optional<ChangedFile>>* files_ = nullptr;
  std::vector<Slot> body_;                  // of the body's record
  std::vector<std::vector<Slot>> records_;  // of each open record
};

// json::read() reports through the reading, so the fault has to be asked for afterwards. Members
// may already be filled when a fault turns up late in the body; the callers then return the error
// and let the half-filled record go.
std::expected<void, platform::Error> decode(std::string_view body, RecordReading& reading) {
  json::read(body, kReplyText, reading);
  if (reading.fault()) return std::unexpected(platform::Error("json: " + faultText(*reading.fault())));
  return {};
}

// The top-level "message" of an error body, in its plain text form.
constexpr json::Field kErrorMessage[] = {{.name = "message", .form = json::Form::kAny}};
constexpr json::Message kErrorObject{"the error body", kErrorMessage};
constexpr json::Field kErrorBodyTop{.name = "the error body", .form = json::Form::kObject, .message = &kErrorObject};

class ErrorBodyReading final : public json::Reading {
 public:
  // The key rules are left at their defaults instead of kRecordKeys, because "message" is to match
  // in this letter case only.
  ErrorBodyReading() : Reading(kErrorBodyTop, {}) {}

  ErrorBody result;

  bool value(const json::Place& p, const json::Value& v) override {
    if (p.owner == nullptr) {
      result.kind = ErrorBody::kNull;
      return true;
    }
    switch (v.kind) {
      case json::Kind::kNull: result.message = "<nil>"; break;
      case json::Kind::kBoolean: result.message = v.boolean ? "true" : "false"; break;
      default: result.message = std::string(v.text); break;
    }
    return true;
  }

  void enter(const json::Place& p) override {
    // Set even if the object has no "message". The message then stays absent, which differs from
    // "message":null, where it becomes "<nil>".
    if (p.owner == nullptr) result.kind = ErrorBody::kObject;
  }
};

// Checks the range against the size before reading, so a caller may ask beyond the end and get
// false. The value counts only when the result is true: for "2a" it is left at 2.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Needs a month from 1 to 12, as it indexes the table with month - 1. February has 29 days in 2024
// and 2000 but 28 in 1900, which divides by 100 and not by 400.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool isRfc3339DateTime(std::string_view s) {
  // full-date "T" partial-time time-offset; "T" and "Z" in either case.
  int year, month, day, hour, minute, second;
  // The shortest valid text, such as "2024-02-29T11:30:00Z", has 20 characters, so the size test
  // makes every fixed position up to s[19] readable. It has to come before the first s[...]; only
  // digitsAt() may stand ahead of it, as it checks its own range.
  if (!digitsAt(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, month) || s[7] != '-' ||
      !digitsAt(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digitsAt(s, 11, 2, hour) || s[13] != ':' ||
      !digitsAt(s, 14, 2, minute) || s[16] != ':' || !digitsAt(s, 17, 2, second)) {
    return false;
  }
  // The month is tested first because daysInMonth() relies on it. Second 60 is let through for
  // leap seconds, whatever the minute.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  std::size_t pos = 19;
  if (s[pos] == '.') {
    // At least one digit must follow the point. In "2024-02-29T12:30:00.5+01:00" start is 20 and
    // pos stops at 21, on the "+"; the six characters of the offset then end exactly at the size,
    // 27.
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) return pos + 1 == s.size();
  int offsetHour, offsetMinute;
  // The length is compared first. A text that stops after its fraction leaves pos at the size, the
  // comparison fails, and s[pos] is not read.
  return pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && digitsAt(s, pos + 1, 2, offsetHour) &&
         s[pos + 3] == ':' && digitsAt(s, pos + 4, 2, offsetMinute) && offsetHour <= 23 && offsetMinute <= 59;
}

std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> decodeChangedFiles(std::string_view body) {
  std::vector<std::optional<ChangedFile>> files;
  // The reading keeps a pointer to files and, while an entry is open, pointers into it, so the
  // list must outlive the reading and be left alone until decode() returns.
  RecordReading reading(files);
  if (auto read = decode(body, reading); !read) return std::unexpected(read.error());
  return files;
}

std::expected<Comment, platform::Error> decodeComment(std::string_view body) {
  Comment comment;
  // The slots point into comment, which therefore has to be declared first. A body of null is no
  // error: it leaves the comment as it was constructed.
  RecordReading reading(kCommentBody, comment, kCommentMembers);
  if (auto read = decode(body, reading); !read) return std::unexpected(read.error());
  return comment;
}

std::expected<ServerVersion, platform::Error> decodeServerVersion(std::string_view body) {
  ServerVersion version;
  RecordReading reading(kServerVersionBody, version, kServerVersionMembers);
  if (auto read = decode(body, reading); !read) return std::unexpected(read.error());
  return version;
}

ErrorBody readErrorBody(std::string_view body) {
  ErrorBodyReading reading;
  json::read(body, kReplyText, reading);
  // Text after the value comes to light only when the object has been read and the kind is already
  // kObject. Returning a fresh ErrorBody turns that case back into kOther.
  if (reading.fault()) return ErrorBody{};
  return reading.result;
}

}  // namespace gitea
