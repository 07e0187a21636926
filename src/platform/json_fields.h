#pragma once
// Records as field tables. A record is declared once, as a table of its fields: the key, the
// member, whether the key must be sent spelled exactly, how a missing or null member reads
// (json::Read), an optional check of the value, and when the member is written. Decoding, the
// exact-key check and the JSON output all walk that table:
//
//   inline constexpr auto kMetricsStatusFields = json::fields<MetricsStatus>(
//       json::field("status", &MetricsStatus::Status, Key::AnyCase, Read::Required),
//       json::field("reportedAt", &MetricsStatus::ReportedAt, Key::AnyCase, Read::Required)
//           .check(platform::isRFC3339));
//
//   json::decodeRecord(object, kMetricsStatusFields, status);   // bind, check keys, read: one pass
//   json::writeRecord(writer, status, kMetricsStatusFields);    // members in field order
//
// Rules that span several fields stay plain functions run after the decode.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "platform/wire_values.h"

namespace vantrel::json {

// Whether a field's key must be sent spelled exactly (a null value counts as sent).
enum class Key : std::uint8_t { Exact, AnyCase };

// When a member is written.
enum class Out : std::uint8_t {
  Always,      // an absent optional value as null
  OmitAbsent,  // left out when an optional value is absent
  OmitEmpty,   // left out when absent, or an empty text, list or map
  Never,       // read only
};

namespace detail {

template <class T>
struct Optional : std::false_type {
  using type = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using type = T;
};
template <class T>
struct List : std::false_type {};
template <class T, class A>
struct List<std::vector<T, A>> : std::true_type {
  using type = T;
};

// The value behind an optional member.
template <class T>
using Inner = typename Optional<T>::type;

// What a check sees of a value: texts as views, numbers by value, the rest by reference.
template <class V>
using CheckArg = std::conditional_t<std::is_same_v<V, std::string>, std::string_view,
                                    std::conditional_t<std::is_arithmetic_v<V>, V, const V&>>;

struct NoTable {};

// Not constexpr: a table whose keys repeat fails to compile where it is declared.
inline void keysMustDiffer() {}

// Not constexpr: a field key that either JSON form would escape fails to compile.
inline void keysMustBePlain() {}

// Field keys are written as they stand: printable ASCII without '"', '\\', '<', '>' and '&'.
constexpr bool isPlainKey(std::string_view key) {
  for (char c : key) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

}  // namespace detail

template <class R, class T, class Nested = detail::NoTable>
struct Field {
  using Record = R;
  using Member = T;
  using Value = detail::Inner<T>;

  std::string_view key;
  T R::*member;
  Key keyRule = Key::AnyCase;
  Read read = Read::OrZero;
  Out out = Out::Always;
  const Nested* nested = nullptr;                    // the table of a record (or list of records)
  bool (*valid)(detail::CheckArg<Value>) = nullptr;  // a value that fails is refused
  bool (*readWith)(JsonRef, Value&) = nullptr;       // in place of the typed read of the value
  bool (*when)(const R&) = nullptr;                  // written only when this holds

  // The same field with a check of its value (run when a value was read).
  constexpr Field check(bool (*f)(detail::CheckArg<Value>)) const {
    Field copy = *this;
    copy.valid = f;
    return copy;
  }
  // The same field read by `f` once it is known to hold a value.
  constexpr Field readAs(bool (*f)(JsonRef, Value&)) const {
    Field copy = *this;
    copy.readWith = f;
    return copy;
  }
  // The same field written only for records where `f` holds.
  constexpr Field writtenWhen(bool (*f)(const R&)) const {
    Field copy = *this;
    copy.when = f;
    return copy;
  }
};

// One record's fields, in the order of its JSON form.
template <class R, class... F>
struct Table {
  static constexpr std::size_t size = sizeof...(F);
  static_assert(size <= 64, "a record has at most 64 fields");
  static_assert((std::is_same_v<typename F::Record, R> && ...), "every field belongs to the record");

