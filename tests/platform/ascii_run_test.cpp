#include "platform/ascii_run.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::platform {
namespace {

// Every stop byte at every position of texts around the widths measured at once, against the
// byte-by-byte rule.
TEST(AsciiRunTest, StopsAtTheFirstByteOutsideTheRun) {
  const unsigned char stops[] = {0x00, 0x1F, '"', '\\', 0x7F, 0x80, 0xC3, 0xFF};
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string text(size, 'a');
    const std::string plain = " az~AZ09!#{}";  // printable, none of them a stop
    for (std::size_t i = 0; i < size; ++i) text[i] = plain[i % plain.size()];
    for (std::size_t at = 0; at <= size; ++at) {
      for (unsigned char stop : stops) {
        std::string t = text;
        if (at < size) t[at] = static_cast<char>(stop);
        // A second stop after the first must not matter.
        if (at + 3 < size) t[at + 3] = '\x01';
        auto expected = [&](bool jsonPlain) {
          std::size_t i = 0;
          while (i < t.size()) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c < 0x20 || c >= 0x7F || (jsonPlain && (c == '"' || c == '\\'))) break;
            ++i;
          }
          return i;
        };
        SCOPED_TRACE(::testing::Message() << "size " << size << " at " << at << " byte " << int{stop});
        EXPECT_EQ(printableAsciiRun<true>(t.data(), t.size()), expected(true));
        EXPECT_EQ(printableAsciiRun<false>(t.data(), t.size()), expected(false));
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::platform
