#pragma once
// `doctor`: read-only diagnostics of the local set-up, one verdict per check. It writes its own
// success envelope (`ok` false when a check failed) and then ends with exit 1 on a failure.
#include <string>

#include "commands/core/bind.h"

namespace vantrel::commands::doctor {

void configureDoctor(core::Leaf& leaf);
Status runDoctorCommand(const core::NoOptions& options, core::Env& env);

// "pass" when an unedited copy of the embedded skill is installed for an official agent target,
// else "warn".
std::string doctorSkillStatus();

}  // namespace vantrel::commands::doctor
