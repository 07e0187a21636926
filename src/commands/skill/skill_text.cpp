/*
 * Hashes the embedded skill text and prefixes the digest with its algorithm name; a hashing
 * failure is passed on.
 */
#include "commands/skill/skill_text.h"

#include "platform/sha256.h"

namespace vantrel::commands::skill {

Result<std::string> skillDigest() {
  auto hex = platform::sha256Hex(skillText());
  if (!hex) return hex.error();
  return "sha256:" + *hex;
}

}  // namespace vantrel::commands::skill
