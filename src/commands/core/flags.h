#pragma once
// What a command's parse step reads: the parsed command line of the command found. Its own flags
// are read by name; the global flags only as the options the pre-run check read.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/core/errors.h"
#include "commands/core/invocation.h"
#include "commands/core/options.h"

namespace vantrel::commands::core {

class Flags {
 public:
  // A view: the command, the words, the options and the Invocation must outlive it. Without an
  // Invocation the environment is an empty one's (the process environment).
  Flags(cli::Command& cmd, const std::vector<std::string>& args, const GlobalOptions& globals);
  Flags(cli::Command& cmd, const std::vector<std::string>& args, const GlobalOptions& globals, const Invocation& inv);

  // The command id, for the usage errors of the parse step.
  const std::string& id() const { return id_; }
  // A usage error of this command.
  CliErrorPtr usage(const std::string& message) const { return usageErr(id_, message); }

  // The value of the command's own string flag (its default when not given); empty when the
  // command has no string flag of that name.
  const std::string& text(std::string_view name) const;
  bool boolean(std::string_view name) const;
  // The command's own integer or duration flag (its default when not given); zero when the
  // command has none of that name.
  std::int64_t integer(std::string_view name) const;
  std::chrono::nanoseconds duration(std::string_view name) const;
  // The values of the command's own list flag in the order given; empty when it has none.
  const std::vector<std::string>& list(std::string_view name) const;
  // Whether the command's own flag of that name was given.
  bool given(std::string_view name) const;

  // The positional words.
  const std::vector<std::string>& args() const { return args_; }
  const GlobalOptions& globals() const { return globals_; }
  // For the environment variables a flag names (the secrets of a change are read while its
  // flags are checked, so refusals keep their order); the adapters belong to the run step.
  const Invocation& invocation() const { return inv_; }
  // The command's context: the parse step keeps the secrets it reads in it (api::keepSecret).
  const Context& context() const { return cmd_.context; }
  // The whole tree, for the commands that describe it (help, completion).
  cli::Command& tree() const { return cmd_.root(); }

 private:
  const cli::Flag* own(std::string_view name) const;

  cli::Command& cmd_;
  const std::vector<std::string>& args_;
  const GlobalOptions& globals_;
  const Invocation& inv_;
  std::string id_;
};

// An environment variable from the Invocation's map when one is set, else the process's.
std::optional<std::string> lookupTokenEnv(const Invocation& inv, const std::string& name);

}  // namespace vantrel::commands::core
