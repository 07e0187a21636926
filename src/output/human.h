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

// The same human form made from the calls of json::Writer, so a record's table writes it straight
// from the record (json::writeRecord with json::Order::Sorted): the text appendHumanValue gives for
// the json::Value of the same calls, when the keys of each object come in byte order. The
// buffer is cut after each line.
class HumanWriter {
 public:
  explicit HumanWriter(io::PieceBuffer& out) : out_(out), text_(out.text()) {}

  void beginObject(std::size_t hint = 0);
  void endObject();
  void beginArray(std::size_t hint = 0);
  void endArray();
  void key(std::string_view name) { key_ = name; }
  void string(std::string_view text);
  void boolean(bool value);
  void integer(std::int64_t value);
  void number(double value);
  void null();
  // A value of any shape, in the generic form, in this place.
  void value(const json::Value& v);

 private:
  struct Level {
    bool list = false;
    std::size_t indent = 0;  // of the members or elements
    bool any = false;        // an element was written (lists)
  };
  // Starts the line of a scalar: its label, or the list's dash.
  void scalarLine();
  // Writes the line that opens a structured value; the indent of what it holds.
  std::size_t openLine();
  // The indent, then the list mark in a list or the key's label and `afterLabel` in a record.
  void lineStart(std::string_view listMark, std::string_view afterLabel);
  void endLine();
  const std::string& label(std::string_view key);

  io::PieceBuffer& out_;
  std::string& text_;
  std::vector<Level> levels_;
  std::string_view key_;
  // Labels in the order their keys came, tried from the one after the last found: records of one
  // shape find each label at the first try.
  std::vector<std::pair<std::string, std::string>> labels_;
  std::size_t next_ = 0;
  std::string scratch_;
};

// "Warning [code]: message" lines.
void appendHumanWarnings(std::string& out, const std::vector<Warning>& warnings);
Status humanWarnings(io::Writer& w, const std::vector<Warning>& warnings);

}  // namespace vantrel::output
