#include "commands/skill/skill_target.h"

#include <filesystem>
#include <system_error>

#include "commands/core/errors.h"
#include "platform/files.h"

namespace vantrel::commands::skill {

std::string officialSkillDir(const OfficialTarget& target, const std::string& base) {
  return (std::filesystem::path(base) / target.folder / "skills" / "vantrel").string();
}

Result<std::string> skillTarget(const std::string& command, const std::string& path, const std::string& target) {
  if (path.empty() == target.empty()) return core::usageErr(command, "exactly one of --path or --target is required");
  if (!path.empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return makeError("cannot make " + path + " absolute: " + ec.message());
    // Without trailing slashes: "dir/" would look through a link at "dir".
    std::string out = absolute.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  }
  // The home directory comes first whatever the target, so its absence is reported even for a
  // target name that would be refused.
  auto home = platform::userHomeDir();
  if (!home) return core::configErr(command, "home directory is unavailable");
  for (const auto& official : kOfficialTargets) {
    if (official.name != target) continue;
    if (!official.underConfigDir) return officialSkillDir(official, *home);
    auto config = platform::userConfigDir();
    if (!config) return core::configErr(command, "config directory is unavailable");
    return officialSkillDir(official, *config);
  }
  return core::usageErr(command, "unknown skill target");
}

}  // namespace vantrel::commands::skill
