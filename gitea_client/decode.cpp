#include "gitea_client/decode.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>

#include "gitea_client/json_reader.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace gitea {
namespace {

// Where a decoded value is stored, by the kind of the field.
struct DateTimeText {
  std::string* text;
};
using Slot = std::variant<std::string*, std::int64_t*, bool*, DateTimeText, std::optional<User>*>;

template <class Record>
struct Field {
  std::string_view key;
  Slot (*slot)(Record&);
};

const Field<ChangedFile> kChangedFileFields[] = {
    {"filename", [](ChangedFile& r) -> Slot { return &r.filename; }},
    {"previous_filename", [](ChangedFile& r) -> Slot { return &r.previousFilename; }},
    {"status", [](ChangedFile& r) -> Slot { return &r.status; }},
    {"additions", [](ChangedFile& r) -> Slot { return &r.additions; }},
    {"deletions", [](ChangedFile& r) -> Slot { return &r.deletions; }},
    {"changes", [](ChangedFile& r) -> Slot { return &r.changes; }},
    {"html_url", [](ChangedFile& r) -> Slot { return &r.htmlUrl; }},
    {"contents_url", [](ChangedFile& r) -> Slot { return &r.contentsUrl; }},
    {"raw_url", [](ChangedFile& r) -> Slot { return &r.rawUrl; }},
};

const Field<User> kUserFields[] = {
    {"id", [](User& r) -> Slot { return &r.id; }},
    {"login", [](User& r) -> Slot { return &r.login; }},
    {"login_name", [](User& r) -> Slot { return &r.loginName; }},
    {"source_id", [](User& r) -> Slot { return &r.sourceId; }},
    {"full_name", [](User& r) -> Slot { return &r.fullName; }},
    {"email", [](User& r) -> Slot { return &r.email; }},
    {"avatar_url", [](User& r) -> Slot { return &r.avatarUrl; }},
    {"html_url", [](User& r) -> Slot { return &r.htmlUrl; }},
    {"language", [](User& r) -> Slot { return &r.language; }},
    {"is_admin", [](User& r) -> Slot { return &r.isAdmin; }},
    {"last_login", [](User& r) -> Slot { return DateTimeText{&r.lastLogin}; }},
    {"created", [](User& r) -> Slot { return DateTimeText{&r.created}; }},
    {"restricted", [](User& r) -> Slot { return &r.restricted; }},
    {"active", [](User& r) -> Slot { return &r.active; }},
    {"prohibit_login", [](User& r) -> Slot { return &r.prohibitLogin; }},
    {"location", [](User& r) -> Slot { return &r.location; }},
    {"website", [](User& r) -> Slot { return &r.website; }},
    {"description", [](User& r) -> Slot { return &r.description; }},
    {"visibility", [](User& r) -> Slot { return &r.visibility; }},
    {"followers_count", [](User& r) -> Slot { return &r.followersCount; }},
    {"following_count", [](User& r) -> Slot { return &r.followingCount; }},
    {"starred_repos_count", [](User& r) -> Slot { return &r.starredReposCount; }},
};

const Field<Comment> kCommentFields[] = {
    {"id", [](Comment& r) -> Slot { return &r.id; }},
    {"html_url", [](Comment& r) -> Slot { return &r.htmlUrl; }},
    {"pull_request_url", [](Comment& r) -> Slot { return &r.pullRequestUrl; }},
    {"issue_url", [](Comment& r) -> Slot { return &r.issueUrl; }},
    {"user", [](Comment& r) -> Slot { return &r.user; }},
    {"original_author", [](Comment& r) -> Slot { return &r.originalAuthor; }},
    {"original_author_id", [](Comment& r) -> Slot { return &r.originalAuthorId; }},
    {"body", [](Comment& r) -> Slot { return &r.body; }},
    {"created_at", [](Comment& r) -> Slot { return DateTimeText{&r.createdAt}; }},
    {"updated_at", [](Comment& r) -> Slot { return DateTimeText{&r.updatedAt}; }},
};

const Field<ServerVersion> kServerVersionFields[] = {
    {"version", [](ServerVersion& r) -> Slot { return &r.version; }},
};

// A key equals a field's key (ASCII, lower case) when letter case is
// ignored; the Kelvin sign and the long s fold to "k" and "s".
bool equalsIgnoringCase(std::string_view key, std::string_view fieldKey) {
  std::size_t j = 0;
  while (!key.empty()) {
    if (j == fieldKey.size()) return false;
    const platform::Utf8Char c = platform::decodeUtf8(key);
    if (c.length == 0) return false;
    char32_t folded = c.codePoint;
    if (folded >= 'A' && folded <= 'Z') folded += 'a' - 'A';
    if (folded == 0x212A) folded = 'k';
    if (folded == 0x017F) folded = 's';
    if (folded != static_cast<unsigned char>(fieldKey[j])) return false;
    key.remove_prefix(c.length);
    ++j;
  }
  return j == fieldKey.size();
}

// The field that `key` names and where its value goes.
struct Target {
  std::string_view key;
  Slot slot;
};

template <class Record, std::size_t N>
std::optional<Target> findField(const Field<Record> (&fields)[N], Record& record, std::string_view key) {
  for (const auto& f : fields) {
    if (f.key == key) return Target{f.key, f.slot(record)};
  }
  for (const auto& f : fields) {
    if (equalsIgnoringCase(key, f.key)) return Target{f.key, f.slot(record)};
  }
  return std::nullopt;
}

// The field that a key of an object names, if any.
using FieldLookup = std::function<std::optional<Target>(std::string_view)>;

template <class Record, std::size_t N>
FieldLookup fieldsOf(const Field<Record> (&fields)[N], Record& record) {
  return [&fields, &record](std::string_view key) { return findField(fields, record, key); };
}

std::string_view wantedKind(const Slot& slot) {
  switch (slot.index()) {
    case 0: return "a string";
    case 1: return "an integer within 64 bits";
    case 2: return "a boolean";
    case 3: return "an RFC 3339 date-time";
    default: return "an object or null";
  }
}

// A JSON value as error texts name it; numbers and date-time strings are
// shown, other strings are not.
struct Value {
  enum Kind { kNull, kBoolean, kInteger, kNumber, kString, kObject, kArray } kind;
  std::int64_t integer = 0;
  std::string_view text;  // a number as written, or a string's text
  bool boolean = false;

