#pragma once
// The program's JSON reader. A `Document` is parsed once (strict JSON, trailing data refused,
// number tokens kept as written) and walked through `JsonRef` handles; the helpers below give
// every decoder the same key and number rules, so a decoder is a list of checks and never a
// second parser.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "platform/text_list.h"
#include "platform/wire_values.h"

namespace vantrel::json {

namespace detail {
struct DocumentData;
class Cursor;
}  // namespace detail

// A handle to one value of a Document, or to nothing ("absent": a member that was not sent).
// Handles are cheap to copy and stay valid as long as their Document lives.
class JsonRef {
 public:
  enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

  JsonRef() = default;

  bool present() const { return doc_ != nullptr; }
  Kind kind() const;  // requires present()
  bool isNull() const { return present() && kind() == Kind::Null; }
  bool isBool() const { return present() && (kind() == Kind::True || kind() == Kind::False); }
  bool isNumber() const { return present() && kind() == Kind::Number; }
  bool isString() const { return present() && kind() == Kind::String; }
  bool isArray() const { return present() && kind() == Kind::Array; }
  bool isObject() const { return present() && kind() == Kind::Object; }
  // A number written without fraction and exponent ("2" but not "2.0" or "2e0").
  bool isIntegerToken() const;

  // A string's decoded contents, or a number's token exactly as written; empty otherwise.
  std::string_view text() const;
  bool boolean() const { return present() && kind() == Kind::True; }
  // Elements of an array or members of an object; 0 for any other value.
  std::size_t size() const;
  // The elements of an array of strings, in order; false for anything else (a null element too).
  bool readStrings(std::vector<std::string>& out) const;
  bool readStrings(platform::TextList& out) const;

  // Calls f(JsonRef) for each element of an array; nothing for any other value.
  template <class F>
  void forEachElement(F&& f) const;
  // Calls f(JsonMember) for each member of an object, in the order sent, duplicates included.
  template <class F>
  void forEachMember(F&& f) const;

  // The last member whose key is exactly `key`; absent when none.
  JsonRef find(std::string_view key) const;

  // The value as a json::Value (numbers: int64, then uint64, then double).
  json::Value toValue() const;

 private:
  friend class Document;
  friend class detail::Cursor;
  // `at` is the offset of the value's first byte in the text; `ordinal` is the container's
  // position among the document's containers (for an object or array).
  JsonRef(const detail::DocumentData* doc, std::uint32_t at, std::uint32_t ordinal)
      : doc_(doc), at_(at), ordinal_(ordinal) {}

  const detail::DocumentData* doc_ = nullptr;
  std::uint32_t at_ = 0;
  std::uint32_t ordinal_ = 0;
};

struct JsonMember {
  std::string_view key;
  JsonRef value;
};

// One parsed JSON text. Strict JSON: one value, white space around it allowed, nothing after it,
// nesting at most 1000 deep. Strings are decoded to UTF-8; invalid UTF-8 and lone surrogate
// escapes become U+FFFD. Duplicate keys are all kept (lookups take the last).
//
// The document keeps the text it was given (moved in, not copied) and, besides it, only where
// each object and array ends: values are read from the text when a handle asks for them, and a
// string is a view into the text unless it needed decoding.
class Document {
 public:
  static Result<Document> parse(std::string text);
  static Result<Document> parse(std::string_view text) { return parse(std::string(text)); }
  static Result<Document> parse(const char* text) { return parse(std::string(text)); }

  JsonRef root() const;
  // Whether a string held invalid UTF-8 or a lone surrogate escape (read as U+FFFD).
  bool replacedText() const;

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