  std::tuple<F...> fields;
  std::array<std::string_view, size> keys;
  std::array<std::uint8_t, size> sorted{};  // field positions in the byte order of their keys

  constexpr explicit Table(F... f) : fields(f...), keys{f.key...} {
    for (std::size_t i = 0; i < size; ++i) {
      if (!detail::isPlainKey(keys[i])) detail::keysMustBePlain();
      std::size_t at = i;
      for (; at > 0 && keys[i] < keys[sorted[at - 1]]; --at) sorted[at] = sorted[at - 1];
      if (at > 0 && keys[i] == keys[sorted[at - 1]]) detail::keysMustDiffer();
      sorted[at] = static_cast<std::uint8_t>(i);
    }
  }

  // The position of the field of `member`; size when the table has none.
  template <class T>
  constexpr std::size_t indexOf(T R::*member) const {
    std::size_t found = size;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) { ((found = found == size && sameMember(f.member, member) ? i : found, ++i), ...); },
        fields);
    return found;
  }

  // The bits of the fields of `members`, for writeSortedMerge.
  template <class... T>
  constexpr std::uint64_t select(T R::*... members) const {
    return ((std::uint64_t{1} << indexOf(members)) | ...);
  }

 private:
  template <class A, class B>
  static constexpr bool sameMember(A R::*a, B R::*b) {
    if constexpr (std::is_same_v<A, B>) {
      return a == b;
    } else {
      return false;
    }
  }
};

template <class R, class... F>
constexpr Table<R, F...> fields(F... f) {
  return Table<R, F...>(f...);
}

// A field of a plain type: text, boolean, integer, number, time, list of texts (a std::vector,
// or a platform::TextList for many short ones), map of texts, or an optional of one of these.
template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Key keyRule, Read read, Out out = Out::Always) {
  return Field<R, T>{key, member, keyRule, read, out};
}
// A field that is only ever written (request records).
template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Out out = Out::Always) {
  return Field<R, T>{key, member, Key::AnyCase, Read::OrZero, out};
}

// A field holding a record, an optional record or a list of records, read and written by the
// nested record's own table.
template <class R, class T, class N>
constexpr Field<R, T, N> record(std::string_view key, T R::*member, const N& table, Key keyRule, Read read,
                                Out out = Out::Always) {
  return Field<R, T, N>{key, member, keyRule, read, out, &table};
}
template <class R, class T, class N>
constexpr Field<R, T, N> record(std::string_view key, T R::*member, const N& table, Out out = Out::Always) {
  return Field<R, T, N>{key, member, Key::AnyCase, Read::OrZero, out, &table};
}

// What a decode saw of each field, bit i for field i of the table.
struct Seen {
  std::uint64_t sent = 0;   // a member named the field (in any letter case)
  std::uint64_t exact = 0;  // a member spelled exactly like the field's key was sent
  std::uint64_t null = 0;   // the member that counted was null

  template <class Tab, class T, class R>
  bool sentExactly(const Tab& table, T R::*member) const {
    return (exact >> table.indexOf(member)) & 1;
  }
};

template <class R, class... F>
bool decodeRecord(JsonRef object, const Table<R, F...>& table, R& out, const Policy& policy = kAnswerPolicy,
                  Seen* seen = nullptr);

// An array of records, all valid, in the order sent; null or anything but an array fails. On
// failure `out` holds no useful value.
template <class R, class... F>
bool decodeList(JsonRef list, const Table<R, F...>& table, std::vector<R>& out, const Policy& policy = kAnswerPolicy);

// The two decodes in the form service operations take: the record, or nothing for any deviation.
template <class R, class... F>
std::optional<R> decoded(JsonRef object, const Table<R, F...>& table, const Policy& policy = kAnswerPolicy) {
  R out;
  if (!decodeRecord(object, table, out, policy)) return std::nullopt;
  return out;
}
template <class R, class... F>
std::optional<std::vector<R>> decodedList(JsonRef list, const Table<R, F...>& table,
                                          const Policy& policy = kAnswerPolicy) {
  std::vector<R> out;
  if (!decodeList(list, table, out, policy)) return std::nullopt;
  return out;
}

