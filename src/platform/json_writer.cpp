/*
 * Turns a sequence of begin, key, value and end calls into either JSON text or a Value tree. The
 * text side tracks one comma flag: a finished value sets it, an opening bracket or a key clears
 * it, and the next key or value writes the comma first. The tree side keeps a stack of pointers to
 * the open containers and adds each value to the innermost one.
 */
#include "platform/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/ascii_run.h"

namespace vantrel::json {

void Writer::beginObject(std::size_t) {
  separate();
  out_.push_back('{');
  comma_ = false;
}

void Writer::endObject() {
  out_.push_back('}');
  comma_ = true;
  // The comma state lives in comma_, not in the text, so a cut here leaves the next separator
  // right.
  mayCut();
}

void Writer::beginArray(std::size_t) {
  separate();
  out_.push_back('[');
  comma_ = false;
}

void Writer::endArray() {
  out_.push_back(']');
  comma_ = true;
  mayCut();
}

void Writer::key(std::string_view name) {
  separate();
  quoted(name);
  out_.push_back(':');
  comma_ = false;
}

void Writer::string(std::string_view text) {
  separate();
  quoted(text);
  comma_ = true;
}

void Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  comma_ = true;
}

void Writer::integer(std::int64_t value) {
  separate();
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  std::array<char, 24> buf;
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
  out_.append(buf.data(), end);
  comma_ = true;
}

void Writer::number(double value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
  } else {
    // The JSON module's own shortest round-trip form, so the bytes match json::encode.
    std::array<char, 64> buf;
    char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
    out_.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
  }
  comma_ = true;
}

void Writer::null() {
  separate();
  out_ += "null";
  comma_ = true;
}

void Writer::value(const Value& v) {
  separate();
  out_ += escape_ == Escape::Html ? encodeEscaped(v) : encode(v);
  comma_ = true;
  mayCut();
}

void Writer::quoted(std::string_view text) {
  const bool html = escape_ == Escape::Html;
  const std::size_t plain = platform::printableAsciiRun<true>(text.data(), text.size());
  // For Html, a<b is a full run of 3 yet still goes to the encoder; empty text is clean and gives
  // two quotes.
  const bool clean = plain == text.size() && (!html || text.find_first_of("<>&") == std::string_view::npos);
  if (clean) {
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
    return;
  }
  // Escapes and invalid UTF-8 exactly as the JSON module writes them.
  const Value v = std::string(text);
  out_ += html ? encodeEscaped(v) : encode(v);
}

void ValueWriter::beginObject(std::size_t hint) {
  Value& v = place(Value::object());
  v.get_ref<Value::object_t&>().reserve(hint);
  // The pointer holds while this object is open: its parent gains no element, which could move its
  // storage, until endObject pops it.
  open_.push_back(&v);
}

void ValueWriter::beginArray(std::size_t hint) {
  Value& v = place(Value::array());
  v.get_ref<Value::array_t&>().reserve(hint);
  open_.push_back(&v);
}

Value& ValueWriter::place(Value v) {
  if (open_.empty()) {
    // With nothing open, a second value replaces the first.
    root_ = std::move(v);
    return root_;
  }
  // key_ is a view, so the name's characters must stay alive until its value is placed here.
  Value& parent = *open_.back();
  if (parent.is_array()) return parent.get_ref<Value::array_t&>().emplace_back(std::move(v));
  // Keys of a record are unique by construction: appended, not searched for.
  return parent.get_ref<Value::object_t&>().emplace_back(std::string(key_), std::move(v)).second;
}

}  // namespace vantrel::json
