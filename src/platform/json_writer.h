#pragma once
// Writing JSON without a tree. `Writer` appends compact JSON text, byte for byte what
// json::encode (or, escaping "<", ">" and "&", json::encodeEscaped) writes for the same values;
// `ValueWriter` builds the json::Value of the same calls. Record tables (json_fields.h) write
// through either, so a record can go straight to text or into the tree the output still takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::json {

// Appends to a string. The caller keeps the calls well formed (a key before each member value,
// containers closed); `hint`s are the expected member or element counts, ignored here.
class Writer {
 public:
  enum class Escape : std::uint8_t {
    Json,  // the escapes JSON needs
    Html,  // also "<", ">" and "&" as \u003c, \u003e and \u0026 (files, request bodies)
  };

  explicit Writer(std::string& out, Escape escape = Escape::Json) : out_(out), escape_(escape) {}
  // Appends to the buffer's text, which may be cut after each object and array.
  explicit Writer(io::PieceBuffer& out, Escape escape = Escape::Json)
      : out_(out.text()), escape_(escape), pieces_(&out) {}

  void beginObject(std::size_t hint = 0);
  void endObject();
  void beginArray(std::size_t hint = 0);
  void endArray();
  void key(std::string_view name);
  // A key that needs no escape in either form (a field table's key), copied as it stands.
  void plainKey(std::string_view name) {
    separate();
    out_.push_back('"');
    out_.append(name);
    out_.append("\":", 2);
    comma_ = false;
  }
  void string(std::string_view text);
  void boolean(bool value);
  void integer(std::int64_t value);
  void number(double value);  // NaN and infinities as null
  void null();
  // A whole value, as json::encode writes it.
  void value(const Value& v);

 private:
  void separate() {
    if (comma_) out_.push_back(',');
  }
  void quoted(std::string_view text);
  void mayCut() {
    if (pieces_ != nullptr) pieces_->cut();
  }

  std::string& out_;
  Escape escape_;
  io::PieceBuffer* pieces_ = nullptr;
  bool comma_ = false;  // a value was written at this level, so the next one needs a comma
};

// Builds one json::Value; members are appended in call order, as the text writer writes them.
class ValueWriter {
 public:
  void beginObject(std::size_t hint = 0);
  void endObject() { open_.pop_back(); }
  void beginArray(std::size_t hint = 0);
  void endArray() { open_.pop_back(); }
  void key(std::string_view name) { key_ = name; }
  void string(std::string_view text) { place(Value(std::string(text))); }
  void boolean(bool value) { place(Value(value)); }
  void integer(std::int64_t value) { place(Value(value)); }
  void number(double value) { place(Value(value)); }
  void null() { place(Value(nullptr)); }
  void value(const Value& v) { place(v); }

  // The value built so far (the whole value once every container is closed).
  Value& value() { return root_; }

 private:
  Value& place(Value v);

  Value root_;
  std::vector<Value*> open_;
  std::string_view key_;
};

}  // namespace vantrel::json