// The order a record's members are written in.
enum class Order : std::uint8_t {
  Fields,  // the table's
  Sorted,  // the byte order of the keys, in nested records too (the normalized form)
};

// Writes the record as an object through a Writer, a ValueWriter, or any writer with their
// calls. A writer that has `text(const V&)` for a nested record's type V writes that text as a
// string in the record's place (the human form shows some records as one line).
template <class W, class R, class... F>
void writeRecord(W& w, const R& record, const Table<R, F...>& table, Order order = Order::Fields);

// Writes the fields of `a` and the fields of `b` that `onlyB` selects (Table::select) as one
// object, keys in byte order at every level. No key may be in both.
template <class W, class A, class... FA, class B, class... FB>
void writeSortedMerge(W& w, const A& a, const Table<A, FA...>& tableA, const B& b, const Table<B, FB...>& tableB,
                      std::uint64_t onlyB);

// The record's json::Value.
template <class R, class... F>
Value toValue(const R& record, const Table<R, F...>& table) {
  ValueWriter w;
  writeRecord(w, record, table);
  return std::move(w.value());
}

// A list of records as a json::Value array, in order (an empty list as []).
template <class R, class... F>
Value toValue(const std::vector<R>& records, const Table<R, F...>& table) {
  Value list = Value::array();
  for (const R& record : records) list.push_back(toValue(record, table));
  return list;
}

// The positions of a table's fields in the byte order of their keys: the order in which the
// normalized form of the record's value (JSON Lines, the human form) shows its members.
template <class R, class... F>
constexpr std::array<std::size_t, sizeof...(F)> keyOrder(const Table<R, F...>& table) {
  std::array<std::size_t, sizeof...(F)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = table.sorted[i];
  return order;
}

// The record as compact JSON text, the bytes json::encode(toValue(record, table)) gives.
template <class R, class... F>
std::string encodeRecord(const R& record, const Table<R, F...>& table, Writer::Escape escape = Writer::Escape::Json) {
  std::string out;
  Writer w(out, escape);
  writeRecord(w, record, table);
  return out;
}

// --- templates ----------------------------------------------------------------------------

