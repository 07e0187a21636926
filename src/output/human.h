#pragma once
// The human-readable form of command data: indented labels and values, terminal-safe text.
// Each writer form builds its text in memory and writes it with one call; the append forms let
// a caller assemble several parts into one text, or into a buffer written in pieces.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/envelope.h"
#include "platform/io.h"
#include "platform/json.h"

namespace vantrel::output {

// The generic form of any value: object keys sorted by byte order at every level.
json::Value normalized(const json::Value& v);

// Makes text safe for a terminal: invalid UTF-8 bytes become U+FFFD; control characters,
// Unicode format (Cf) characters and U+2028/U+2029 become "\uXXXX" (upper-case hex, at least
// four digits).
std::string sanitizeHuman(std::string_view text);
void appendSanitized(std::string& out, std::string_view text);
// Whether the code point is of the Unicode general category Cf.
bool isFormatCharacter(char32_t cp);

// The label of a data key ("runnerId" gives "Runner ID").
std::string humanLabel(std::string_view key);

// The plain printed form of a scalar (a text unchanged, a number as its JSON number text,
// true/false), not yet sanitized.
std::string scalarText(const json::Value& v);

// Structured values of the value being rendered that show as a text in their place, by address
// (a runner's watchdog map as its one-line summary).
using ShownAsText = std::unordered_map<const json::Value*, std::string>;

// Indented key-value rendering. A map shows its non-null entries under their labels, in the
// byte order of the raw keys; a list shows "-" items, an empty list "(none)". A map entry whose
// value is in `shownAs` shows that text like a scalar.
void appendHumanValue(std::string& out, const json::Value& v, std::string_view indent,
                      const ShownAsText* shownAs = nullptr);
// The same text into the buffer, which may be cut after each line.
void appendHumanValue(io::PieceBuffer& out, const json::Value& v, std::string_view indent,
                      const ShownAsText* shownAs = nullptr);
Status humanValue(io::Writer& w, const json::Value& v, std::string_view indent);

// "Warning [code]: message" lines.
void appendHumanWarnings(std::string& out, const std::vector<Warning>& warnings);
Status humanWarnings(io::Writer& w, const std::vector<Warning>& warnings);

}  // namespace vantrel::output
