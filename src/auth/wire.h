#pragma once
// Reading the service's answers to the login and identity calls the way the JSON reader does:
// keys matched without regard to case, unknown keys ignored, a missing key or a null read as
// the empty value. Only a value of the wrong JSON type makes an answer unreadable.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json_reader.h"

namespace vantrel::auth::wire {

// Binds the members of an object to `names`. A null (or absent) value binds nothing and reads
// as an empty record; any other value that is no object fails.
template <std::size_t N>
bool bindObject(json::JsonRef v, const std::array<std::string_view, N>& names, std::array<json::JsonRef, N>& out) {
  out = {};
  if (!v.present() || v.isNull()) return true;
  if (!v.isObject()) return false;
  json::bindMembers(v, names, out);
  return true;
}

// A string member; missing or null gives "".
inline bool readText(json::JsonRef v, std::string& out) {
  json::Member<std::string> m;
  if (!json::readString(v, m)) return false;
  out = m.has() ? *m : std::string();
  return true;
}

// A boolean member; missing or null gives false.
inline bool readFlag(json::JsonRef v, bool& out) {
  json::Member<bool> m;
  if (!json::readBool(v, m)) return false;
  out = m.has() && *m;
  return true;
}

}  // namespace vantrel::auth::wire
