/*
 * Checks the JSON reader from the bottom up: which texts parse, how tokens and strings are kept or
 * decoded, how containers are walked, how keys match, and how values are read into C++ types.
 * Tests parse a text into a Document and work on its root, a JsonRef, which can also be absent and
 * then stands for a missing member. Plain parsing replaces invalid UTF-8 with U+FFFD, while
 * parseExactText refuses it. The read functions combine the JSON type of a value with a Read rule
 * for missing and null.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantrel::json {
namespace {

// For texts expected to parse; the document is moved out of the result, so a text that must be
// refused goes to Document::parse directly.
Document parsed(std::string_view text) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return std::move(doc).value();
}

TEST(DocumentTest, RefusesWhatIsNotExactlyOneJsonValue) {
  const char* bad[] = {
      "",     "  ",   "01",    "-",          "+1",     "1.",        ".5",        "1e",      "1e+",         "-01",
      "0x10", "tru",  "nul",   "True",       "NaN",    "\"open",    "\"a\x01\"", "\"\\x\"", "\"\\u12G4\"", "\"\\u12\"",
      "[1,]", "[,1]", "[1 2]", "{\"a\":1,}", "{a:1}",  "{\"a\" 1}", "{\"a\":}",  "{1:2}",   "[1]]",        "[1] x",
      "{}{}", "[",    "{",     "'a'",        "\"\\\"",
  };
  for (const char* text : bad) {
    // PrintToString shows control bytes such as \x01 as escapes, which keeps the trace readable.
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(Document::parse(text).ok());
  }
}

TEST(DocumentTest, AcceptsSurroundingWhiteSpaceAndBoundsNesting) {
  EXPECT_TRUE(Document::parse(" \t\r\n[1, {\"a\" : [true,false,null]}] \n").ok());
  // The nesting limit is exactly 1000 levels; one more is refused although its brackets balance.
  EXPECT_TRUE(Document::parse(std::string(1000, '[') + std::string(1000, ']')).ok());
  EXPECT_FALSE(Document::parse(std::string(1001, '[') + std::string(1001, ']')).ok());
}

TEST(DocumentTest, KeepsNumberTokensAsWritten) {
  struct Case {
    const char* text;
    bool integer;
  };
  // Being an integer token depends on the spelling alone. "2.0" is none although its value is
  // whole, and 18446744073709551616, which is 2 to the 64th, is one although it fits no 64-bit
  // type.
  const Case cases[] = {{"2", true},    {"-0", true},    {"2.0", false},
                        {"1e3", false}, {"1E-3", false}, {"18446744073709551616", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc = parsed(c.text);
    EXPECT_TRUE(doc.root().isNumber());
    EXPECT_EQ(doc.root().isIntegerToken(), c.integer);
    EXPECT_EQ(doc.root().text(), c.text);
  }
}

TEST(DocumentTest, ExactTextRefusesWhatWouldBeRepaired) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // The refused strings with bad bytes or a lone surrogate are ones that plain parsing accepts and
  // changes. A byte order mark and white space at the end are still allowed.
  const Case cases[] = {
      {"one object", R"({"a":1,"b":{"a":"\u00e9"}})", true},
      {"trailing white space", "{}\n\t \r\n", true},
      {"byte order mark", "\xEF\xBB\xBF{}", true},
      {"second document", "{} {}", false},
      {"trailing garbage", "{}x", false},
      {"empty", "", false},
      {"invalid UTF-8", "{\"a\":\"\xFF\"}", false},
      {"invalid UTF-8 in a key", "{\"\xC0\xAF\":1}", false},
      {"lone surrogate escape", R"(["\ud800"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseExactText(c.text).ok(), c.ok);
  }
}

TEST(DocumentTest, DecodesStringsToUtf8) {
  struct Case {
    const char* name;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "\"abc\"", "abc"},
      {"escapes", R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {"bmp escape", R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {"high then non-low escape", R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {"lone low surrogate", R"("\ude00")", "\xEF\xBF\xBD"},
      {"raw multibyte kept", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"invalid byte", "\"a\xFFz\"", "a\xEF\xBF\xBDz"},
      {"overlong", "\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated sequence", "\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"escape after invalid byte", "\"\xFF\\n\"", "\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = parsed(c.json);
    ASSERT_TRUE(doc.root().isString());
    EXPECT_EQ(doc.root().text(), c.text);
  }
}

TEST(DocumentTest, WalksContainersInOrderWithDuplicates) {
  Document doc = parsed(R"({"a":[1,[2,3],{"x":4}],"b":null,"a":"last","c":{}})");
  JsonRef root = doc.root();
  ASSERT_TRUE(root.isObject());
  // Counts members as written, so both "a" members are included.
  EXPECT_EQ(root.size(), 4u);
  std::string keys;
  root.forEachMember([&](const JsonMember& m) { keys += std::string(m.key) + ","; });
  EXPECT_EQ(keys, "a,b,a,c,");
  // With duplicate keys, find returns the last one; the walk above still shows both.
  EXPECT_EQ(root.find("a").text(), "last");
  EXPECT_TRUE(root.find("b").isNull());
  EXPECT_FALSE(root.find("A").present());
  EXPECT_FALSE(root.find("d").present());

  std::string texts;
  // A default JsonRef is not present, which lets it mark that no member has been taken yet.
  JsonRef first;
  root.forEachMember([&](const JsonMember& m) {
    // Takes the array under the first "a" by walking, because find("a") would return the later
    // "last".
    if (!first.present()) first = m.value;
  });
  EXPECT_EQ(first.size(), 3u);
  // Nested containers are shown as marks, so the expected "1[]{}" proves that [2,3] is passed over
  // as one element.
  first.forEachElement([&](JsonRef e) { texts += e.isArray() ? "[]" : e.isObject() ? "{}" : std::string(e.text()); });
  EXPECT_EQ(texts, "1[]{}");
  EXPECT_EQ(json::encode(root.toValue()), R"({"a":"last","b":null,"c":{}})");
  // 18446744073709551615 is the largest unsigned 64-bit value; passing it through a double would
  // round it and change the digits.
  EXPECT_EQ(json::encode(parsed("[1,-2,18446744073709551615,1.5,true,\"s\"]").root().toValue()),
            "[1,-2,18446744073709551615,1.5,true,\"s\"]");
}

TEST(KeysTest, FoldMatchingIsCaseInsensitiveOnly) {
  struct Case {
    const char* key;
    const char* name;
    bool match;
  };
  // Folding may change the byte count: the three bytes of the KELVIN SIGN match the single "k", so
  // unequal lengths do not rule out a match. That literal is split since the "e" of "ey" would be
  // read as a hex digit.
  const Case cases[] = {
      {"id", "id", true},
      {"ID", "id", true},
      {"RUNNERID", "runnerId", true},
      {"runner_id", "runnerId", false},
      {"runnerIdx", "runnerId", false},
      {"", "id", false},
      {"\xE2\x84\xAA"
       "ey",
       "key", true},  // KELVIN SIGN folds to k
      {"\xC5\xBF"
       "tate",
       "state", true},  // LATIN SMALL LETTER LONG S folds to s
      {"\xC3\xA9", "e", false},
      {"ke\xE2\x84\xAA", "key", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " ~ " + c.name);
    EXPECT_EQ(keyMatchesFold(c.key, c.name), c.match);
  }
}

TEST(KeysTest, MatchFieldPrefersTheExactSpelling) {
  static constexpr std::array<std::string_view, 3> kNames = {"name", "Name", "id"};
  struct Case {
    const char* key;
    std::size_t field;
    bool spelled;
  };
  // The result 3 is the number of names and means no match. "NAME" folds to the first two names
  // and gets the first, 0, while "Name" gets 1 because an exact match beats an earlier folded one.
  const Case cases[] = {
      {"name", 0, true}, {"Name", 1, true},   {"NAME", 0, false},         {"Id", 2, false},
      {"id", 2, true},   {"other", 3, false}, {"\xE2\x84\xAA", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts with the opposite of the expected answer, so the test fails if matchField leaves it
    // unset.
    bool spelled = !c.spelled;
    EXPECT_EQ(matchField(kNames, c.key, spelled), c.field);
    EXPECT_EQ(spelled, c.spelled);
  }
}

TEST(ReadersTest, EachRuleSaysWhatMissingAndNullMean) {
  struct Case {
    Read rule;
    bool missing;
    bool null;
  };
  const Case cases[] = {
      {Read::Required, false, false},
      {Read::Nullable, false, true},
      {Read::Optional, true, false},
      {Read::OrZero, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    std::string text = "kept";
    // An absent JsonRef is how a missing member reaches read.
    EXPECT_EQ(read(JsonRef(), text, c.rule), c.missing);
    EXPECT_EQ(read(parsed("null").root(), text, c.rule), c.null);
    EXPECT_EQ(text, "kept");  // neither touches the value
    EXPECT_TRUE(read(parsed("\"x\"").root(), text, c.rule));
    EXPECT_EQ(text, "x");
    // No rule excuses a wrong type; the rules differ only for missing and null.
    EXPECT_FALSE(read(parsed("1").root(), text, c.rule));
  }
}

TEST(ReadersTest, IntegersFollowTheTokenRule) {
  struct Case {
    const char* json;
    bool ok;
    std::optional<std::int64_t> value;
  };
  // Whole numbers outside the 64-bit range are refused and not wrapped: the case one above
  // INT64_MAX fails. "1e3" fails too, since a token with an exponent is no integer whatever its
  // value.
  const Case cases[] = {
      {"2", true, 2},
      {"-0", true, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, std::nullopt},
      {"2.0", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"12E+1", false, std::nullopt},
      {"-2.5", false, std::nullopt},
      {"\"2\"", false, std::nullopt},
      {"true", false, std::nullopt},
      {"null", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Document doc = parsed(c.json);
    std::optional<std::int64_t> m;
    // Read::OrZero lets the null case succeed, which leaves the optional empty.
    EXPECT_EQ(read(doc.root(), m, Read::OrZero), c.ok);
    if (c.ok) {
      EXPECT_EQ(m, c.value);
    }
  }
}

TEST(ReadersTest, OtherTypesRefuseTheWrongJsonType) {
  std::string s;
  EXPECT_FALSE(readValue(parsed("1").root(), s));
  EXPECT_FALSE(readValue(parsed("{}").root(), s));

  bool b = true;
  EXPECT_TRUE(readValue(parsed("false").root(), b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(readValue(parsed("0").root(), b));

  double d = 0;
  EXPECT_TRUE(readValue(parsed("2").root(), d));
  EXPECT_EQ(d, 2.0);
  EXPECT_TRUE(readValue(parsed("-1.5e2").root(), d));
  EXPECT_EQ(d, -150.0);
  // Too large for a double; it is refused and does not become infinity.
  EXPECT_FALSE(readValue(parsed("1e400").root(), d));
  EXPECT_FALSE(readValue(parsed("\"1\"").root(), d));

  std::vector<std::string> list;
  EXPECT_TRUE(readValue(parsed(R"(["a","b"])").root(), list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  // The list still holds "a" and "b" here, so an empty array has to clear it.
  EXPECT_TRUE(readValue(parsed("[]").root(), list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(readValue(parsed(R"(["a",null])").root(), list));
  EXPECT_FALSE(readValue(parsed(R"(["a",1])").root(), list));
  EXPECT_FALSE(readValue(parsed("\"a\"").root(), list));
  // Spacing, escapes and invalid bytes between the elements and in them.
  EXPECT_TRUE(readValue(parsed("[ \"a\\n\" ,\n\"b\xFF\" , \"\" ]").root(), list));
  EXPECT_EQ(list, (std::vector<std::string>{"a\n", "b\xEF\xBF\xBD", ""}));
  EXPECT_FALSE(readValue(parsed(R"([ "a" , ["b"] ])").root(), list));

  std::map<std::string, std::string> map;
  // A null in a map of strings reads as an empty string, whereas a null in a list of strings is
  // refused above.
  EXPECT_TRUE(readValue(parsed(R"({"b":"2","a":null})").root(), map));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", ""}, {"b", "2"}}));
  EXPECT_FALSE(readValue(parsed(R"({"a":1})").root(), map));
  EXPECT_TRUE(readValue(parsed(R"({"a":"1","a":"2"})").root(), map));
  EXPECT_EQ(map.at("a"), "2");
  // The last argument, false, makes a repeated key an error; by default the later value wins.
  EXPECT_FALSE(readValue(parsed(R"({"a":"1","a":"2"})").root(), map, false));

  platform::UtcTime t;
  EXPECT_TRUE(readValue(parsed(R"("2026-01-02T03:04:05+01:00")").root(), t));
  // The offset is applied on reading: 03:04:05 at +01:00 is 02:04:05 in UTC.
  EXPECT_EQ(platform::formatRFC3339(t), "2026-01-02T02:04:05Z");
  EXPECT_FALSE(readValue(parsed(R"(" 2026-01-02T03:04:05Z")").root(), t));
}

}  // namespace
}  // namespace vantrel::json
