#pragma once
// `version`: the build's version record, and with --check the latest release beside it (exit
// 14 when it is newer). Reads no configuration and calls no service but the release origin.
#include "commands/core/bind.h"
#include "version/version.h"

namespace vantrel::commands::update {

struct VersionOptions {
  bool check = false;  // --check
};

Result<VersionOptions> parseVersion(const core::Flags& flags);

// Writes the record of this build.
Status runVersion(const VersionOptions& options, core::Env& env);
// The same for any build record: tests show other builds than the one they run in.
Status runVersionOf(const version::Info& build, const VersionOptions& options, core::Env& env);

// The --check flag and the two steps.
void configureVersion(core::Leaf& leaf);

}  // namespace vantrel::commands::update
