#pragma once
// Reading the service's answers to the login and identity calls the way the JSON reader does:
// keys matched without regard to case, unknown keys ignored, a missing key or a null read as
// the empty value. Only a value of the wrong JSON type makes an answer unreadable.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "api/decode.h"

namespace vantrel::auth::wire {

// Binds the members of an object to `names`. A null (or absent) value binds nothing and reads
// as an empty record; any other value that is no object fails.
template <std::size_t N>
bool bindObject(api::JsonRef v, const std::array<std::string_view, N>& names, std::array<api::JsonRef, N>& out) {
  out = {};
  if (!v.present() || v.isNull()) return true;
  if (!v.isObject()) return false;
  api::bindMembers(v, names, out);
  return true;
}

// A string member; missing or null gives "".
inline bool readText(api::JsonRef v, std::string& out) {
  api::Member<std::string> m;
  if (!api::readString(v, m)) return false;
  out = m.has() ? *m : std::string();
  return true;
}

// A boolean member; missing or null gives false.
inline bool readFlag(api::JsonRef v, bool& out) {
  api::Member<bool> m;
  if (!api::readBool(v, m)) return false;
  out = m.has() && *m;
  return true;
}

}  // namespace vantrel::auth::wire
