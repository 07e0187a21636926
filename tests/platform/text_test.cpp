/*
 * Checks that equalFold compares two UTF-8 texts by simple case folding, one code point against
 * one, without trimming or normalizing. The second test covers malformed UTF-8, where each bad
 * byte has to count as one U+FFFD.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(EqualFoldTest, ComparesBySimpleCaseFolding) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
  };
  // Equal texts may differ in byte length: the Kelvin sign takes three bytes and "k" one, so
  // lengths cannot be compared up front. An "e" with a combining accent is two code points and
  // does not equal the single accented letter.
  const Case cases[] = {
      {"ascii", "Acme Builds", "aCME bUILDS", true},
      {"ascii differs", "acme", "acne", false},
      {"length differs", "acme", "acme ", false},
      {"empty", "", "", true},
      {"empty against text", "", "a", false},
      {"sigma forms", "\u03A3\u03C3\u03C2", "\u03C2\u03A3\u03C3", true},  // Σσς
      {"final sigma against capital", "\u039F\u03A3", "\u03BF\u03C2", true},
      {"kelvin sign", "\u212Aelvin", "kelvin", true},
      {"kelvin sign upper", "\u212A", "K", true},
      {"long s", "\u017Fun", "SUN", true},
      {"accented letters", "\u00C9cole", "\u00E9COLE", true},
      {"cyrillic", "\u041C\u043E\u0441\u043A\u0432\u0430", "\u043C\u041E\u0421\u041A\u0412\u0410", true},
      {"dotted capital I is not i", "\u0130", "i", false},
      {"dotless i is not I", "\u0131", "I", false},
      {"dotless i is not i", "\u0131", "i", false},
      {"no normalization", "e\u0301", "\u00E9", false},
      {"no trimming", " acme", "acme", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equalFold(c.a, c.b), c.equal);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(equalFold(c.b, c.a), c.equal);
  }
}

TEST(EqualFoldTest, InvalidBytesCountAsReplacementCharacters) {
  // A truncated sequence neither reads past the text nor matches what it was cut from.
  EXPECT_FALSE(equalFold("\xE2\x84", "\u212A"));
  EXPECT_FALSE(equalFold("\xE2\x84", "k"));
  EXPECT_TRUE(equalFold("a\xFF", "A\xFF"));
  EXPECT_TRUE(equalFold("\xFF", "\uFFFD"));
  // Overlong and surrogate encodings are invalid, one replacement per byte.
  EXPECT_FALSE(equalFold("\xC1\x81", "A"));
  // Decoded loosely, C1 81 would give 0x41, the letter "A".
  EXPECT_TRUE(equalFold("\xC1\x81", "\uFFFD\uFFFD"));
  EXPECT_TRUE(equalFold("\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"));
  EXPECT_FALSE(equalFold("\xED\xA0\x80", "\uFFFD"));
}

}  // namespace
}  // namespace vantrel::platform
