// The strict JSON parser behind json::Document. One pass checks the whole text and notes, for
// each object and array, where it ends, how many values it holds and how many containers it
// nests; handles then read their values straight from the text. Strings stay in place unless
// they hold escapes or invalid UTF-8. A list answer of several MiB is checked in a few
// milliseconds, and the document holds little besides the text itself.
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "platform/ascii_run.h"
#include "platform/json_reader.h"

namespace vantrel::json {

using detail::Container;
using detail::DocumentData;
using Kind = JsonRef::Kind;

namespace {

// Deeper nesting than this is no service answer; it also bounds the recursion of toValue.
constexpr std::size_t kMaxDepth = 1000;

constexpr std::uint32_t kReplacement = 0xFFFD;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they are: ASCII from the space on, but the quote and the backslash.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Compact text has no white space: one comparison for the common byte.
bool isSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
}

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

long hex4(const unsigned char* u, const unsigned char* uend) {
  if (uend - u < 4) return -1;
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(static_cast<char>(u[i]));
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// One string of the text, `p` just past its opening quote.
struct Scanned {
  bool ok = false;
  bool plain = false;         // the contents are the bytes up to the closing quote
  bool replaced = false;      // decoding put U+FFFD for invalid UTF-8 or a lone surrogate
  const char* end = nullptr;  // just past the closing quote
};

// Decodes the string at `start` (just past its quote) into `out`, from `from` on, which is
// where its plain prefix ends.
Scanned decodeString(const char* start, const char* from, const char* end, std::string& out) {
  Scanned s;
  out.assign(start, from);
  const auto* u = reinterpret_cast<const unsigned char*>(from);
  const auto* uend = reinterpret_cast<const unsigned char*>(end);
  while (u < uend) {
    const unsigned char c = *u;
    if (c == '"') {
      s.ok = true;
      s.end = reinterpret_cast<const char*>(u) + 1;
      return s;
    }
    if (c < 0x20) return s;
    if (c == '\\') {
      if (++u == uend) return s;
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
          if (cp < 0) return s;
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
              s.replaced = true;
            }
          }
          appendUtf8(out, static_cast<std::uint32_t>(cp));
          break;
        }
        default:
          return s;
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
      s.replaced = true;
      ++u;
    } else {
      out.append(reinterpret_cast<const char*>(u), n);
      u += n;
    }
  }
  return s;
}

// Scans the string at `start` (just past its quote). A string without escapes and with valid
// UTF-8 is plain; any other is decoded into `out`.
Scanned scanString(const char* start, const char* end, std::string& out) {
  const auto* u = reinterpret_cast<const unsigned char*>(start);
  const auto* uend = reinterpret_cast<const unsigned char*>(end);
  while (u < uend) {
    while (u < uend && kPlainByte[*u]) ++u;
    if (u == uend) break;
    const unsigned char c = *u;
    if (c == '"') return Scanned{true, true, false, reinterpret_cast<const char*>(u) + 1};
    if (c < 0x20) return Scanned{};
    if (c == '\\') break;
    if (c < 0x80) {
      ++u;
      continue;
    }
    const std::size_t n = utf8Length(u, uend);
    if (n == 0) break;
    u += n;
  }
  return decodeString(start, reinterpret_cast<const char*>(u), end, out);
}

// The bytes a number token is made of.
constexpr auto kNumberByte = [] {
  std::array<bool, 256> number{};
  for (unsigned char c : std::string_view("0123456789-+.eE")) number[c] = true;
  return number;
}();

