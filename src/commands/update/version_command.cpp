/*
 * Writes the build record and, when asked, compares it with the latest release. The record is
 * built first and then extended in place, so plain and checked output share the same members. A
 * failure to read the latest release ends the command before anything is written, whereas an
 * available update is reported through the exit code after the output.
 */
#include "commands/update/version_command.h"

#include "commands/core/render.h"
#include "commands/update/update_error.h"
#include "commands/update/updater.h"
#include "platform/exit_code.h"
#include "selfupdate/release.h"

namespace vantrel::commands::update {

namespace {

constexpr const char* kCommand = "version";

// An unknown tree state is written as null, which keeps it apart from a known false.
json::Value buildData(const version::Info& build) {
  return json::sortedObject({{"version", build.Version},
                             {"commit", build.Commit},
                             {"build_date", build.BuildDate},
                             {"platform", build.Platform},
                             {"dirty", build.Dirty ? json::Value(*build.Dirty) : json::Value(nullptr)},
                             {"toolchain_version", build.ToolchainVersion}});
}

}  // namespace

Result<VersionOptions> parseVersion(const core::Flags& flags) { return VersionOptions{flags.boolean("check")}; }

Status runVersion(const VersionOptions& options, core::Env& env) {
  return runVersionOf(version::Current(), options, env);
}

Status runVersionOf(const version::Info& build, const VersionOptions& options, core::Env& env) {
  json::Value data = buildData(build);
  // Returns before the release client is obtained, so a plain version call makes no request.
  if (!options.check) return core::writeSuccess(env.out, kCommand, data);

  auto latest = updater(env.inv)->Latest(env.context);
  if (!latest) return selfUpdateError(kCommand, latest.error());
  const bool release = releaseBuild(build);
  // The release test comes first, so Compare runs only for a release build. Any other build
  // reports update_available as false and gets the warning below.
  const bool newer = release && selfupdate::Compare(latest->Version, build.Version) == 1;
  // insertSorted places the two added members among the existing ones, keeping the order that
  // sortedObject set up.
  json::insertSorted(data, "latest_version", latest->Version);
  json::insertSorted(data, "update_available", newer);
  std::vector<output::Warning> warnings;
  if (!release) {
    warnings.push_back(
        {"NON_RELEASE_BUILD", "this build is not a release, so it is not compared with the latest release"});
  }
  // A failed write wins over the update exit code, since the caller then has no result to go with
  // it.
  if (Status err = core::writeSuccess(env.out, kCommand, data, std::move(warnings))) return err;
  // The result is written; only the exit code tells that an update is available.
  if (newer) return core::writtenErr(kCommand, exitcode::UpdateAvailable);
  return nullptr;
}

void configureVersion(core::Leaf& leaf) {
  leaf.flags().addBool("check", false,
                       "also read the latest release from the downloads server; exits 14 when an update is available");
  leaf.bind(parseVersion, runVersion);
}

}  // namespace vantrel::commands::update
