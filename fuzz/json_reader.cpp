// The JSON reader on any bytes: every value of a document that parses is walked the way the
// decoders walk it, and its generic form, written out and read again, comes back the same. Where
// no text needed repair and the nesting is allowed, it takes the same texts for JSON as the
// generic JSON parser of platform/json.h (a byte order mark and numbers beyond a double aside).
#include "platform/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace {

using vantrel::json::JsonMember;
using vantrel::json::JsonRef;

// Whether a number of the document lies beyond the range of a double, which the generic parser
// refuses and the reader keeps as written.
bool beyondDouble = false;

void walk(JsonRef v) {
  if (v.isNumber() && std::isinf(std::strtod(std::string(v.text()).c_str(), nullptr))) beyondDouble = true;
  (void)v.kind();
  (void)v.text();
  (void)v.isIntegerToken();
  (void)vantrel::json::integerValue(v);
  std::vector<std::string> strings;
  (void)v.readStrings(strings);
  v.forEachElement([](JsonRef e) { walk(e); });
  v.forEachMember([&](const JsonMember& m) {
    vantrel::fuzz::require(v.find(m.key).present(), "a member's key finds a member");
    walk(m.value);
  });
}

// The deepest nesting of brackets outside strings.
std::size_t depthOf(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantrel::json::Document;
  const std::string_view text = vantrel::fuzz::textOf(data, size);
  (void)vantrel::json::parseExactText(text);
  auto doc = Document::parse(text);
  const bool generic = vantrel::json::parse(text).ok();
  if (!doc) {
    // The generic parser also skips a byte order mark, which only files may carry.
    vantrel::fuzz::require(!generic || depthOf(text) > 1000 || text.starts_with("\xEF\xBB\xBF"),
                           "the reader reads what the generic parser reads");
    return 0;
  }
  beyondDouble = false;
  walk(doc->root());
  if (!doc->replacedText() && !beyondDouble) {
    vantrel::fuzz::require(generic, "the generic parser reads what the reader reads");
  }
  const std::string once = vantrel::json::encode(doc->root().toValue());
  auto again = Document::parse(once);
  vantrel::fuzz::require(bool(again), "the reader reads what the writer wrote");
  vantrel::fuzz::require(vantrel::json::encode(again->root().toValue()) == once,
                         "a written document reads back the same");
  return 0;
}
