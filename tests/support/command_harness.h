#pragma once
// Runs one command line through Execute with an Invocation the test fills, capturing standard
// output and standard error. Header-only: only command tests (which link the commands library)
// include it.
#include <memory>
#include <string>
#include <vector>

#include "commands/core/invocation.h"
#include "commands/dispatch.h"
#include "platform/io.h"

namespace vantrel::testing {

struct CommandRun {
  int exit = -1;
  std::string out;
  std::string err;
};

inline CommandRun runCommand(commands::core::Invocation inv, std::vector<std::string> args,
                             std::string stdinText = "") {
  auto out = std::make_shared<io::StringWriter>();
  auto err = std::make_shared<io::StringWriter>();
  inv.Args = std::move(args);
  inv.Stdout = out;
  inv.Stderr = err;
  if (!inv.Stdin) inv.Stdin = std::make_shared<io::StringReader>(std::move(stdinText));
  if (!inv.Env) inv.Env = std::map<std::string, std::string>{};
  CommandRun run;
  run.exit = commands::Execute(inv);
  run.out = out->text();
  run.err = err->text();
  return run;
}

}  // namespace vantrel::testing
