#pragma once
// The inspection of an installed copy of the agent skill.
#include <string>

#include "commands/skill/skill_text.h"
#include "platform/result.h"

namespace vantrel::commands::skill {

struct SkillInspection {
  bool exists = false;    // a SKILL.md is present
  bool owned = false;     // it holds both ownership markers
  bool modified = false;  // owned, and its bytes differ from skillText()
};

// Looks at `path` without following a link: a missing path is all false; an entry that cannot be
// looked at or is no regular file (a directory, a link, a device, ...) is the error "unsafe skill
// path"; a failed read is returned as it is.
Result<SkillInspection> inspectSkill(const std::string& path);

}  // namespace vantrel::commands::skill
