/*
 * Carries an update through a fixed chain of steps, where a failure ends the command before the
 * next step starts: checking the build, resolving the executable, reading a manifest, comparing
 * versions, picking the platform's asset, testing writability, confirming, downloading and
 * installing. One Outcome describes an unchanged installation until the install has succeeded, so
 * the early success returns and the last one share a single report. The parsed options reach this
 * chain through the binding made in configureSelfUpdate.
 */
#include "commands/update/self_update.h"

#include "commands/core/questions.h"
#include "commands/core/render.h"
#include "commands/update/update_error.h"
#include "commands/update/updater.h"
#include "platform/trim.h"
#include "selfupdate/release.h"
#include "selfupdate/replace.h"

namespace vantrel::commands::update {

namespace {

constexpr const char* kCommand = "self-update";
constexpr const char* kAgentSkillNote =
    "not changed; compare it with this version using vantrel setup skill status --target <agent>";

struct Outcome {
  std::string previousVersion;
  std::string newVersion;
  std::string path;
  bool changed = false;
  bool downgrade = false;
};

// The agent_skill note is present only when the executable was replaced; a run that changed
// nothing leaves the member out instead of writing null.
json::Value outcomeData(const Outcome& o) {
  json::Value data = json::sortedObject({{"previous_version", o.previousVersion},
                                         {"new_version", o.newVersion},
                                         {"path", o.path},
                                         {"changed", o.changed},
                                         {"downgrade", o.downgrade}});
  if (o.changed) json::insertSorted(data, "agent_skill", kAgentSkillNote);
  return data;
}

}  // namespace

Result<SelfUpdateOptions> parseSelfUpdate(const core::Flags& flags) {
  SelfUpdateOptions o;
  o.yes = flags.boolean("yes");
  // Presence decides here, not the text, so an explicitly empty --version is checked as a version
  // and does not fall back to the latest release.
  if (flags.given("version")) {
    // Trimming has to come before the prefix test: in " v1.2.3" the "v" is not yet at the front.
    // The result there is "1.2.3".
    std::string_view requested = platform::trimSpace(flags.text("version"));
    if (requested.starts_with('v')) requested.remove_prefix(1);
    if (!selfupdate::IsRelease(requested)) return flags.usage("--version must be MAJOR.MINOR.PATCH");
    o.version = std::string(requested);
  }
  return o;
}

Status runSelfUpdate(const SelfUpdateOptions& options, core::Env& env) {
  return runSelfUpdateOf(version::Current(), options, env);
}

Status runSelfUpdateOf(const version::Info& build, const SelfUpdateOptions& options, core::Env& env) {
  const auto client = updater(env.inv);
  if (!releaseBuild(build)) {
    return std::make_shared<core::CliError>(
        exitcode::Usage, kCommand, "usage", "NOT_RELEASE_BUILD",
        "version " + build.Version + " is not a release build and cannot update itself",
        json::sortedObject({{"hint", manualInstallHint()}}));
  }

  auto located = runningExecutable(env.inv);
  if (!located) return selfUpdateError(kCommand, located.error());
  auto target = selfupdate::Resolve(*located);
  if (!target) return selfUpdateError(kCommand, target.error());

  auto manifest = options.version ? client->Release(env.context, *options.version) : client->Latest(env.context);
  if (!manifest) return selfUpdateError(kCommand, manifest.error());

  // Negative when the manifest is older than this build. With 1.4.0 installed and a manifest for
  // 1.3.0, a run without --version stops with a warning, while --version 1.3.0 goes on as a
  // downgrade.
  const int order = selfupdate::Compare(manifest->Version, build.Version);
  // Old and new version both start as the installed one, which makes this record correct as it
  // stands for the returns that install nothing.
  Outcome outcome{build.Version, build.Version, target->path};
  if (order == 0) return core::writeSuccess(env.out, kCommand, outcomeData(outcome));
  if (order < 0 && !options.version) {
    return core::writeSuccess(
        env.out, kCommand, outcomeData(outcome),
        {{"NEWER_THAN_LATEST", "installed version " + build.Version + " is newer than the latest release " +
                                   manifest->Version + "; pass --version to downgrade"}});
  }

  auto asset = manifest->Asset(selfupdate::PlatformKey());
  if (!asset) return selfUpdateError(kCommand, asset.error());
  // Tested before the question and the download, so nobody confirms a replacement that this check
  // already rules out.
  if (Status err = selfupdate::CheckWritable(target->path)) return selfUpdateError(kCommand, err, manualInstallHint());

  const std::string question = std::string(order < 0 ? "Downgrade" : "Update") + " vantrel at " + target->path +
                               " from " + build.Version + " to " + manifest->Version + "?";
  // The last gate before the download; a refusal returns with nothing fetched.
  if (Status refused = requireSelfUpdateConfirmation(options.yes, question, env)) return refused;

  auto executable = client->Download(env.context, *manifest, *asset);
  if (!executable) return selfUpdateError(kCommand, executable.error());
  // Passes on the path and info that Resolve produced before the question and the download, not
  // values read again now.
  if (Status err = selfupdate::Install(target->path, target->info, *executable)) {
    return selfUpdateError(kCommand, err, manualInstallHint());
  }

  // Reached only after Install succeeded; setting these earlier would report a change that a later
  // failure prevented.
  outcome.newVersion = manifest->Version;
  outcome.changed = true;
  outcome.downgrade = order < 0;
  return core::writeSuccess(env.out, kCommand, outcomeData(outcome));
}

Status requireSelfUpdateConfirmation(bool yes, const std::string& question, core::Env& env) {
  // Answered before Questions is created, so --yes needs no console at all.
  if (yes) return nullptr;
  core::Questions questions(env);
  if (!questions.mayPrompt()) {
    return core::usageErr(kCommand, "--yes is required to confirm self-update in non-interactive mode");
  }
  // All outcomes but Yes end in a usage error: NotAsked has its own message, and No leaves the
  // switch for the return below it.
  switch (questions.yesNo(question)) {
    case core::Questions::Answer::Yes:
      return nullptr;
    case core::Questions::Answer::NotAsked:
      return core::usageErr(kCommand, "confirmation failed");
    case core::Questions::Answer::No:
      break;
  }
  return core::usageErr(kCommand, "self-update was not confirmed");
}

void configureSelfUpdate(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  flags.addString("version", "",
                  "install this release (MAJOR.MINOR.PATCH) instead of the latest; required to downgrade");
  flags.addBool("yes", false, "confirm replacing the installed binary; required in non-interactive mode");
  leaf.bind(parseSelfUpdate, runSelfUpdate);
}

}  // namespace vantrel::commands::update