  std::string description() const {
    switch (kind) {
      case kNull: return "null";
      case kBoolean: return "a boolean";
      case kInteger:
      case kNumber: return "the number " + std::string(text);
      case kString: return "a string";
      case kObject: return "an object";
      case kArray: return "an array";
    }
    return "a value";
  }
};

// Reads SAX events into a record, or into the list of changed files.
class RecordReader final : public JsonHandler {
 public:
  // The top value is an array or null of `elementName` objects or null.
  static RecordReader forList(std::string_view listName, std::string_view elementName,
                              std::function<FieldLookup()> addElement, std::function<void()> addAbsent) {
    RecordReader r;
    r.listName_ = listName;
    r.recordName_ = elementName;
    r.addElement_ = std::move(addElement);
    r.addAbsent_ = std::move(addAbsent);
    return r;
  }
  // The top value is a `recordName` object or null.
  static RecordReader forRecord(std::string_view recordName, FieldLookup fields) {
    RecordReader r;
    r.recordName_ = recordName;
    r.rootFields_ = std::move(fields);
    return r;
  }

  bool null() override { return scalar({Value::kNull, 0, {}, false}); }
  bool boolean(bool v) override { return scalar({Value::kBoolean, 0, {}, v}); }
  bool number_integer(number_integer_t v) override {
    numberText_ = std::to_string(v);
    return scalar({Value::kInteger, v, numberText_, false});
  }
  bool number_unsigned(number_unsigned_t v) override {
    numberText_ = std::to_string(v);
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar({Value::kNumber, 0, numberText_, false});
    }
    return scalar({Value::kInteger, static_cast<std::int64_t>(v), numberText_, false});
  }
  bool number_float(number_float_t, const string_t& raw) override { return scalar({Value::kNumber, 0, raw, false}); }
  bool string(string_t& v) override { return scalar({Value::kString, 0, v, false}); }

  bool start_object(std::size_t) override { return container(Value::kObject); }
  bool start_array(std::size_t) override { return container(Value::kArray); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& f = frames_.back();
    if (f.kind == Frame::kRecord) f.pending = f.fields(k);
    return true;
  }

 private:
  struct Frame {
    enum Kind { kList, kRecord, kSkip } kind;
    std::string_view name;                                           // of the record
    FieldLookup fields;                                              // kRecord
    std::optional<Target> pending;                                   // the field whose value comes next
    int depth = 0;                                                   // kSkip: open containers
  };

  RecordReader() = default;

  bool isList() const { return static_cast<bool>(addElement_); }

