/*
 * Parses JSON more strictly than the underlying parser and reads typed members from the result.
 * parseStrict refuses repeated keys, recordFields matches an object's keys to an expected list,
 * and the read functions convert the pointers it returns. An absent member (null pointer) and a
 * JSON null both read as zero or empty, while a wrong type is an error.
 */
#include "platform/strict_json.h"

#include <limits>
#include <optional>
#include <set>

namespace vantrel::json {

namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Result<Value> parseStrict(std::string_view text) {
  // One entry per open container: the keys seen so far, or nothing for an array.
  std::vector<std::optional<std::set<std::string>>> open;
  bool repeated = false;
  auto watch = [&](int, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
        open.emplace_back(std::set<std::string>{});
        break;
      case Value::parse_event_t::array_start:
        open.emplace_back(std::nullopt);
        break;
      case Value::parse_event_t::object_end:
      case Value::parse_event_t::array_end:
        open.pop_back();
        break;
      case Value::parse_event_t::key:
        // Only the innermost object's set is consulted, so {"a":{"a":1}} passes while
        // {"a":1,"a":2} is marked. The check happens during parsing because the finished object
        // keeps one value per key.
        if (!open.empty() && open.back() && !open.back()->insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      case Value::parse_event_t::value:
        break;
    }
    return true;
  };
  // The final false turns off exceptions; a syntax error yields a discarded value instead.
  Value v = Value::parse(text.begin(), text.end(), watch, false);
  if (v.is_discarded()) return makeError("invalid JSON");
  if (repeated) return makeError("repeated object key");
  return v;
}

Result<std::vector<const Value*>> recordFields(const Value& object, std::initializer_list<std::string_view> fields) {
  // Slots follow the order of `fields`: with {"name","port"}, the input {"PORT":1} gives {nullptr,
  // pointer to 1}. The pointers lead into `object`, which must outlive them.
  std::vector<const Value*> out(fields.size(), nullptr);
  if (object.is_null()) return out;
  if (!object.is_object()) return makeError("expected an object");
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::size_t index = 0;
    bool known = false;
    for (std::string_view field : fields) {
      if (equalFoldASCII(it.key(), field)) {
        known = true;
        break;
      }
      ++index;
    }
    if (!known) return makeError("unknown field \"" + it.key() + "\"");
    // Catches spellings that differ only in case, such as "Port" and "port", which parseStrict
    // sees as distinct keys.
    if (out[index] != nullptr) return makeError("repeated field \"" + it.key() + "\"");
    out[index] = &it.value();
  }
  return out;
}

Result<std::int64_t> readInt(const Value* member) {
  if (member == nullptr || member->is_null()) return std::int64_t{0};
  if (member->is_number_integer() && !member->is_number_unsigned()) return member->get<std::int64_t>();
  // Unsigned values are held as 64 bits and need a range check: 9223372036854775807 fits, one more
  // is refused. Fractional forms such as 1.0 reach the error below.
  if (member->is_number_unsigned()) {
    auto u = member->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return makeError("expected an integer");
}

Result<std::string> readString(const Value* member) {
  if (member == nullptr || member->is_null()) return std::string();
  if (!member->is_string()) return makeError("expected a string");
  return member->get<std::string>();
}

Result<std::map<std::string, std::string>> readStringMap(const Value* member) {
  std::map<std::string, std::string> out;
  if (member == nullptr || member->is_null()) return out;
  if (!member->is_object()) return makeError("expected an object");
  for (auto it = member->begin(); it != member->end(); ++it) {
    // Map values follow readString's rules, so a null value is stored as an empty string.
    auto value = readString(&it.value());
    if (!value) return value.error();
    out[it.key()] = std::move(*value);
  }
  return out;
}

}  // namespace vantrel::json
