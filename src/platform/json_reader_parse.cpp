// The strict JSON parser behind json::Document: one pass over the text into a flat list of value
// nodes (a member's node carries its key; a container's node records where its subtree ends),
// strings left in place unless they hold escapes or invalid UTF-8. A list answer of several MiB is
// read in a few milliseconds, which the general JSON module cannot do.
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/json_reader.h"

namespace vantrel::json {

using detail::Node;
using Kind = JsonRef::Kind;

namespace {

// Deeper nesting than this is no service answer; it also bounds the recursion of toValue.
constexpr std::size_t kMaxDepth = 1000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629), or 0 when it is not one.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c < 0xF0) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Where a string's contents ended up: in the input, or decoded into the arena.
struct Text {
  std::size_t begin = 0;
  std::size_t length = 0;
  bool arena = false;
};

class Parser {
 public:
  explicit Parser(detail::DocumentData& d) : d_(d), p_(d.input.data()), end_(d.input.data() + d.input.size()) {}

  bool run() {
    if (d_.input.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    // About one value per 12 bytes covers number-dense answers; untouched capacity costs no memory.
    d_.nodes.reserve(d_.input.size() / 12 + 4);
    enum class Expect { Value, Key, After };
    Expect next = Expect::Value;
    skipSpace();
    for (;;) {
      switch (next) {
        case Expect::Value: {
          if (p_ == end_) return false;
          const char c = *p_;
          if (c == '{' || c == '[') {
            if (stack_.size() >= kMaxDepth) return false;
            const bool object = c == '{';
            stack_.push_back(push(object ? Kind::Object : Kind::Array));
            ++p_;
            skipSpace();
            if (p_ < end_ && *p_ == (object ? '}' : ']')) {
              ++p_;
              close();
              next = Expect::After;
            } else {
              next = object ? Expect::Key : Expect::Value;
            }
            continue;
          }
          if (!scalar()) return false;
          next = Expect::After;
          continue;
        }
        case Expect::Key:
          if (p_ == end_ || *p_ != '"' || !string(key_)) return false;
          hasKey_ = true;
          skipSpace();
          if (p_ == end_ || *p_ != ':') return false;
          ++p_;
          skipSpace();
          next = Expect::Value;
          continue;
        case Expect::After: {
          if (stack_.empty()) {
            skipSpace();
            return p_ == end_;
          }
          Node& top = d_.nodes[stack_.back()];
          ++top.count;
          skipSpace();
          if (p_ == end_) return false;
          const char c = *p_++;
          const bool object = top.kind == Kind::Object;
          if (c == ',') {
            skipSpace();
            next = object ? Expect::Key : Expect::Value;
          } else if (c == (object ? '}' : ']')) {
            close();
          } else {
            return false;
          }
          continue;
        }
      }
    }
  }

 private:
  std::uint32_t push(Kind kind, Text text = {}, bool integer = false) {
    const auto index = static_cast<std::uint32_t>(d_.nodes.size());
    Node& n = d_.nodes.emplace_back();
    n.begin = static_cast<std::uint32_t>(text.begin);
    n.length = static_cast<std::uint32_t>(text.length);
    n.arena = text.arena;
    if (hasKey_) {
      n.keyBegin = static_cast<std::uint32_t>(key_.begin);
      n.keyLength = static_cast<std::uint32_t>(key_.length);
      n.keyArena = key_.arena;
      hasKey_ = false;
    }
    n.end = index + 1;
    n.kind = kind;
    n.integer = integer;
    return index;
  }

  void close() {
    d_.nodes[stack_.back()].end = static_cast<std::uint32_t>(d_.nodes.size());
    stack_.pop_back();
  }

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool scalar() {
    switch (*p_) {
      case '"': {
        Text text;
        if (!string(text)) return false;
        push(Kind::String, text);
        return true;
      }
      case 't':
        return literal("true", Kind::True);
      case 'f':
        return literal("false", Kind::False);
      case 'n':
        return literal("null", Kind::Null);
      default:
        return number();
    }
  }

  bool literal(std::string_view word, Kind kind) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    push(kind);
    return true;
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    push(Kind::Number,
         Text{static_cast<std::size_t>(start - d_.input.data()), static_cast<std::size_t>(p_ - start), false}, integer);
    return true;
  }

