#pragma once
// Writes a json::Value through the calls a record table makes (json::Writer, ValueWriter,
// output::HumanWriter), so a writer can be compared with the renderer of the value.
#include "platform/json.h"

namespace vantrel::testing {

// With `sortKeys`, each object's members in the byte order of their keys, as a record table
// written with json::Order::Sorted gives them.
template <class W>
void replayValue(W& w, const json::Value& v, bool sortKeys = false) {
  using json::Value;
  switch (v.type()) {
    case Value::value_t::object: {
      const Value members = sortKeys ? json::normalized(v) : v;
      w.beginObject(members.size());
      for (auto it = members.begin(); it != members.end(); ++it) {
        w.key(it.key());
        replayValue(w, it.value(), sortKeys);
      }
      w.endObject();
      return;
    }
    case Value::value_t::array:
      w.beginArray(v.size());
      for (const Value& e : v) replayValue(w, e, sortKeys);
      w.endArray();
      return;
    case Value::value_t::string:
      w.string(v.get_ref<const std::string&>());
      return;
    case Value::value_t::boolean:
      w.boolean(v.get<bool>());
      return;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      w.integer(v.get<std::int64_t>());
      return;
    case Value::value_t::number_float:
      w.number(v.get<double>());
      return;
    default:
      w.null();
      return;
  }
}

}  // namespace vantrel::testing
