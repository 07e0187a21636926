/*
 * Binds JSON member keys to field names and turns JsonRef handles into typed values. A record
 * decode calls matchField, which falls back on keyMatchesFold, then missingOrNull, and goes on to
 * a readValue overload only when that gives nullopt. A wrong kind or an unusable token comes back
 * as false or nullopt. Nothing is kept between calls.
 */
#include "platform/json_reader.h"

#include <algorithm>
#include <charconv>

namespace vantrel::json {

namespace {

// Independent of the locale; bytes from 0x80 up pass through unchanged.
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The two non-ASCII characters whose simple case folding reaches an ASCII letter.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A folds to "k"
constexpr std::string_view kLongS = "\xC5\xBF";       // U+017F folds to "s"

}  // namespace

bool keyMatchesFold(std::string_view key, std::string_view name) {
  // Both special characters take more bytes than the letter they fold to, so at equal length only
  // the ASCII comparison can succeed, and a shorter key can never match.
  if (key.size() == name.size()) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (lowerASCII(key[i]) != lowerASCII(name[i])) return false;
    }
    return true;
  }
  if (key.size() < name.size()) return false;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < key.size() && j < name.size()) {
    const char want = lowerASCII(name[j]);
    // The Kelvin sign plus "ey" is 5 bytes against the 3 of "key": i advances by 3, 1 and 1 while
    // j advances by 1 each time, so both reach their ends together.
    if (want == 'k' && key.substr(i, kKelvin.size()) == kKelvin) {
      i += kKelvin.size();
    } else if (want == 's' && key.substr(i, kLongS.size()) == kLongS) {
      i += kLongS.size();
    } else if (lowerASCII(key[i]) == want) {
      ++i;
    } else {
      return false;
    }
    ++j;
  }
  return i == key.size() && j == name.size();
}

std::size_t matchField(std::span<const std::string_view> names, std::string_view key, bool& spelled) {
  spelled = false;
  // Only a key with non-ASCII bytes can fold onto a name of another length.
  const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::size_t folded = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (key.size() == names[i].size()) {
      if (key == names[i]) {
        spelled = true;
        return i;
      }
      // The first folded match is kept, but the scan goes on because an exact spelling further
      // along wins: with names "ID" and "id", the key "id" gives 1, not 0.
      if (folded == names.size() && keyMatchesFold(key, names[i])) folded = i;
    } else if (!ascii && folded == names.size() && keyMatchesFold(key, names[i])) {
      folded = i;
    }
  }
  return folded;
}

std::optional<bool> missingOrNull(JsonRef v, Read rule) {
  if (!v.present()) return rule == Read::Optional || rule == Read::OrZero;
  if (v.isNull()) return rule == Read::Nullable || rule == Read::OrZero;
  return std::nullopt;
}

bool readValue(JsonRef v, std::string& out) {
  if (!v.isString()) return false;
  out.assign(v.text());
  return true;
}

bool readValue(JsonRef v, bool& out) {
  if (!v.isBool()) return false;
  out = v.boolean();
  return true;
}

std::optional<std::int64_t> integerValue(JsonRef v) {
  if (!v.isNumber()) return std::nullopt;
  const std::string_view t = v.text();
  std::int64_t value = 0;
  // A fraction or an exponent stops the digits before the token ends.
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  // "2.0" stops at the point with ptr short of the end; "9223372036854775808" sets ec to
  // result_out_of_range.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

bool readValue(JsonRef v, std::int64_t& out) {
  auto value = integerValue(v);
  if (!value) return false;
  out = *value;
  return true;
}

bool readValue(JsonRef v, double& out) {
  if (!v.isNumber()) return false;
  const std::string_view t = v.text();
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool readValue(JsonRef v, platform::UtcTime& out) {
  if (!v.isString()) return false;
  auto at = platform::parseRFC3339(v.text());
  if (!at) return false;
  out = *at;
  return true;
}

bool readValue(JsonRef v, std::vector<std::string>& out) { return v.readStrings(out); }
bool readValue(JsonRef v, platform::TextList& out) { return v.readStrings(out); }

bool readValue(JsonRef v, std::map<std::string, std::string>& out, bool repeatedKeys) {
  if (!v.isObject()) return false;
  out.clear();
  bool ok = true;
  v.forEachMember([&](const JsonMember& m) {
    // forEachMember cannot be stopped early, so after a failure the remaining members are skipped
    // here. Entries already stored stay in `out`.
    if (!ok) return;
    std::string value;
    if (!m.value.isNull() && !readValue(m.value, value)) {
      ok = false;
      return;
    }
    // try_emplace leaves `value` unmoved when the key exists, so the assignment below can still
    // use it; the later member wins.
    auto [at, fresh] = out.try_emplace(std::string(m.key), std::move(value));
    if (!fresh) {
      if (!repeatedKeys) ok = false;
      at->second = std::move(value);
    }
  });
  return ok;
}

}  // namespace vantrel::json
