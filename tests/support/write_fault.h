#pragma once
// Runs a piece of code in a forked child whose writes fail past a file size: with `crash` the
// child is killed by the kernel in the middle of the write (SIGXFSZ), otherwise the write fails
// with EFBIG and the code sees an ordinary error. Used to show that an interrupted replacement
// leaves the previous file whole.
#include <functional>

namespace vantrel::testing {

struct FaultOutcome {
  bool killed = false;  // ended by SIGXFSZ
  int exit = -1;        // the child's exit code when it was not killed
};

// `body` returns the child's exit code.
FaultOutcome runWithWriteLimit(long maxFileBytes, bool crash, const std::function<int()>& body);

}  // namespace vantrel::testing
