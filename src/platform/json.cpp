#include "platform/json.h"

#include <algorithm>
#include <vector>

namespace vantrel::json {

namespace {
constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
}

std::string encode(const Value& v) { return v.dump(-1, ' ', false, kReplace); }

std::string encodeLine(const Value& v) {
  std::string s = encode(v);
  s.push_back('\n');
  return s;
}

std::string encodeEscaped(const Value& v, int indent) {
  std::string raw = v.dump(indent, ' ', false, kReplace);
  // "<", ">" and "&" occur in a JSON text only inside strings, so a plain replacement is exact.
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Value normalized(const Value& v) {
  if (v.is_object()) {
    std::vector<std::pair<std::string, const Value*>> items;
    items.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(it.key(), &it.value());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value out = Value::object();
    for (auto& [k, val] : items) out[k] = normalized(*val);
    return out;
  }
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& e : v) out.push_back(normalized(e));
    return out;
  }
  return v;
}

Value sortedObject(std::initializer_list<std::pair<const std::string, Value>> entries) {
  Value out = Value::object();
  for (const auto& [k, v] : entries) insertSorted(out, k, v);
  return out;
}

void insertSorted(Value& object, const std::string& key, Value value) {
  if (!object.is_object()) object = Value::object();
  if (object.contains(key)) {
    object[key] = std::move(value);
    return;
  }
  // ordered_json keeps insertion order; rebuild when the key does not go last.
  if (object.empty() || std::prev(object.end()).key() < key) {
    object[key] = std::move(value);
    return;
  }
  Value out = Value::object();
  bool placed = false;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!placed && key < it.key()) {
      out[key] = std::move(value);
      placed = true;
    }
    out[it.key()] = std::move(it.value());
  }
  object = std::move(out);
}

Result<Value> parse(std::string_view text) {
  // The library ends its input at a NUL byte and would take "1\0junk" as 1. No JSON text holds a
  // raw NUL, inside a string or out.
  if (text.find('\0') != std::string_view::npos) return makeError("invalid JSON");
  Value v = Value::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return makeError("invalid JSON");
  return v;
}

}  // namespace vantrel::json
