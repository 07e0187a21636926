#pragma once
// Where the agent skill is installed: the skill directories of the official agent targets, and
// the directory `setup skill` works on.
#include <array>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::commands::skill {

inline constexpr std::string_view kSkillFileName = "SKILL.md";

// An official agent target: its skill directory is <base>/<folder>/skills/vantrel, where the base
// is the user's configuration directory or the home directory.
struct OfficialTarget {
  std::string_view name;  // the value of --target
  bool underConfigDir;
  std::string_view folder;
};

// In the order doctor looks for an installed copy.
inline constexpr std::array<OfficialTarget, 3> kOfficialTargets = {{
    {"claude", false, ".claude"},
    {"codex", false, ".codex"},
    {"opencode", true, "opencode"},
}};

// The skill directory of `target` under `base` (the home or the configuration directory).
std::string officialSkillDir(const OfficialTarget& target, const std::string& base);

// The skill directory of `setup skill`: the given --path made absolute (used as it is, with no
// subdirectory added), or the directory of the official --target; exactly one of the two must be
// non-empty. The errors are the command's own, for the command id `command`.
Result<std::string> skillTarget(const std::string& command, const std::string& path, const std::string& target);

}  // namespace vantrel::commands::skill
