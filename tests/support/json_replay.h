#pragma once
// Writes a json::Value through the calls of json::Writer, the way a record table does, so a test
// can hold any writer of those calls against what the value gives.
#include <cstdint>
#include <string>

#include "platform/json.h"

namespace vantrel::testing {

// Writes `v` through the writer's calls, the way a record table does.
template <class W>
void replay(W& w, const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::object:
      w.beginObject(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        replay(w, it.value());
      }
      w.endObject();
      return;
    case json::Value::value_t::array:
      w.beginArray(v.size());
      for (const json::Value& e : v) replay(w, e);
      w.endArray();
      return;
    case json::Value::value_t::string:
      w.string(v.get_ref<const std::string&>());
      return;
    case json::Value::value_t::boolean:
      w.boolean(v.get<bool>());
      return;
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
      w.integer(v.get<std::int64_t>());
      return;
    case json::Value::value_t::number_float:
      w.number(v.get<double>());
      return;
    default:
      w.null();
      return;
  }
}

}  // namespace vantrel::testing
