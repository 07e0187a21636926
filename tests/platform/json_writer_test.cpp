/*
 * Checks that the streaming Writer and the tree-building ValueWriter agree with the encoder of the
 * JSON module. replayValue walks a Value and issues the matching writer calls, and the result must
 * equal encode or encodeEscaped of that Value. The same values are then passed whole to value().
 */
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/replay_value.h"

namespace vantrel::json {
namespace {

using testing::replayValue;

TEST(JsonWriterTest, WritesTheBytesOfTheJsonModule) {
  // Picks values where two encoders could easily differ: control bytes, invalid UTF-8, negative
  // zero, exponents, the integer limits, NaN and infinity, and scalars with no container around
  // them.
  const Value cases[] = {
      Value::parse(R"({"a":[1,-2,{"b":null,"c":true,"d":false}],"e":{},"f":[],"g":"text"})"),
      Value::array({"quote \" backslash \\ slash /", "tab\tline\nreturn\rbell\x07", "\x1f\x7f",
                    "caf\xC3\xA9 \xE2\x82\xAC", "bad \xFF byte", "cut \xE2\x82", "<b>&amp;</b>", ""}),
      Value::array({0.0, -0.0, 1.5, 12.5, 1e20, 1e-7, 3.141592653589793, 2.0, -1e300, 100.0}),
      Value::array({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}),
      Value::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0}),
      Value(nullptr),
      Value("top"),
  };
  for (const Value& v : cases) {
    SCOPED_TRACE(encode(v));
    std::string plain;
    Writer w(plain);
    replayValue(w, v);
    EXPECT_EQ(plain, encode(v));

    std::string html;
    // A new writer with its own string, since the escape mode is chosen at construction.
    Writer h(html, Writer::Escape::Html);
    replayValue(h, v);
    EXPECT_EQ(html, encodeEscaped(v));

    ValueWriter tree;
    replayValue(tree, v);
    EXPECT_EQ(encode(tree.value()), encode(v));

    // The whole value in one call, as a member and as an element.
    std::string whole;
    Writer inPlace(whole, Writer::Escape::Html);
    inPlace.beginObject();
    inPlace.key("v");
    inPlace.value(v);
    inPlace.key("list");
    inPlace.beginArray();
    // Written twice in a row to show that a whole value leaves the writer ready for the comma
    // before the next element.
    inPlace.value(v);
    inPlace.value(v);
    inPlace.endArray();
    inPlace.endObject();
    EXPECT_EQ(whole, encodeEscaped(Value{{"v", v}, {"list", Value::array({v, v})}}));
    ValueWriter wholeTree;
    wholeTree.beginObject();
    wholeTree.key("v");
    wholeTree.value(v);
    wholeTree.endObject();
    EXPECT_EQ(encode(wholeTree.value()), encode(Value{{"v", v}}));
  }
}

}  // namespace
}  // namespace vantrel::json
