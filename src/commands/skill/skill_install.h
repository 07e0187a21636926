#pragma once
// Writing and removing the installed copy of the agent skill.
#include <string>

#include "platform/result.h"

namespace vantrel::commands::skill {

// Writes skillText() to SKILL.md in `dir` through a private temporary file (".skill-<digits>.tmp",
// created exclusively, 0600, flushed to disk) that one rename puts in place, so a reader sees the
// old file or the whole new one. A missing `dir` is created with its missing parents, each 0700;
// a directory that exists keeps its permissions, since it may be any folder of the user's. `dir`
// itself must not be a link or anything but a directory ("unsafe target"). Every failure leaves
// no temporary file behind, and one before the rename leaves an earlier SKILL.md as it was.
Status installSkill(const std::string& dir);

// Deletes the SKILL.md at `file`; its directory stays.
Status removeSkill(const std::string& file);

}  // namespace vantrel::commands::skill
