/*
 * Turns a JSON value into compact text by walking it once and appending to a single string. Arrays
 * and objects recurse with the depth raised by one, while scalars are written in place. When keys
 * are to be sorted, each object first asks the key-order cache for the positions of its members
 * and then visits them in that order, so the value itself is not rearranged. The depth also picks
 * the cache level, which keeps an outer object's order intact while its members are written.
 */
#include "output/json_text.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "platform/ascii_run.h"

namespace vantrel::output {

namespace {

void appendString(std::string& out, const std::string& s) {
  // Printable ASCII without '"' and '\' is copied unchanged between the quotes.
  if (platform::printableAsciiRun<true>(s.data(), s.size()) == s.size()) {
    out.push_back('"');
    out += s;
    out.push_back('"');
  } else {
    out += json::encode(json::Value(s));  // escapes and invalid UTF-8 as the JSON module does
  }
}

template <class T>
void appendInteger(std::string& out, T n) {
  // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
  // cannot run out of room and its error code needs no check.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

void appendKey(std::string& out, const std::string& key, bool first) {
  if (!first) out.push_back(',');
  appendString(out, key);
  out.push_back(':');
}

}  // namespace

KeyOrder::Order& KeyOrder::of(const json::Value& object, std::size_t depth) {
  if (levels_.size() <= depth) levels_.resize(depth + 1);
  Level& level = levels_[depth];
  const auto& members = object.get_ref<const json::Value::object_t&>();

  // Keys are compared in the object's own order, not as a set: the index holds positions, which
  // would pick the wrong members in an object with the same keys arranged differently.
  auto sameShape = [&members](const Order& order) {
    if (order.keys.size() != members.size()) return false;
    auto it = members.begin();
    for (const std::string& key : order.keys) {
      if (key != (it++)->first) return false;
    }
    return true;
  };
  for (Order& order : level.shapes) {
    // An empty index marks a slot not filled yet. An object without members leaves its slot
    // looking the same, so it is never matched and comes back as fresh.
    if (!order.index.empty() && sameShape(order)) {
      order.fresh = false;
      return order;
    }
  }

  // Slots are replaced in turn: with four in use, a fifth shape overwrites the first, whatever its
  // recent use.
  Order& order = level.shapes[level.next];
  level.next = (level.next + 1) % level.shapes.size();
  order.keys.clear();
  for (const auto& m : members) order.keys.push_back(m.first);
  order.index.resize(members.size());
  // Positions are sorted instead of keys: keys b, c, a give the index 2, 0, 1.
  std::iota(order.index.begin(), order.index.end(), std::size_t{0});
  std::sort(order.index.begin(), order.index.end(),
            [&](std::size_t a, std::size_t b) { return order.keys[a] < order.keys[b]; });
  // These texts belonged to the replaced shape; `fresh` tells the caller to fill them again.
  order.extra.clear();
  order.fresh = true;
  return order;
}

const json::Value::object_t::value_type& memberAt(const json::Value& object, std::size_t position) {
  return *(object.get_ref<const json::Value::object_t&>().begin() + static_cast<std::ptrdiff_t>(position));
}

void JsonEncoder::value(std::string& out, const json::Value& v, std::size_t depth) {
  switch (v.type()) {
    case json::Value::value_t::object:
      object(out, v, depth);
      return;
    case json::Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const json::Value& e : v) {
        if (!first) out.push_back(',');
        first = false;
        value(out, e, depth + 1);
        // The text so far may leave the buffer here, so whether a comma is due is kept in `first`
        // rather than read from the end of `out`.
        mayCut();
      }
      out.push_back(']');
      return;
    }
    case json::Value::value_t::string:
      appendString(out, v.get_ref<const std::string&>());
      return;
    case json::Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case json::Value::value_t::null:
      out += "null";
      return;
    case json::Value::value_t::number_integer:
      appendInteger(out, v.get<std::int64_t>());
      return;
    // Kept apart from the signed case because values above 9223372036854775807 do not fit an
    // int64_t.
    case json::Value::value_t::number_unsigned:
      appendInteger(out, v.get<std::uint64_t>());
      return;
    default:
      out += json::encode(v);
      return;  // floating point and anything unusual
  }
}

void JsonEncoder::object(std::string& out, const json::Value& v, std::size_t depth) {
  out.push_back('{');
  if (sortKeys_) {
    const KeyOrder::Order& order = keys_.of(v, depth);
    for (std::size_t i = 0; i < order.index.size(); ++i) {
      const auto& m = memberAt(v, order.index[i]);
      appendKey(out, m.first, i == 0);
      value(out, m.second, depth + 1);
      mayCut();
    }
  } else {
    bool first = true;
    for (const auto& m : v.get_ref<const json::Value::object_t&>()) {
      appendKey(out, m.first, first);
      first = false;
      value(out, m.second, depth + 1);
      mayCut();
    }
  }
  out.push_back('}');
}

}  // namespace vantrel::output