  bool scalar(const Value& v) {
    if (frames_.empty()) {
      if (v.kind == Value::kNull) return true;  // an empty list or record
      return wrongTop(v);
    }
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::kSkip:
        return true;
      case Frame::kList:
        if (v.kind != Value::kNull) return wrongElement(v);
        addAbsent_();
        return true;
      case Frame::kRecord: {
        if (!f.pending) return true;  // a key that no field takes
        const Target target = *f.pending;
        f.pending.reset();
        return store(f.name, target, v);
      }
    }
    return true;
  }

  bool container(Value::Kind kind) {
    const Value v{kind, 0, {}, false};
    if (frames_.empty()) {
      if (isList() ? kind != Value::kArray : kind != Value::kObject) return wrongTop(v);
      if (isList()) {
        frames_.push_back({Frame::kList, recordName_, nullptr, std::nullopt, 0});
      } else {
        frames_.push_back({Frame::kRecord, recordName_, rootFields_, std::nullopt, 0});
      }
      return true;
    }
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::kSkip:
        ++f.depth;
        return true;
      case Frame::kList:
        if (kind != Value::kObject) return wrongElement(v);
        frames_.push_back({Frame::kRecord, recordName_, addElement_(), std::nullopt, 0});
        return true;
      case Frame::kRecord: {
        if (!f.pending) {
          frames_.push_back({Frame::kSkip, {}, nullptr, std::nullopt, 1});
          return true;
        }
        const Target target = *f.pending;
        f.pending.reset();
        auto* user = std::get_if<std::optional<User>*>(&target.slot);
        if (!user || kind != Value::kObject) return wrongField(f.name, target, v);
        (*user)->emplace();
        frames_.push_back({Frame::kRecord, "a user", fieldsOf(kUserFields, **(*user)), std::nullopt, 0});
        return true;
      }
    }
    return true;
  }

  bool close() {
    Frame& f = frames_.back();
    if (f.kind == Frame::kSkip && --f.depth > 0) return true;
    frames_.pop_back();
    return true;
  }

  bool store(std::string_view record, const Target& target, const Value& v) {
    const bool isNull = v.kind == Value::kNull;
    if (auto* s = std::get_if<std::string*>(&target.slot)) {
      if (!isNull && v.kind != Value::kString) return wrongField(record, target, v);
      **s = isNull ? std::string() : std::string(v.text);
    } else if (auto* i = std::get_if<std::int64_t*>(&target.slot)) {
      if (!isNull && v.kind != Value::kInteger) return wrongField(record, target, v);
      **i = v.integer;
    } else if (auto* b = std::get_if<bool*>(&target.slot)) {
      if (!isNull && v.kind != Value::kBoolean) return wrongField(record, target, v);
      **b = v.boolean;
    } else if (auto* d = std::get_if<DateTimeText>(&target.slot)) {
      if (!isNull && v.kind != Value::kString) return wrongField(record, target, v);
      // A text that is not a date-time is shown: it says what went wrong.
      if (!isNull && !isRfc3339DateTime(v.text)) return wrongField(record, target, platform::quoteText(v.text));
      *d->text = isNull ? std::string() : std::string(v.text);
    } else if (auto* u = std::get_if<std::optional<User>*>(&target.slot)) {
      if (!isNull) return wrongField(record, target, v);
      (*u)->reset();
    }
    return true;
  }

  bool wrongField(std::string_view record, const Target& target, const Value& v) {
    return wrongField(record, target, v.description());
  }
  bool wrongField(std::string_view record, const Target& target, const std::string& got) {
    return fail("field \"" + std::string(target.key) + "\" of " + std::string(record) + ": want " +
                std::string(wantedKind(target.slot)) + ", got " + got);
  }
  bool wrongTop(const Value& v) {
    if (isList()) return fail(std::string(listName_) + ": want an array or null, got " + v.description());
    return fail(std::string(recordName_) + ": want an object or null, got " + v.description());
  }
  bool wrongElement(const Value& v) {
    return fail("element of " + std::string(listName_) + ": want an object or null, got " + v.description());
  }

  std::string_view listName_;
  std::string_view recordName_;
  FieldLookup rootFields_;
  std::function<FieldLookup()> addElement_;
  std::function<void()> addAbsent_;
  std::vector<Frame> frames_;
  std::string numberText_;
};

bool digitsAt(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool isRfc3339DateTime(std::string_view s) {
  // full-date "T" partial-time time-offset; "T" and "Z" in either case.
  int year, month, day, hour, minute, second;
  if (!digitsAt(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, month) || s[7] != '-' ||
      !digitsAt(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digitsAt(s, 11, 2, hour) || s[13] != ':' ||
      !digitsAt(s, 14, 2, minute) || s[16] != ':' || !digitsAt(s, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  std::size_t pos = 19;
  if (s[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) return pos + 1 == s.size();
  int offsetHour, offsetMinute;
  return pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && digitsAt(s, pos + 1, 2, offsetHour) &&
         s[pos + 3] == ':' && digitsAt(s, pos + 4, 2, offsetMinute) && offsetHour <= 23 && offsetMinute <= 59;
}

std::expected<std::vector<std::optional<ChangedFile>>, platform::Error> decodeChangedFiles(std::string_view body) {
  std::vector<std::optional<ChangedFile>> files;
  auto reader = RecordReader::forList(
      "the changed-file list", "a changed file",
      [&files] {
        ChangedFile& file = files.emplace_back(std::in_place).value();
        return fieldsOf(kChangedFileFields, file);
      },
      [&files] { files.emplace_back(); });
  if (auto read = readJson(body, reader); !read) return std::unexpected(read.error());
  return files;
}

std::expected<Comment, platform::Error> decodeComment(std::string_view body) {
  Comment comment;
  auto reader = RecordReader::forRecord("the comment", fieldsOf(kCommentFields, comment));
  if (auto read = readJson(body, reader); !read) return std::unexpected(read.error());
  return comment;
}

std::expected<ServerVersion, platform::Error> decodeServerVersion(std::string_view body) {
  ServerVersion version;
  auto reader = RecordReader::forRecord("the version reply", fieldsOf(kServerVersionFields, version));
  if (auto read = readJson(body, reader); !read) return std::unexpected(read.error());
  return version;
}

}  // namespace gitea