  // At the opening quote. Plain strings stay in the input; the rest are decoded into the arena.
  bool string(Text& text) {
    ++p_;
    const char* start = p_;
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const auto* uend = reinterpret_cast<const unsigned char*>(end_);
    while (u < uend) {
      const unsigned char c = *u;
      if (c == '"') {
        p_ = reinterpret_cast<const char*>(u) + 1;
        text = Text{static_cast<std::size_t>(start - d_.input.data()),
                    static_cast<std::size_t>(reinterpret_cast<const char*>(u) - start), false};
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') break;
      if (c < 0x80) {
        ++u;
        continue;
      }
      const std::size_t n = utf8Length(u, uend);
      if (n == 0) break;
      u += n;
    }
    p_ = reinterpret_cast<const char*>(u);
    return decodeString(start, text);
  }

  bool decodeString(const char* start, Text& text) {
    std::string& out = d_.arena;
    const std::size_t begin = out.size();
    out.append(start, p_);
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const auto* uend = reinterpret_cast<const unsigned char*>(end_);
    while (u < uend) {
      const unsigned char c = *u;
      if (c == '"') {
        p_ = reinterpret_cast<const char*>(u) + 1;
        text = Text{begin, out.size() - begin, true};
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++u == uend) return false;
        switch (*u++) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            long cp = hex4(u, uend);
            if (cp < 0) return false;
            u += 4;
            if (cp >= 0xD800 && cp <= 0xDFFF) {
              // A surrogate counts only as the first half of a pair; otherwise U+FFFD.
              long low = -1;
              if (cp < 0xDC00 && uend - u >= 6 && u[0] == '\\' && u[1] == 'u') low = hex4(u + 2, uend);
              if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                u += 6;
              } else {
                cp = kReplacement;
                d_.replaced = true;
              }
            }
            appendUtf8(out, static_cast<std::uint32_t>(cp));
            break;
          }
          default:
            return false;
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++u;
        continue;
      }
      const std::size_t n = utf8Length(u, uend);
      if (n == 0) {
        appendUtf8(out, kReplacement);
        d_.replaced = true;
        ++u;
      } else {
        out.append(reinterpret_cast<const char*>(u), n);
        u += n;
      }
    }
    return false;
  }

  static long hex4(const unsigned char* u, const unsigned char* uend) {
    if (uend - u < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(static_cast<char>(u[i]));
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  detail::DocumentData& d_;
  const char* p_;
  const char* end_;
  std::vector<std::uint32_t> stack_;
  Text key_;  // the key of the member whose value comes next
  bool hasKey_ = false;
};

}  // namespace

Document::Document(std::unique_ptr<detail::DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string text) {
  auto data = std::make_unique<detail::DocumentData>();
  data->input = std::move(text);
  if (!Parser(*data).run()) return makeError("invalid JSON");
  return Document(std::move(data));
}

bool Document::replacedText() const { return data_->replaced; }

Result<Document> parseExactText(std::string_view bytes) {
  // A byte order mark at the start is skipped, as such texts have always been read.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  auto doc = Document::parse(bytes);
  if (!doc) return doc.error();
  if (doc->replacedText()) return makeError("invalid UTF-8 in JSON text");
  return doc;
}

bool JsonRef::isIntegerToken() const { return isNumber() && doc_->nodes[index_].integer; }

std::string_view JsonRef::text() const {
  if (!present()) return {};
  const Node& n = doc_->nodes[index_];
  if (n.kind != Kind::String && n.kind != Kind::Number) return {};
  return doc_->text(n);
}

std::size_t JsonRef::size() const {
  if (!isArray() && !isObject()) return 0;
  return doc_->nodes[index_].count;
}

JsonRef JsonRef::find(std::string_view key) const {
  JsonRef hit;
  forEachMember([&](const JsonMember& m) {
    if (m.key == key) hit = m.value;
  });
  return hit;
}

json::Value JsonRef::toValue() const {
  if (!present()) return nullptr;
  switch (kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::True:
      return true;
    case Kind::False:
      return false;
    case Kind::String:
      return std::string(text());
    case Kind::Number: {
      const std::string_view t = text();
      if (isIntegerToken()) {
        std::int64_t i = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), i);
        if (r.ec == std::errc()) return i;
        std::uint64_t u = 0;
        r = std::from_chars(t.data(), t.data() + t.size(), u);
        if (r.ec == std::errc()) return u;
      }
      double d = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), d);
      if (r.ec != std::errc()) return nullptr;
      return d;
    }
    case Kind::Array: {
      json::Value out = json::Value::array();
      forEachElement([&](JsonRef e) { out.push_back(e.toValue()); });
      return out;
    }
    case Kind::Object: {
      json::Value out = json::Value::object();
      forEachMember([&](const JsonMember& m) { out[std::string(m.key)] = m.value.toValue(); });
      return out;
    }
  }
  return nullptr;
}

}  // namespace vantrel::json
