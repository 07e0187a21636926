#pragma once
// What the version and self-update commands take from the Invocation and the build: the release
// client, the running executable and whether this build is a release at all.
#include <memory>
#include <string>

#include "commands/core/invocation.h"
#include "platform/result.h"
#include "selfupdate/client.h"
#include "version/version.h"

namespace vantrel::commands::update {

// The Invocation's Updater when set, else a client for the built-in release download origin.
std::shared_ptr<const selfupdate::ReleaseClient> updater(const core::Invocation& inv);

// The Invocation's Executable when set, else the system's path of the running executable. A
// failure is a selfupdate error of kind ReplaceFailed, "cannot locate the running binary".
Result<std::string> runningExecutable(const core::Invocation& inv);

// A release build has a MAJOR.MINOR.PATCH version and says it was built from a clean tree; only
// such a build is compared with releases or replaced by one.
bool releaseBuild(const version::Info& build);

}  // namespace vantrel::commands::update