 private:
  explicit Document(std::unique_ptr<detail::DocumentData> data);
  std::unique_ptr<detail::DocumentData> data_;
};

// A document that must be valid as it stands (the program's own files, release manifests): a
// string with invalid UTF-8 or a lone surrogate escape is refused, not repaired; a byte order
// mark at the start is skipped.
Result<Document> parseExactText(std::string_view bytes);

// --- keys ---------------------------------------------------------------------------------

// The one key rule of every record: a member names a field when its key equals the field's name
// under Unicode simple case folding (platform::equalFold), so "ID", "Id" and "id" all name `id`
// and so does "\u212Aey" (the Kelvin sign) name `key`. Field names are ASCII.
bool keyMatchesFold(std::string_view key, std::string_view name);

// How a decode treats the members of an object that its fields do not plan for.
struct Policy {
  enum class Exact : std::uint8_t {
    AsDeclared,  // the fields' own exact-key rules
    All,         // every field's key must be sent spelled exactly
    None,        // no key needs its exact spelling
  };
  Exact exactKeys = Exact::AsDeclared;
  bool unknownKeys = true;   // a member that names no field is ignored; false: refused
  bool repeatedKeys = true;  // a later member for the same field replaces an earlier one; false: refused
};

// Service answers: unknown members ignored, the last of repeated members kept.
inline constexpr Policy kAnswerPolicy{};
// The program's own files: a member that names no field, or a second member for one field (in
// whatever letter case), makes the file invalid.
inline constexpr Policy kFilePolicy{.unknownKeys = false, .repeatedKeys = false};

// The field a member key names among `names`: the one whose name equals the key (then `spelled`
// is set), else the first whose name matches it by the key rule; names.size() when none does.
std::size_t matchField(std::span<const std::string_view> names, std::string_view key, bool& spelled);

// --- typed reads --------------------------------------------------------------------------

// The one family of member reads: what a member that was not sent, or that is null, means.
enum class Read : std::uint8_t {
  Required,  // must be sent and not null
  Nullable,  // must be sent; null reads as the empty value
  Optional,  // may be missing (the empty value); null is refused
  OrZero,    // missing or null reads as the empty value
};

// Reads `v` into `out` by `rule`, false for a wrong JSON type or a broken rule. Missing and null
// members leave `out` as it is (the empty value of a fresh record). Types: std::string, bool,
// std::int64_t (a number token without fraction or exponent that fits), double (any number in
// range), platform::UtcTime (an RFC 3339 string as it stands), lists of strings (no null
// element; a std::vector or a platform::TextList), objects of strings (a null entry reads as ""), and std::optional of
// these (empty unless a value was read).
template <class T>
bool read(JsonRef v, T& out, Read rule);

// Whether a bound member passes `rule` on being missing or null: the answer for those two, or
// nullopt when the member holds a value to be read.
std::optional<bool> missingOrNull(JsonRef v, Read rule);

bool readValue(JsonRef v, std::string& out);
bool readValue(JsonRef v, bool& out);
bool readValue(JsonRef v, std::int64_t& out);
bool readValue(JsonRef v, double& out);
bool readValue(JsonRef v, platform::UtcTime& out);
bool readValue(JsonRef v, std::vector<std::string>& out);
bool readValue(JsonRef v, platform::TextList& out);
bool readValue(JsonRef v, std::map<std::string, std::string>& out, bool repeatedKeys = true);
template <class T>
bool readValue(JsonRef v, std::optional<T>& out) {
  return readValue(v, out.emplace());
}

// The value of an integer token, when it is one and fits int64.
std::optional<std::int64_t> integerValue(JsonRef v);

// --- templates ----------------------------------------------------------------------------

namespace detail {

struct Container {
  std::uint32_t end = 0;    // offset just past the closing bracket
  std::uint32_t count = 0;  // elements or members
  std::uint32_t after = 0;  // ordinal of the next container after this one's subtree
};

struct DocumentData {
  std::string input;
  std::uint32_t root = 0;                   // offset of the value
  std::vector<Container> containers;        // in the order their opening brackets appear
  bool plain = true;                        // no string needs decoding: each is its bytes between the quotes
  bool replaced = false;                    // a string needed U+FFFD
  mutable std::deque<std::string> decoded;  // strings that needed decoding, kept for the views
};

// Walks the values of one container: the members of an object or the elements of an array.
class Cursor {
 public:
  Cursor(const DocumentData* doc, std::uint32_t at, std::uint32_t ordinal)
      : doc_(doc), p_(at + 1), next_(ordinal + 1) {}

  // Steps onto the next value (reading the key first in an object); false at the end.
  bool next(bool object);
  JsonRef value() const { return JsonRef(doc_, value_, next_); }
  std::string_view key() const { return key_; }

 private:
  const DocumentData* doc_;
  std::uint32_t p_;     // where the next member or element (or the closing bracket) begins
  std::uint32_t next_;  // ordinal the next container will have
  std::uint32_t value_ = 0;
  bool started_ = false;
  std::string_view key_;
};

}  // namespace detail

inline JsonRef::Kind JsonRef::kind() const {
  switch (doc_->input[at_]) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
      return Kind::True;
    case 'f':
      return Kind::False;
    case 'n':
      return Kind::Null;
    default:
      return Kind::Number;
  }
}

template <class F>
void JsonRef::forEachElement(F&& f) const {
  if (!isArray()) return;
  detail::Cursor c(doc_, at_, ordinal_);
  while (c.next(false)) f(c.value());
}

template <class F>
void JsonRef::forEachMember(F&& f) const {
  if (!isObject()) return;
  detail::Cursor c(doc_, at_, ordinal_);
  while (c.next(true)) f(JsonMember{c.key(), c.value()});
}

template <class T>
bool read(JsonRef v, T& out, Read rule) {
  if (auto done = missingOrNull(v, rule)) return *done;
  return readValue(v, out);
}

}  // namespace vantrel::json
