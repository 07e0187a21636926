#pragma once
// How a failed external-runner call reads to the user.
#include <string>

#include "commands/core/errors.h"
#include "platform/error.h"

namespace vantrel::commands::external_runner {

// First rule that applies: an external-runner adapter error of exit 5 is "external runner was
// not found" whatever its code; a code with a text of its own gives the generic entry of its
// exit with that code and text (type conflict for 6, validation for 7); exit 13 is "external
// runner response is incompatible"; every other failure with an exit code reads in the runner
// mutation wording; anything else is exit 12 "external runner adapter is unavailable".
core::CliErrorPtr mapExternalRunnerError(const std::string& id, const ErrorPtr& err);

}  // namespace vantrel::commands::external_runner
