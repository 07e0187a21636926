#include "platform/ascii_run.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::platform {
namespace {

// Every length up to three words, with each stopping byte at every position: the run ends
// exactly there, whichever word of eight (or the overlapping last one) holds it.
TEST(PrintableAsciiRunTest, EndsAtTheFirstStoppingByte) {
  struct Case {
    char byte;
    bool stopsPlain;  // ends the run of printableAsciiRun<false>
    bool stopsJson;   // ends the run of printableAsciiRun<true>
  };
  const Case cases[] = {{'\x1f', true, true}, {'\x7f', true, true}, {'\x80', true, true}, {'\xff', true, true},
                        {'"', false, true},   {'\\', false, true},  {' ', false, false},  {'~', false, false}};
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string plain(n, 'a');
    EXPECT_EQ(printableAsciiRun<true>(plain.data(), n), n);
    for (const Case& c : cases) {
      for (std::size_t at = 0; at < n; ++at) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", byte " << int(c.byte) << " at " << at);
        std::string text = plain;
        text[at] = c.byte;
        EXPECT_EQ(printableAsciiRun<false>(text.data(), n), c.stopsPlain ? at : n);
        EXPECT_EQ(printableAsciiRun<true>(text.data(), n), c.stopsJson ? at : n);
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::platform
