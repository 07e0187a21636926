#pragma once
// The program's one JSON module. Values keep their keys in insertion order, so records are
// written in field order; data maps are built sorted (`sortedObject`) or sorted afterwards
// (`normalized`). Text is written as valid UTF-8 whatever it holds: invalid bytes become U+FFFD.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace vantrel::json {

using Value = nlohmann::ordered_json;

// One compact document; "<", ">" and "&" written as they are.
std::string encode(const Value& v);
// encode() followed by one line feed: the form of every envelope.
std::string encodeLine(const Value& v);
// A document with "<", ">" and "&" escaped as \u003c, \u003e and \u0026 (configuration and
// credential files, request bodies). indent < 0 writes one line.
std::string encodeEscaped(const Value& v, int indent = -1);

// The generic form of a value: every object's keys sorted by byte order, at every level.
Value normalized(const Value& v);
// An object whose keys are sorted by byte order (a data map).
Value sortedObject(std::initializer_list<std::pair<const std::string, Value>> entries);
// Inserts into an object keeping its keys sorted by byte order.
void insertSorted(Value& object, const std::string& key, Value value);

// Parses exactly one document; trailing data (other than white space) is refused.
Result<Value> parse(std::string_view text);

}  // namespace vantrel::json
