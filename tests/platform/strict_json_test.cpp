/*
 * Runs fixed inputs through the strict JSON parser, the readers that take typed values out of a
 * parsed document, and the white space trimming helpers. The JSON tests go in the order a caller
 * would: parse the text, pick the known fields of an object, then read single values through
 * pointers that may be null. They pin down where leniency ends, since null and absent values give
 * defaults while a wrong type or a repeated key is an error.
 */
#include "platform/strict_json.h"

#include <gtest/gtest.h>

#include "platform/trim.h"

namespace vantrel {
namespace {

TEST(ParseStrict, RepeatedKeysAndTrailingData) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  // A key counts as repeated within one object, not across the document. So "k" may appear inside
  // "x" and again beside it, while a clash three levels down still fails the whole parse.
  const Case cases[] = {
      {"one object", R"({"a":1,"b":{"a":2}})", true},
      {"same key in sibling objects", R"([{"a":1},{"a":2},{"b":[{"a":3}]}])", true},
      {"same key after a closed object", R"({"x":{"k":1},"k":2})", true},
      {"trailing white space", "{}\n\t \r\n", true},
      {"repeated top-level key", R"({"a":1,"a":1})", false},
      {"repeated nested key", R"({"x":[{"k":1,"k":2}]})", false},
      {"repeated key deep in an array", R"([[{"a":{"b":1,"b":1}}]])", false},
      {"second document", "{} {}", false},
      {"trailing garbage", "{}x", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::parseStrict(c.text).ok(), c.ok);
  }
}

TEST(RecordFields, MatchWithoutRegardToCase) {
  auto doc = *json::parseStrict(R"({"Schema_VERSION":1,"name":"x"})");
  // Results come back in the order of the names asked for, and a name the object lacks gives a
  // null pointer, not an error.
  auto fields = json::recordFields(doc, {"schema_version", "name", "absent"});
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(*(*fields)[0], 1);
  EXPECT_EQ(*(*fields)[1], "x");
  EXPECT_EQ((*fields)[2], nullptr);

  // Two keys that differ just in case claim the same field, so they clash here even though the
  // parser takes them as distinct. An unknown key or an array is refused too, but null passes as a
  // record with nothing set.
  EXPECT_FALSE(json::recordFields(*json::parseStrict(R"({"name":"x","NAME":"y"})"), {"name"}).ok());
  EXPECT_FALSE(json::recordFields(*json::parseStrict(R"({"other":1})"), {"name"}).ok());
  EXPECT_FALSE(json::recordFields(*json::parseStrict("[]"), {"name"}).ok());
  EXPECT_TRUE(json::recordFields(*json::parseStrict("null"), {"name"}).ok());
}

TEST(TypedReaders, FollowTheReaderDefaults) {
  auto v = *json::parseStrict(
      R"({"i":-3,"big":18446744073709551615,"f":1.0,"e":1e2,"s":"t","n":null,"m":{"a":"1","b":null},"bad":{"a":1}})");
  EXPECT_EQ(*json::readInt(&v["i"]), -3);
  EXPECT_EQ(*json::readInt(&v["n"]), 0);
  EXPECT_EQ(*json::readInt(nullptr), 0);
  // 18446744073709551615 is 2^64-1, too large for a signed 64-bit integer. 1.0 and 1e2 are whole
  // numbers in value but are refused for being written as floating point.
  EXPECT_FALSE(json::readInt(&v["big"]).ok());
  EXPECT_FALSE(json::readInt(&v["f"]).ok());
  EXPECT_FALSE(json::readInt(&v["e"]).ok());
  EXPECT_FALSE(json::readInt(&v["s"]).ok());
  EXPECT_EQ(*json::readString(&v["s"]), "t");
  EXPECT_EQ(*json::readString(&v["n"]), "");
  EXPECT_FALSE(json::readString(&v["i"]).ok());
  auto m = json::readStringMap(&v["m"]);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}));
  EXPECT_FALSE(json::readStringMap(&v["bad"]).ok());
  EXPECT_TRUE(json::readStringMap(&v["n"])->empty());
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b"},
      {"\xc2\xa0"
       "a"
       "\xc2\xa0",
       "a"},  // no-break space
      {"\xe2\x80\x83"
       "a"
       "\xe3\x80\x80",
       "a"},                       // em space, ideographic space
      {"a\xc3\xa9", "a\xc3\xa9"},  // a letter ending in a multi-byte character
      {"\xc2\xa9", "\xc2\xa9"},    // a symbol that is no space
      {"\xa0"
       "a",
       "\xa0"
       "a"},                               // a stray continuation byte is kept
      {" \xe2\x80\x8b ", "\xe2\x80\x8b"},  // zero-width space is not white space
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::trimSpace(c.in), c.out);
  }
  // The bytes C2 85 encode U+0085, the next-line control, which counts as white space.
  EXPECT_TRUE(platform::isBlank(" \t\xc2\x85"));
}

}  // namespace
}  // namespace vantrel
