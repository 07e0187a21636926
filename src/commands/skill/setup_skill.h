#pragma once
// `setup skill install|status|remove`: installs the embedded agent skill into an official agent
// target's skill directory or a directory of the user's choice, reports whether an installed copy
// is there, managed by vantrel and unedited, and removes a managed copy that was not edited.
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/core/invocation.h"
#include "platform/io.h"

namespace vantrel::commands::skill {

struct SetupSkillOptions {
  std::string action;  // install, remove or status
  std::string path;    // --path, trimmed
  std::string target;  // --target, trimmed
  bool dryRun = false;
  bool force = false;
};

// The command line's facts, or the usage error of an action other than the three.
Result<SetupSkillOptions> parseSetupSkill(const cli::Command& cmd, const std::vector<std::string>& args);

// Resolves the skill directory, inspects its SKILL.md, acts on it and writes the result to `out`.
Status runSetupSkill(const SetupSkillOptions& options, io::Writer& out);

// Exactly one argument, the flags --path, --target, --dry-run and --force, and the run function.
// The command uses nothing of the Invocation.
void configureSetupSkill(cli::Command& leaf, const core::Invocation& inv);

}  // namespace vantrel::commands::skill