namespace detail {

template <class F>
bool exactRequired(const F& f, const Policy& policy) {
  switch (policy.exactKeys) {
    case Policy::Exact::All:
      return true;
    case Policy::Exact::None:
      return false;
    case Policy::Exact::AsDeclared:
      break;
  }
  return f.keyRule == Key::Exact;
}

template <class V, class F>
bool readInner(JsonRef v, V& out, const F& f, const Policy& policy) {
  if constexpr (std::is_same_v<V, std::map<std::string, std::string>>) {
    return readValue(v, out, policy.repeatedKeys);
  } else if constexpr (!std::is_same_v<decltype(f.nested), const NoTable*>) {
    if constexpr (List<V>::value) {
      return decodeList(v, *f.nested, out, policy);
    } else {
      return decodeRecord(v, *f.nested, out, policy);
    }
  } else if constexpr (requires { readValue(v, out); }) {
    return readValue(v, out);
  } else {
    return false;  // a type of its own: such a field is read with readAs
  }
}

// Reads one member into its field; a missing member is judged after all members were seen.
template <class R, class F>
bool readField(const F& f, JsonRef v, R& record, const Policy& policy) {
  if (auto done = missingOrNull(v, f.read)) return *done;
  auto& member = record.*f.member;
  auto& value = [&]() -> typename F::Value& {
    if constexpr (Optional<typename F::Member>::value) {
      return member.emplace();
    } else {
      return member;
    }
  }();
  const bool ok = f.readWith != nullptr ? f.readWith(v, value) : readInner(v, value, f, policy);
  return ok && (f.valid == nullptr || f.valid(value));
}

// A later member for a field replaces the earlier one: the field starts again from the value a
// fresh record has.
template <class R, class F>
void resetField(const F& f, R& record) {
  static const R fresh{};
  record.*f.member = fresh.*f.member;
}

template <std::size_t I, class R, class... F>
bool readAt(const Table<R, F...>& table, JsonRef v, R& record, const Policy& policy, bool repeated) {
  const auto& f = std::get<I>(table.fields);
  if (repeated) resetField(f, record);
  return readField(f, v, record, policy);
}

// After the members: the exact-key rule and what a missing member means.
template <class F>
bool settledField(const F& f, bool sent, bool spelled, const Policy& policy) {
  if (exactRequired(f, policy) && !spelled) return false;
  return sent || f.read == Read::Optional || f.read == Read::OrZero;
}

template <class V>
bool isEmpty(const V& v) {
  if constexpr (std::is_same_v<V, std::string> || List<V>::value || std::is_same_v<V, platform::TextList> ||
                std::is_same_v<V, std::map<std::string, std::string>>) {
    return v.empty();
  } else {
    return false;
  }
}

template <class W, class V, class F>
void writeValue(W& w, const V& v, const F& f, Order order) {
  if constexpr (std::is_same_v<V, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<V, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<V, std::int64_t>) {
    w.integer(v);
  } else if constexpr (std::is_same_v<V, double>) {
    w.number(v);
  } else if constexpr (std::is_same_v<V, platform::UtcTime>) {
    w.string(platform::formatRFC3339(v));
  } else if constexpr (std::is_same_v<V, platform::TextList>) {
    w.beginArray(v.size());
    for (std::string_view text : v) w.string(text);
    w.endArray();
  } else if constexpr (std::is_same_v<V, std::map<std::string, std::string>>) {
    w.beginObject(v.size());
    for (const auto& [key, text] : v) {
      w.key(key);
      w.string(text);
    }
    w.endObject();
  } else if constexpr (List<V>::value) {
    w.beginArray(v.size());
    for (const auto& item : v) {
      if constexpr (std::is_same_v<typename List<V>::type, std::string>) {
        w.string(item);
      } else {
        writeValue(w, item, f, order);
      }
    }
    w.endArray();
  } else if constexpr (requires { w.text(v); }) {
    w.string(w.text(v));
  } else {
    writeRecord(w, v, *f.nested, order);
  }
}

// A field key needs no escape (checked where its table is declared): a text writer copies it.
template <class W>
void writeKey(W& w, std::string_view key) {
  if constexpr (requires { w.plainKey(key); }) {
    w.plainKey(key);
  } else {
    w.key(key);
  }
}

template <class W, class R, class F>
void writeField(W& w, const R& record, const F& f, Order order) {
  if (f.out == Out::Never || (f.when != nullptr && !f.when(record))) return;
  const auto& member = record.*f.member;
  if constexpr (Optional<typename F::Member>::value) {
    if (!member) {
      if (f.out == Out::Always) {
        writeKey(w, f.key);
        w.null();
      }
      return;
    }
    if (f.out == Out::OmitEmpty && isEmpty(*member)) return;
    writeKey(w, f.key);
    writeValue(w, *member, f, order);
  } else {
    if (f.out == Out::OmitEmpty && isEmpty(member)) return;
    writeKey(w, f.key);
    writeValue(w, member, f, order);
  }
}

template <std::size_t I, class W, class R, class... F>
void writeAt(W& w, const R& record, const Table<R, F...>& table, Order order) {
  writeField(w, record, std::get<I>(table.fields), order);
}

// Writes field `i` of the table.
template <class W, class R, class... F>
void writeFieldAt(W& w, const R& record, const Table<R, F...>& table, std::size_t i, Order order) {
  using Writer = void (*)(W&, const R&, const Table<R, F...>&, Order);
  static constexpr auto kWriters = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Writer, sizeof...(F)>{&writeAt<I, W, R, F...>...};
  }
  (std::index_sequence_for<F...>{});
  kWriters[i](w, record, table, order);
}

}  // namespace detail

