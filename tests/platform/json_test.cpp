/*
 * Checks that parse accepts one JSON value with white space around it and refuses anything after
 * it.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::json {
namespace {

TEST(JsonParseTest, TakesExactlyOneDocument) {
  using namespace std::string_literals;
  struct Case {
    // Has to be a std::string, so that text after a NUL byte is kept and reaches the parser.
    std::string text;
    bool ok;
  };
  // clang-format off
  const Case cases[] = {
      {" {\"a\":[1,2]} \n", true},
      {"1 2", false},
      {"1\0"s, false},
      {"0\0\0\0junk"s, false},
      {"{}\0{}"s, false},
      {"\"a\0b\""s, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text).ok(), c.ok);
  }
}

}  // namespace
}  // namespace vantrel::json
