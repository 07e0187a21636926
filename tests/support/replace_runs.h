#pragma once
// Parsing a command line on the program's tree without running any command.
#include <vector>

#include "cli/command.h"

namespace vantrel::testing {

// Makes `run` the run function of every command of the tree, also of those configured later:
// the parser, the pre-run check and the flag checks work as ever, and nothing of a command runs.
inline void replaceRuns(cli::Command& cmd, const cli::RunFn& run) {
  if (cmd.configure) {
    cmd.configure = [configure = cmd.configure, run](cli::Command& self) {
      configure(self);
      self.run = run;
    };
  } else {
    cmd.run = run;
  }
  for (const auto& child : cmd.commands()) replaceRuns(*child, run);
}

}  // namespace vantrel::testing
