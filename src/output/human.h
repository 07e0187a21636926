#pragma once
// The human-readable form of command data: indented labels and values, terminal-safe text.
// Each writer form builds its text in memory and writes it with one call; the append forms let
// a caller assemble several parts into one text, or into a buffer written in pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The human form of the calls a json::Writer takes (a record's table writes through it), the
// text appendHumanValue gives for the value they describe when each object's keys come in byte
// order (json::writeSortedRecord). Cut after each line, as that is.
class HumanWriter {
 public:
  explicit HumanWriter(io::PieceBuffer& out) : out_(out) {}

  void beginObject(std::size_t hint = 0);
  void endObject() { close(); }
  void beginArray(std::size_t hint = 0);
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value) { scalar(value ? "true" : "false"); }
  void integer(std::int64_t value);
  void number(double value);
  void null();

 private:
  struct Level {
    std::string indent;
    bool list = false;
    bool empty = true;
  };
  // Starts the line of the next value: its label or its "-"; `inner` for a map or list below.
  void lead(bool inner);
  void scalar(std::string_view text, bool sanitize = true);
  void open(bool list);
  void close();

  io::PieceBuffer& out_;
  std::vector<Level> levels_;
  std::string_view key_;
  std::vector<std::pair<std::string, std::string>> labels_;  // key, shown label
};

// "Warning [code]: message" lines.
void appendHumanWarnings(std::string& out, const std::vector<Warning>& warnings);
Status humanWarnings(io::Writer& w, const std::vector<Warning>& warnings);

}  // namespace vantrel::output
