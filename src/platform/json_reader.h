#pragma once
// The program's JSON reader. A `Document` is parsed once (strict JSON, trailing data refused,
// number tokens kept as written) and walked through `JsonRef` handles; the helpers below give
// every decoder the same key and number rules, so a decoder is a list of checks and never a
// second parser.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace vantrel::json {

namespace detail {
struct DocumentData;
}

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
  JsonRef(const detail::DocumentData* doc, std::uint32_t index) : doc_(doc), index_(index) {}

  const detail::DocumentData* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

struct JsonMember {
  std::string_view key;
  JsonRef value;
};

// One parsed JSON text. Strict JSON: one value, white space around it allowed, nothing after it,
// nesting at most 1000 deep. Strings are decoded to UTF-8; invalid UTF-8 and lone surrogate
// escapes become U+FFFD. Duplicate keys are all kept (lookups take the last).
class Document {
 public:
  static Result<Document> parse(std::string text);
  static Result<Document> parse(std::string_view text) { return parse(std::string(text)); }
  static Result<Document> parse(const char* text) { return parse(std::string(text)); }

  JsonRef root() const { return JsonRef(data_.get(), 0); }

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

 private:
  explicit Document(std::unique_ptr<detail::DocumentData> data);
  std::unique_ptr<detail::DocumentData> data_;
};

// --- keys ---------------------------------------------------------------------------------

// Whether a member key names a field without regard to letter case (Unicode simple folding of
// the field's ASCII name, so "ID", "Id" and "id" all name `id`).
bool keyMatchesFold(std::string_view key, std::string_view name);

// True when `object` is an object and every key is present spelled exactly; null counts.
bool hasKeys(JsonRef object, std::span<const std::string_view> keys);
bool hasKeys(JsonRef object, std::initializer_list<std::string_view> keys);

// Binds an object's members to field names the way the JSON reader does: a member fills the
// field whose name equals its key, else the first whose name matches it without regard to case;
// a later member for the same field replaces an earlier one. `out[i]` is left absent when no
// member names field i. When given, `exact[i]` tells whether a member spelled exactly like
// field i was sent (the key-presence test of the strict decoders, for free). One pass over the
// members. Requires out.size() == names.size() and exact empty or of the same size.
void bindMembers(JsonRef object, std::span<const std::string_view> names, std::span<JsonRef> out,
                 std::span<bool> exact = {});

// --- typed members ------------------------------------------------------------------------

// One member of a wire record: whether it was sent (null included) and its value unless null.
template <class T>
struct Member {
  bool present = false;
  std::optional<T> value;

  bool isNull() const { return present && !value; }
  bool has() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

// The typed readers fill `out` from a bound member and answer false when the member has the
// wrong JSON type. An absent handle leaves `out` not present; null makes it present and empty.
bool readString(JsonRef v, Member<std::string>& out);
bool readBool(JsonRef v, Member<bool>& out);
// A JSON integer: a number token without fraction or exponent whose value fits int64.
bool readInt64(JsonRef v, Member<std::int64_t>& out);
// Any JSON number within the range of a double.
bool readNumber(JsonRef v, Member<double>& out);
// An array whose elements are all strings (a null element is refused).
bool readStringList(JsonRef v, Member<std::vector<std::string>>& out);

// The value of an integer token, when it is one and fits int64.
std::optional<std::int64_t> integerValue(JsonRef v);

// Decodes every element of an array with `decodeOne` (JsonRef -> std::optional<T>); nullopt
// when `v` is not an array (null included) or any element fails. All or nothing.
template <class T, class F>
std::optional<std::vector<T>> decodeList(JsonRef v, F&& decodeOne);

// --- templates ----------------------------------------------------------------------------

namespace detail {
struct Node {
  std::uint32_t begin = 0;  // string contents or number text: offset in the input or the arena
  std::uint32_t length = 0;
  std::uint32_t keyBegin = 0;  // a member's key, same storage rules
  std::uint32_t keyLength = 0;
  std::uint32_t end = 0;    // index just past this value's subtree
  std::uint32_t count = 0;  // elements or members of a container
  JsonRef::Kind kind = JsonRef::Kind::Null;
  bool integer = false;  // number token without fraction or exponent
  bool arena = false;    // contents live in the arena (a string that needed decoding)
  bool keyArena = false;
};

struct DocumentData {
  std::string input;
  std::string arena;
  std::vector<Node> nodes;
  std::string_view text(const Node& n) const { return view(n.arena, n.begin, n.length); }
  std::string_view key(const Node& n) const { return view(n.keyArena, n.keyBegin, n.keyLength); }
  std::string_view view(bool inArena, std::uint32_t begin, std::uint32_t length) const {
    return std::string_view((inArena ? arena : input).data() + begin, length);
  }
};
}  // namespace detail

inline JsonRef::Kind JsonRef::kind() const { return doc_->nodes[index_].kind; }

template <class F>
void JsonRef::forEachElement(F&& f) const {
  if (!isArray()) return;
  const auto& nodes = doc_->nodes;
  for (std::uint32_t i = index_ + 1, stop = nodes[index_].end; i < stop; i = nodes[i].end) {
    f(JsonRef(doc_, i));
  }
}

template <class F>
void JsonRef::forEachMember(F&& f) const {
  if (!isObject()) return;
  const auto& nodes = doc_->nodes;
  for (std::uint32_t i = index_ + 1, stop = nodes[index_].end; i < stop; i = nodes[i].end) {
    f(JsonMember{doc_->key(nodes[i]), JsonRef(doc_, i)});
  }
}

template <class T, class F>
std::optional<std::vector<T>> decodeList(JsonRef v, F&& decodeOne) {
  if (!v.isArray()) return std::nullopt;
  std::vector<T> out;
  out.reserve(v.size());
  bool ok = true;
  v.forEachElement([&](JsonRef e) {
    if (!ok) return;
    std::optional<T> item = decodeOne(e);
    if (!item) {
      ok = false;
      return;
    }
    out.push_back(std::move(*item));
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace vantrel::json
