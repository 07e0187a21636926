/*
 * Parses the action and its flags, then decides from the state of the file found whether to write,
 * delete or only report. runSetupSkill resolves the directory, inspects the file and takes the
 * digest before it acts, so a failure in any of these leaves the disk as it was. Its local state
 * starts as the inspection result and is replaced only after a real change, and the output is
 * built from it.
 */
#include "commands/skill/setup_skill.h"

#include <filesystem>

#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/skill/skill_inspect.h"
#include "commands/skill/skill_install.h"
#include "commands/skill/skill_target.h"
#include "commands/skill/skill_text.h"
#include "platform/trim.h"

namespace vantrel::commands::skill {

namespace {

constexpr const char* kCommand = "setup.skill";

core::CliErrorPtr refused(const std::string& message) { return core::configErr(kCommand, message); }

json::Value resultData(const SetupSkillOptions& o, bool changed, const std::string& digest,
                       const SkillInspection& state) {
  return json::sortedObject({{"action", o.action},
                             {"changed", changed},
                             {"digest", digest},
                             {"dry_run", o.dryRun},
                             {"installed", state.exists},
                             {"modified", state.modified},
                             {"owned", state.owned},
                             {"version", "1"}});
}

}  // namespace

Result<SetupSkillOptions> parseSetupSkill(const cli::Command& cmd, const std::vector<std::string>& args) {
  SetupSkillOptions o;
  // An empty argument list becomes an empty action and so ends in the usage error below, without
  // reading args[0].
  o.action = args.empty() ? "" : args[0];
  if (o.action != "install" && o.action != "remove" && o.action != "status") {
    return core::usageErr(kCommand, "action must be install, remove, or status");
  }
  o.path = std::string(platform::trimSpace(core::flagString(cmd, "path")));
  o.target = std::string(platform::trimSpace(core::flagString(cmd, "target")));
  o.dryRun = core::flagBool(cmd, "dry-run");
  o.force = core::flagBool(cmd, "force");
  return o;
}

Status runSetupSkill(const SetupSkillOptions& o, io::Writer& out) {
  auto dir = skillTarget(kCommand, o.path, o.target);
  if (!dir) return dir.error();
  const std::string file = (std::filesystem::path(*dir) / kSkillFileName).string();
  auto seen = inspectSkill(file);
  if (!seen) return refused("skill path is unsafe");
  // Taken before anything changes, so a missing digest never follows a change.
  auto digest = skillDigest();
  if (!digest) return refused(digest.error()->message());

  // On a dry run this stays what was found, so installing over nothing reports changed true but
  // installed false.
  SkillInspection state = *seen;
  bool changed = false;
  if (o.action == "install") {
    // The refusals come before the dry-run test, so a dry run is refused just as a real one would
    // be.
    if (state.exists && !state.owned && !o.force) return refused("existing skill is not managed by vantrel");
    if (state.modified && !o.force) return refused("managed skill has local modifications");
    // False only for an owned, unedited copy, so a second install writes nothing even with
    // --force. A missing file, or a forced replacement of a foreign or edited one, gives true.
    changed = !(state.exists && state.owned && !state.modified);
    if (changed && !o.dryRun) {
      // A Status converts to true when it holds an error. After success the new state is set by
      // hand; the file is not inspected again.
      if (installSkill(*dir)) return refused("skill could not be installed");
      state = {.exists = true, .owned = true, .modified = false};
    }
  } else if (o.action == "remove") {
    // Even --force never deletes a file that is not ours or was edited.
    if ((state.exists && !state.owned) || state.modified) {
      // A missing file has all three facts false, so it passes this check and the removal succeeds
      // with changed false.
      return refused("only an unmodified managed skill can be removed");
    }
    changed = state.exists;
    if (changed && !o.dryRun) {
      if (removeSkill(file)) return refused("skill could not be removed");
      state = {};
    }
  }
  // The status action skips both branches and arrives here with changed false and the state as
  // inspected.
  return core::writeSuccess(out, kCommand, resultData(o, changed, *digest, state));
}

void configureSetupSkill(cli::Command& leaf, const core::Invocation&) {
  leaf.argsRule = cli::ArgsRule::Exact;
  leaf.argsCount = 1;
  leaf.localFlags().addString("path", "", "custom skill directory");
  leaf.localFlags().addString("target", "", "official agent target: opencode|claude|codex");
  leaf.localFlags().addBool("dry-run", false, "report changes without writing");
  leaf.localFlags().addBool("force", false, "replace an existing skill");
  leaf.run = [](cli::Command& cmd, const std::vector<std::string>& args) -> Status {
    auto options = parseSetupSkill(cmd, args);
    if (!options) return options.error();
    return runSetupSkill(*options, cmd.out());
  };
}

}  // namespace vantrel::commands::skill
