#pragma once
// Drives a command's parse step alone: the command line goes through the program's tree, its
// parser and its pre-run check, and the parsed line is handed to the parse step in place of the
// command's run. Argv in, options or a usage error out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "commands/core/root.h"
#include "commands/dispatch.h"
#include "support/replace_runs.h"

namespace vantrel::commands::testing {

using vantrel::testing::replaceRuns;

// `args` may name any command and put global flags anywhere. A refusal of the parser or of the
// pre-run check comes back as the error.
template <class Options>
Result<Options> parseLine(core::ParseStep<Options> parse, const std::vector<std::string>& args,
                          core::Invocation inv = {}) {
  auto root = core::newRoot(std::move(inv), dispatchFor);
  std::optional<Result<Options>> parsed;
  replaceRuns(root->command(), [&](cli::Command& cmd, const std::vector<std::string>& words) -> Status {
    parsed.emplace(parse(core::Flags(cmd, words, root->globals(), root->invocation())));
    return nullptr;
  });
  io::StringWriter out, err;
  io::StringReader in("");
  cli::Command::Outcome outcome = root->command().execute(args, out, err, in);
  if (outcome.error) return outcome.error;
  if (!parsed) return makeError("no command's run was reached");
  return std::move(*parsed);
}

// The usage error of command `id` with `message`, or a test failure.
inline void expectUsage(const ErrorPtr& err, const std::string& id, const std::string& message) {
  ASSERT_NE(err, nullptr) << "parsed, but a usage error was expected";
  const auto* e = dynamic_cast<const core::CliError*>(err.get());
  ASSERT_NE(e, nullptr) << err->message();
  EXPECT_EQ(e->exit, 2);
  EXPECT_EQ(e->code, "USAGE");
  EXPECT_EQ(e->command, id);
  EXPECT_EQ(e->message(), message);
}

}  // namespace vantrel::commands::testing
