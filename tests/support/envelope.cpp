/*
 * Checks a run's output with non-fatal expectations, so the caller still gets a value after a
 * failure.
 */
#include "support/envelope.h"

#include <gtest/gtest.h>

namespace vantrel::testing {

nlohmann::json envelope(const RunResult& r) {
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected: " << r.out;
  // Exceptions are off, so bad JSON gives a discarded value.
  nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.out;
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

}  // namespace vantrel::testing
