#pragma once
// The one JSON envelope a run of the built binary wrote.
#include <nlohmann/json.hpp>

#include "support/run_binary.h"

namespace vantrel::testing {

// Standard output must be exactly one line holding one JSON value, and standard error empty.
// Null when standard output holds no JSON.
nlohmann::json envelope(const RunResult& r);

}  // namespace vantrel::testing
