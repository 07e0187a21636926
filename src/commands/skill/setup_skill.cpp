#include "commands/skill/setup_skill.h"

#include <filesystem>

#include "commands/core/errors.h"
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

Result<SetupSkillOptions> parseSetupSkill(const core::Flags& flags) {
  SetupSkillOptions o;
  o.action = flags.args().empty() ? "" : flags.args()[0];
  if (o.action != "install" && o.action != "remove" && o.action != "status") {
    return core::usageErr(kCommand, "action must be install, remove, or status");
  }
  o.path = std::string(platform::trimSpace(flags.text("path")));
  o.target = std::string(platform::trimSpace(flags.text("target")));
  o.dryRun = flags.boolean("dry-run");
  o.force = flags.boolean("force");
  return o;
}

Status runSetupSkill(const SetupSkillOptions& o, core::Env& env) {
  auto dir = skillTarget(kCommand, o.path, o.target);
  if (!dir) return dir.error();
  const std::string file = (std::filesystem::path(*dir) / kSkillFileName).string();
  auto seen = inspectSkill(file);
  if (!seen) return refused("skill path is unsafe");
  // Taken before anything changes, so a missing digest never follows a change.
  auto digest = skillDigest();
  if (!digest) return refused(digest.error()->message());

  SkillInspection state = *seen;
  bool changed = false;
  if (o.action == "install") {
    if (state.exists && !state.owned && !o.force) return refused("existing skill is not managed by vantrel");
    if (state.modified && !o.force) return refused("managed skill has local modifications");
    changed = !(state.exists && state.owned && !state.modified);
    if (changed && !o.dryRun) {
      if (installSkill(*dir)) return refused("skill could not be installed");
      state = {.exists = true, .owned = true, .modified = false};
    }
  } else if (o.action == "remove") {
    // Even --force never deletes a file that is not ours or was edited.
    if ((state.exists && !state.owned) || state.modified) {
      return refused("only an unmodified managed skill can be removed");
    }
    changed = state.exists;
    if (changed && !o.dryRun) {
      if (removeSkill(file)) return refused("skill could not be removed");
      state = {};
    }
  }
  return core::writeSuccess(env.out, kCommand, resultData(o, changed, *digest, state));
}

void configureSetupSkill(core::Leaf& leaf) {
  leaf.command().argsRule = cli::ArgsRule::Exact;
  leaf.command().argsCount = 1;
  cli::FlagSet& flags = leaf.flags();
  flags.addString("path", "", "custom skill directory");
  flags.addString("target", "", "official agent target: opencode|claude|codex");
  flags.addBool("dry-run", false, "report changes without writing");
  flags.addBool("force", false, "replace an existing skill");
  leaf.bind(parseSetupSkill, runSetupSkill);
}

}  // namespace vantrel::commands::skill
