#pragma once
// Strict decoding of the program's own files: one document and nothing after it, no repeated
// key anywhere, and record members matched to field names without regard to ASCII case (the
// JSON reader's rule everywhere) with an unknown member refused. Typed readers follow the
// reader's common defaults: a missing member or a null reads as the empty value.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vantrel::json {

// Parses exactly one document; trailing data other than white space, and any object that holds
// the same key twice, are refused.
Result<Value> parseStrict(std::string_view text);

// The members of a record: one entry per field name (in the order given), null where the object
// has no such member. Fails when `object` is neither an object nor null, when a member names no
// field, or when two members name the same field in different letter case.
Result<std::vector<const Value*>> recordFields(const Value& object, std::initializer_list<std::string_view> fields);

// An integer member (no fraction or exponent, within 64 bits); missing or null reads as 0.
Result<std::int64_t> readInt(const Value* member);
// A string member; missing or null reads as "".
Result<std::string> readString(const Value* member);
// An object of strings; missing or null reads as empty, a null entry as "".
Result<std::map<std::string, std::string>> readStringMap(const Value* member);

}  // namespace vantrel::json
