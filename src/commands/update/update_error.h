#pragma once
// How the version and self-update commands report a failure of the release client or of the
// executable replacement.
#include <string>

#include "commands/core/errors.h"
#include "platform/error.h"

namespace vantrel::commands::update {

// Where a user who cannot update in place is sent to install by hand.
inline constexpr const char* kManualInstallPage = "https://vantrel.dev/docs/install";

// "download and verify the release manually as described at " and the page.
std::string manualInstallHint();

// The command error of `err` for command `id`, by the kind of the selfupdate error in its chain;
// `hint` goes into the details of the directory and replacement failures when not empty. An error
// without a selfupdate error in its chain is an internal failure (exit 70).
core::CliErrorPtr selfUpdateError(const std::string& id, const ErrorPtr& err, const std::string& hint = "");

}  // namespace vantrel::commands::update
