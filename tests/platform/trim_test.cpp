#include "platform/trim.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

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
  EXPECT_TRUE(platform::isBlank(" \t\xc2\x85"));
}

}  // namespace
}  // namespace vantrel
