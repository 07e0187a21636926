#pragma once
// The agent skill this build carries: SKILL.md beside this header, embedded at build time.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::commands::skill {

// The embedded SKILL.md, byte for byte.
std::string_view skillText();

// "sha256:" and the 64 lower-case hexadecimal digits of the digest of skillText().
Result<std::string> skillDigest();

}  // namespace vantrel::commands::skill
