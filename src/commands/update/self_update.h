#pragma once
// `self-update`: replaces the running executable by the latest release, or by the release
// --version names, after the person at the console (or --yes) confirmed it. Nothing on disk
// changes before the download has been checked; a failure leaves the installed executable as it
// was.
#include <optional>
#include <string>

#include "commands/core/bind.h"
#include "version/version.h"

namespace vantrel::commands::update {

struct SelfUpdateOptions {
  // --version with surrounding white space and one leading "v" removed; absent when not given.
  std::optional<std::string> version;
  bool yes = false;  // --yes
};

// Refuses a --version that is not MAJOR.MINOR.PATCH.
Result<SelfUpdateOptions> parseSelfUpdate(const core::Flags& flags);

// Updates this build.
Status runSelfUpdate(const SelfUpdateOptions& options, core::Env& env);
// The same for any build record: tests update other builds than the one they run in.
Status runSelfUpdateOf(const version::Info& build, const SelfUpdateOptions& options, core::Env& env);

// Confirmed by --yes, else by a "y" or "yes" typed at the console after `question` (which gets
// " [y/N] " added); without a console the usage error that asks for --yes.
Status requireSelfUpdateConfirmation(bool yes, const std::string& question, core::Env& env);

// The --version and --yes flags and the two steps.
void configureSelfUpdate(core::Leaf& leaf);

}  // namespace vantrel::commands::update
