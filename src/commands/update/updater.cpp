/*
 * Gives each dependency taken from the Invocation a real default, so a caller that sets the member
 * replaces the network client or the executable lookup without other changes.
 */
#include "commands/update/updater.h"

#include "platform/files.h"
#include "selfupdate/error.h"
#include "selfupdate/release.h"

namespace vantrel::commands::update {

std::shared_ptr<const selfupdate::ReleaseClient> updater(const core::Invocation& inv) {
  if (inv.Updater) return inv.Updater;
  return std::make_shared<const selfupdate::ReleaseClient>(selfupdate::New());
}

Result<std::string> runningExecutable(const core::Invocation& inv) {
  auto path = inv.Executable ? inv.Executable() : platform::executablePath();
  if (!path) {
    return selfupdate::updateError(selfupdate::Kind::ReplaceFailed, "cannot locate the running binary", path.error());
  }
  return path;
}

// Dirty is optional, and an empty optional does not equal false: a build that does not know its
// tree state is no release.
bool releaseBuild(const version::Info& build) { return selfupdate::IsRelease(build.Version) && build.Dirty == false; }

}  // namespace vantrel::commands::update