// The end of the number token at `p` of a checked text.
const char* numberEnd(const char* p, const char* end) {
  while (p < end && kNumberByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

class Parser {
 public:
  explicit Parser(DocumentData& d) : d_(d), p_(d.input.data()), end_(d.input.data() + d.input.size()) {}

  bool run() {
    if (d_.input.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    enum class Expect { Value, Key, After };
    Expect next = Expect::Value;
    skipSpace();
    d_.root = offset(p_);
    for (;;) {
      switch (next) {
        case Expect::Value: {
          if (p_ == end_) return false;
          const char c = *p_;
          if (c == '{' || c == '[') {
            if (open_.size() >= kMaxDepth) return false;
            const bool object = c == '{';
            open_.push_back(Open{static_cast<std::uint32_t>(d_.containers.size()), object});
            d_.containers.emplace_back();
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
          if (p_ == end_ || *p_ != '"' || !string()) return false;
          skipSpace();
          if (p_ == end_ || *p_ != ':') return false;
          ++p_;
          skipSpace();
          next = Expect::Value;
          continue;
        case Expect::After: {
          if (open_.empty()) {
            skipSpace();
            return p_ == end_;
          }
          const Open top = open_.back();
          ++d_.containers[top.ordinal].count;
          skipSpace();
          if (p_ == end_) return false;
          const char c = *p_++;
          if (c == ',') {
            skipSpace();
            next = top.object ? Expect::Key : Expect::Value;
          } else if (c == (top.object ? '}' : ']')) {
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
  struct Open {
    std::uint32_t ordinal;
    bool object;
  };

  std::uint32_t offset(const char* p) const { return static_cast<std::uint32_t>(p - d_.input.data()); }

  void close() {
    Container& c = d_.containers[open_.back().ordinal];
    c.end = offset(p_);
    c.after = static_cast<std::uint32_t>(d_.containers.size());
    open_.pop_back();
  }

  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  bool scalar() {
    switch (*p_) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    return true;
  }

  // At the opening quote.
  bool string() {
    const char* q = p_ + 1;
    q += platform::printableAsciiRun<true>(q, static_cast<std::size_t>(end_ - q));
    if (q < end_ && *q == '"') {  // the common string: nothing to decode
      p_ = q + 1;
      return true;
    }
    const Scanned s = scanString(p_ + 1, end_, scratch_);
    if (!s.ok) return false;
    if (!s.plain) d_.plain = false;
    if (s.replaced) d_.replaced = true;
    p_ = s.end;
    return true;
  }

  DocumentData& d_;
  const char* p_;
  const char* end_;
  std::vector<Open> open_;
  std::string scratch_;  // decoded contents, only to check them
};

// The closing quote of a plain string whose contents start at `p` (the text is checked).
const char* plainClose(const char* p, const char* end) {
  for (;;) {
    p += platform::printableAsciiRun<true>(p, static_cast<std::size_t>(end - p));
    if (*p == '"') return p;
    ++p;  // a byte of a valid UTF-8 sequence, or DEL
  }
}

// The contents of the string whose opening quote is at `at`, and the offset just past it.
std::pair<std::string_view, std::uint32_t> stringAt(const DocumentData& d, std::uint32_t at) {
  const char* base = d.input.data();
  const char* start = base + at + 1;
  const char* end = base + d.input.size();
  if (d.plain) {
    const char* close = plainClose(start, end);
    return {std::string_view(start, static_cast<std::size_t>(close - start)),
            static_cast<std::uint32_t>(close - base) + 1};
  }
  std::string decoded;
  const Scanned s = scanString(start, end, decoded);
  const auto after = static_cast<std::uint32_t>(s.end - base);
  if (s.plain) return {std::string_view(start, static_cast<std::size_t>(s.end - 1 - start)), after};
  return {d.decoded.emplace_back(std::move(decoded)), after};
}

// Just past the string whose opening quote is at `at`, without decoding it.
std::uint32_t stringEnd(const DocumentData& d, std::uint32_t at) {
  const char* base = d.input.data();
  const char* p = base + at + 1;
  if (d.plain) return static_cast<std::uint32_t>(plainClose(p, base + d.input.size()) - base) + 1;
  while (*p != '"') p += *p == '\\' ? 2 : 1;
  return static_cast<std::uint32_t>(p - base) + 1;
}

}  // namespace

Document::Document(std::unique_ptr<DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string text) {
  auto data = std::make_unique<DocumentData>();
  data->input = std::move(text);
  if (!Parser(*data).run()) return makeError("invalid JSON");
  return Document(std::move(data));
}

JsonRef Document::root() const { return JsonRef(data_.get(), data_->root, 0); }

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

bool JsonRef::isIntegerToken() const {
  if (!isNumber()) return false;
  const std::string_view t = text();
  return t.find_first_of(".eE") == std::string_view::npos;
}

std::string_view JsonRef::text() const {
  if (!present()) return {};
  switch (kind()) {
    case Kind::String:
      return stringAt(*doc_, at_).first;
    case Kind::Number: {
      const char* p = doc_->input.data() + at_;
      return std::string_view(p, numberEnd(p, doc_->input.data() + doc_->input.size()) - p);
    }
    default:
      return {};
  }
}

namespace {

// One walk over an array that must hold only strings, each read where it stands.
template <class Add>
bool walkStrings(const DocumentData& d, std::uint32_t at, Add add) {
  const char* base = d.input.data();
  std::uint32_t p = at + 1;
  for (;;) {
    while (isSpace(base[p]) || base[p] == ',') ++p;
    if (base[p] == ']') return true;
    if (base[p] != '"') return false;
    auto [text, after] = stringAt(d, p);
    add(text);
    p = after;
  }
}

}  // namespace

bool JsonRef::readStrings(std::vector<std::string>& out) const {
  if (!isArray()) return false;
  out.clear();
  out.reserve(doc_->containers[ordinal_].count);
  return walkStrings(*doc_, at_, [&out](std::string_view text) { out.emplace_back(text); });
}

bool JsonRef::readStrings(platform::TextList& out) const {
  if (!isArray()) return false;
  out.clear();
  // The array's text is longer than its texts together, unless escapes were decoded longer.
  const detail::Container& c = doc_->containers[ordinal_];
  out.reserve(c.count, c.end - at_);
  return walkStrings(*doc_, at_, [&out](std::string_view text) { out.push_back(text); });
}

std::size_t JsonRef::size() const {
  if (!isArray() && !isObject()) return 0;
  return doc_->containers[ordinal_].count;
}

namespace detail {

bool Cursor::next(bool object) {
  const std::string& in = doc_->input;
  if (started_) {
    switch (in[value_]) {
      case '{':
      case '[':
        p_ = doc_->containers[next_].end;
        next_ = doc_->containers[next_].after;
        break;
      case '"':
        p_ = stringEnd(*doc_, value_);
        break;
      case 't':
      case 'n':
        p_ = value_ + 4;
        break;
      case 'f':
        p_ = value_ + 5;
        break;
      default:
        p_ = static_cast<std::uint32_t>(numberEnd(in.data() + value_, in.data() + in.size()) - in.data());
        break;
    }
  }
  started_ = true;
  // The text is checked: white space, at most one comma, then a value, a key or the bracket.
  while (isSpace(in[p_]) || in[p_] == ',') ++p_;
  if (in[p_] == '}' || in[p_] == ']') return false;
  if (object) {
    std::tie(key_, p_) = stringAt(*doc_, p_);
    while (isSpace(in[p_]) || in[p_] == ':') ++p_;
  }
  value_ = p_;
  return true;
}

}  // namespace detail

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
