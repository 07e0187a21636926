#include "platform/json_reader.h"

#include <algorithm>
#include <charconv>

namespace vantrel::json {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The two non-ASCII characters whose simple case folding reaches an ASCII letter.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A folds to "k"
constexpr std::string_view kLongS = "\xC5\xBF";       // U+017F folds to "s"

}  // namespace

bool keyMatchesFold(std::string_view key, std::string_view name) {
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

bool hasKeys(JsonRef object, std::span<const std::string_view> keys) {
  if (!object.isObject()) return false;
  for (std::string_view key : keys) {
    if (!object.find(key).present()) return false;
  }
  return true;
}

bool hasKeys(JsonRef object, std::initializer_list<std::string_view> keys) {
  return hasKeys(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

void bindMembers(JsonRef object, std::span<const std::string_view> names, std::span<JsonRef> out,
                 std::span<bool> exact) {
  for (JsonRef& slot : out) slot = JsonRef();
  for (bool& seen : exact) seen = false;
  object.forEachMember([&](const JsonMember& m) {
    // Only a key with non-ASCII bytes can fold onto a shorter name.
    const bool ascii =
        std::all_of(m.key.begin(), m.key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::size_t folded = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (m.key.size() == names[i].size()) {
        if (m.key == names[i]) {
          out[i] = m.value;
          if (!exact.empty()) exact[i] = true;
          return;
        }
        if (folded == names.size() && keyMatchesFold(m.key, names[i])) folded = i;
      } else if (!ascii && folded == names.size() && keyMatchesFold(m.key, names[i])) {
        folded = i;
      }
    }
    if (folded < names.size()) out[folded] = m.value;
  });
}

bool readString(JsonRef v, Member<std::string>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  out.value.emplace(v.text());
  return true;
}

bool readBool(JsonRef v, Member<bool>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isBool()) return false;
  out.value = v.boolean();
  return true;
}

std::optional<std::int64_t> integerValue(JsonRef v) {
  if (!v.isIntegerToken()) return std::nullopt;
  const std::string_view t = v.text();
  std::int64_t value = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

bool readInt64(JsonRef v, Member<std::int64_t>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  out.value = integerValue(v);
  return out.value.has_value();
}

bool readNumber(JsonRef v, Member<double>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isNumber()) return false;
  const std::string_view t = v.text();
  double value = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out.value = value;
  return true;
}

bool readStringList(JsonRef v, Member<std::vector<std::string>>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  auto list = decodeList<std::string>(v, [](JsonRef e) -> std::optional<std::string> {
    if (!e.isString()) return std::nullopt;
    return std::string(e.text());
  });
  if (!list) return false;
  out.value = std::move(*list);
  return true;
}

}  // namespace vantrel::json
