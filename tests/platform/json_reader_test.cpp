#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vantrel::json {
namespace {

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
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_FALSE(Document::parse(text).ok());
  }
}

TEST(DocumentTest, AcceptsSurroundingWhiteSpaceAndBoundsNesting) {
  EXPECT_TRUE(Document::parse(" \t\r\n[1, {\"a\" : [true,false,null]}] \n").ok());
  EXPECT_TRUE(Document::parse(std::string(1000, '[') + std::string(1000, ']')).ok());
  EXPECT_FALSE(Document::parse(std::string(1001, '[') + std::string(1001, ']')).ok());
}

TEST(DocumentTest, KeepsNumberTokensAsWritten) {
  struct Case {
    const char* text;
    bool integer;
  };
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
  EXPECT_EQ(root.size(), 4u);
  std::string keys;
  root.forEachMember([&](const JsonMember& m) { keys += std::string(m.key) + ","; });
  EXPECT_EQ(keys, "a,b,a,c,");
  EXPECT_EQ(root.find("a").text(), "last");
  EXPECT_TRUE(root.find("b").isNull());
  EXPECT_FALSE(root.find("A").present());
  EXPECT_FALSE(root.find("d").present());

  std::string texts;
  JsonRef first;
  root.forEachMember([&](const JsonMember& m) {
    if (!first.present()) first = m.value;
  });
  EXPECT_EQ(first.size(), 3u);
  first.forEachElement([&](JsonRef e) { texts += e.isArray() ? "[]" : e.isObject() ? "{}" : std::string(e.text()); });
  EXPECT_EQ(texts, "1[]{}");
  EXPECT_EQ(json::encode(root.toValue()), R"({"a":"last","b":null,"c":{}})");
  EXPECT_EQ(json::encode(parsed("[1,-2,18446744073709551615,1.5,true,\"s\"]").root().toValue()),
            "[1,-2,18446744073709551615,1.5,true,\"s\"]");
}

TEST(KeysTest, FoldMatchingIsCaseInsensitiveOnly) {
  struct Case {
    const char* key;
    const char* name;
    bool match;
  };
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

TEST(KeysTest, HasKeysNeedsExactSpellingAndCountsNull) {
  Document doc = parsed(R"({"id":null,"Name":"x"})");
  EXPECT_TRUE(hasKeys(doc.root(), {"id"}));
  EXPECT_FALSE(hasKeys(doc.root(), {"id", "name"}));
  EXPECT_TRUE(hasKeys(doc.root(), {"id", "Name"}));
  EXPECT_FALSE(hasKeys(parsed("[]").root(), {}));
  EXPECT_FALSE(hasKeys(JsonRef(), {}));
}

TEST(KeysTest, BindMembersPrefersExactKeysAndTakesTheLastMember) {
  static constexpr std::array<std::string_view, 3> kNames = {"name", "Name", "id"};
  Document doc = parsed(R"({"NAME":"fold","name":"exact","Id":1,"ID":2,"other":3})");
  std::array<JsonRef, 3> out{};
  bindMembers(doc.root(), kNames, out);
  EXPECT_EQ(out[0].text(), "exact");  // "NAME" folds onto the first field; "name" replaces it
  EXPECT_FALSE(out[1].present());
  EXPECT_EQ(out[2].text(), "2");

  bindMembers(parsed("[1]").root(), kNames, out);
  EXPECT_FALSE(out[0].present() || out[1].present() || out[2].present());
}

TEST(ReadersTest, IntegersFollowTheTokenRule) {
  struct Case {
    const char* json;
    bool ok;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"2", true, 2},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, std::nullopt},
      {"2.0", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"\"2\"", false, std::nullopt},
      {"true", false, std::nullopt},
      {"null", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Document doc = parsed(c.json);
    Member<std::int64_t> m;
    EXPECT_EQ(readInt64(doc.root(), m), c.ok);
    if (c.ok) {
      EXPECT_TRUE(m.present);
      EXPECT_EQ(m.value, c.value);
    }
  }
  Member<std::int64_t> absent;
  absent.present = true;
  EXPECT_TRUE(readInt64(JsonRef(), absent));
  EXPECT_FALSE(absent.present);
}

TEST(ReadersTest, OtherTypesRefuseTheWrongJsonType) {
  Member<std::string> s;
  EXPECT_TRUE(readString(parsed("\"x\"").root(), s));
  EXPECT_EQ(*s, "x");
  EXPECT_TRUE(readString(parsed("null").root(), s));
  EXPECT_TRUE(s.isNull());
  EXPECT_FALSE(readString(parsed("1").root(), s));
  EXPECT_FALSE(readString(parsed("{}").root(), s));

  Member<bool> b;
  EXPECT_TRUE(readBool(parsed("false").root(), b));
  EXPECT_EQ(b.value, false);
  EXPECT_FALSE(readBool(parsed("0").root(), b));

  Member<double> d;
  EXPECT_TRUE(readNumber(parsed("2").root(), d));
  EXPECT_EQ(*d, 2.0);
  EXPECT_TRUE(readNumber(parsed("-1.5e2").root(), d));
  EXPECT_EQ(*d, -150.0);
  EXPECT_FALSE(readNumber(parsed("1e400").root(), d));
  EXPECT_FALSE(readNumber(parsed("\"1\"").root(), d));

  Member<std::vector<std::string>> list;
  EXPECT_TRUE(readStringList(parsed(R"(["a","b"])").root(), list));
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(readStringList(parsed("[]").root(), list));
  EXPECT_TRUE(list.has() && list->empty());
  EXPECT_FALSE(readStringList(parsed(R"(["a",null])").root(), list));
  EXPECT_FALSE(readStringList(parsed(R"(["a",1])").root(), list));
  EXPECT_FALSE(readStringList(parsed("\"a\"").root(), list));
}

TEST(ReadersTest, DecodeListIsAllOrNothing) {
  auto positive = [](JsonRef e) -> std::optional<std::int64_t> {
    auto v = integerValue(e);
    if (!v || *v < 1) return std::nullopt;
    return v;
  };
  EXPECT_EQ(decodeList<std::int64_t>(parsed("[3,1,2]").root(), positive), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(decodeList<std::int64_t>(parsed("[]").root(), positive), std::vector<std::int64_t>{});
  EXPECT_FALSE(decodeList<std::int64_t>(parsed("[3,0,2]").root(), positive));
  EXPECT_FALSE(decodeList<std::int64_t>(parsed("null").root(), positive));
  EXPECT_FALSE(decodeList<std::int64_t>(parsed("{}").root(), positive));
}

}  // namespace
}  // namespace vantrel::json
