#pragma once
// Fast JSON text for large command data. Encodes exactly as json::encode does, but straight from
// the value: with object keys sorted at every level (the normalized form) without building a
// sorted copy first, and with the common all-ASCII texts copied without a detour.
#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

// The byte order of an object's keys, remembered for a few shapes per nesting depth so that a
// list of records (and the records nested in them) is sorted once per shape, not per record.
class KeyOrder {
 public:
  struct Order {
    std::vector<std::string> keys;   // the object's keys as they appear in it
    std::vector<std::size_t> index;  // positions of those keys in byte order
    std::vector<std::string> extra;  // filled by the caller when `fresh` (labels, say)
    bool fresh = true;               // computed for this object rather than reused
  };

  // The order of `object`; valid until the next call for the same depth.
  Order& of(const json::Value& object, std::size_t depth);

 private:
  struct Level {
    std::array<Order, 4> shapes;
    std::size_t next = 0;  // the shape replaced on a miss
  };
  std::deque<Level> levels_;  // a deque keeps the orders of outer levels in place as it grows
};

// The member at `position` of an object, in its own order.
const json::Value::object_t::value_type& memberAt(const json::Value& object, std::size_t position);

// Appends compact JSON texts; byte-identical to json::encode(v), or with `sortKeys` to
// json::encode(json::normalized(v)). One encoder for many values shares its key orders.
class JsonEncoder {
 public:
  explicit JsonEncoder(bool sortKeys) : sortKeys_(sortKeys) {}
  void append(std::string& out, const json::Value& v) { value(out, v, 0); }
  // The same text into the buffer, which may be cut after each element and member.
  void append(io::PieceBuffer& out, const json::Value& v) {
    pieces_ = &out;
    value(out.text(), v, 0);
    pieces_ = nullptr;
  }

 private:
  void value(std::string& out, const json::Value& v, std::size_t depth);
  void object(std::string& out, const json::Value& v, std::size_t depth);

  void mayCut() {
    if (pieces_ != nullptr) pieces_->cut();
  }

  bool sortKeys_;
  KeyOrder keys_;
  io::PieceBuffer* pieces_ = nullptr;
};

inline void appendJson(std::string& out, const json::Value& v, bool sortKeys) { JsonEncoder(sortKeys).append(out, v); }
inline void appendJson(io::PieceBuffer& out, const json::Value& v, bool sortKeys) {
  JsonEncoder(sortKeys).append(out, v);
}

}  // namespace vantrel::output