template <class R, class... F>
bool decodeRecord(JsonRef object, const Table<R, F...>& table, R& out, const Policy& policy, Seen* seen) {
  if (!object.isObject()) return false;
  using Reader = bool (*)(const Table<R, F...>&, JsonRef, R&, const Policy&, bool);
  static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(F)>{&detail::readAt<I, R, F...>...};
  }
  (std::index_sequence_for<F...>{});

  // One pass over the members: each is bound to its field and read at once; a later member for
  // the same field replaces the earlier one, as if only the last had been sent.
  std::uint64_t sent = 0, exact = 0, null = 0, failed = 0;
  bool ok = true;
  std::size_t expected = 0;  // members mostly come in field order: the key after the last is tried first
  object.forEachMember([&](const JsonMember& m) {
    if (!ok) return;
    bool spelled = expected < table.keys.size() && table.keys[expected] == m.key;
    const std::size_t i = spelled ? expected : matchField(table.keys, m.key, spelled);
    expected = i + 1;
    if (i == table.keys.size()) {
      ok = policy.unknownKeys;
      return;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool repeated = (sent & bit) != 0;
    if (repeated && !policy.repeatedKeys) {
      ok = false;
      return;
    }
    sent |= bit;
    if (spelled) exact |= bit;
    null = m.value.isNull() ? null | bit : null & ~bit;
    failed = kReaders[i](table, m.value, out, policy, repeated) ? failed & ~bit : failed | bit;
  });
  if (!ok || failed != 0) return false;
  if (seen != nullptr) *seen = Seen{sent, exact, null};
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (detail::settledField(std::get<I>(table.fields), ((sent >> I) & 1) != 0, ((exact >> I) & 1) != 0, policy) &&
            ...);
  }
  (std::index_sequence_for<F...>{});
}

template <class R, class... F>
bool decodeList(JsonRef list, const Table<R, F...>& table, std::vector<R>& out, const Policy& policy) {
  out.clear();
  if (!list.isArray()) return false;
  out.reserve(list.size());
  bool ok = true;
  // Each record is decoded where it will stay: a list of thousands is never moved.
  list.forEachElement([&](JsonRef e) { ok = ok && decodeRecord(e, table, out.emplace_back(), policy); });
  return ok;
}

template <class W, class R, class... F>
void writeRecord(W& w, const R& record, const Table<R, F...>& table, Order order) {
  w.beginObject(Table<R, F...>::size);
  if (order == Order::Fields) {
    std::apply([&](const auto&... f) { (detail::writeField(w, record, f, order), ...); }, table.fields);
  } else {
    for (std::uint8_t i : table.sorted) detail::writeFieldAt(w, record, table, i, order);
  }
  w.endObject();
}

template <class W, class A, class... FA, class B, class... FB>
void writeSortedMerge(W& w, const A& a, const Table<A, FA...>& tableA, const B& b, const Table<B, FB...>& tableB,
                      std::uint64_t onlyB) {
  w.beginObject(tableA.size + tableB.size);
  std::size_t i = 0, j = 0;
  auto skipB = [&] {
    while (j < tableB.size && ((onlyB >> tableB.sorted[j]) & 1) == 0) ++j;
  };
  skipB();
  while (i < tableA.size || j < tableB.size) {
    if (j == tableB.size || (i < tableA.size && tableA.keys[tableA.sorted[i]] < tableB.keys[tableB.sorted[j]])) {
      detail::writeFieldAt(w, a, tableA, tableA.sorted[i++], Order::Sorted);
    } else {
      detail::writeFieldAt(w, b, tableB, tableB.sorted[j++], Order::Sorted);
      skipB();
    }
  }
  w.endObject();
}

}  // namespace vantrel::json
