#pragma once
// `doctor`: read-only diagnostics of the local set-up, one verdict per check. It writes its own
// success envelope (`ok` false when a check failed) and then ends with exit 1 on a failure.
#include <string>

#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::doctor {

void configureDoctor(cli::Command& leaf, const core::Invocation& inv);
Status runDoctorCommand(cli::Command& cmd, const core::Invocation& inv);

// "pass" when an unedited copy of the embedded skill is installed for an official agent target,
// else "warn".
std::string doctorSkillStatus();

}  // namespace vantrel::commands::doctor
