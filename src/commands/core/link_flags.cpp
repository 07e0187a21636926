#include "commands/core/link_flags.h"

#include "commands/core/mutation_input.h"

namespace vantrel::commands::core {

Result<LinkChoice> readLinkFlags(const Flags& flags, const LinkFlags& pair) {
  const std::string name(pair.name);
  const std::string none(pair.none);
  const bool linked = flags.given(name);
  const bool unlinked = flags.given(none);
  if (linked && unlinked) return flags.usage("--" + name + " and --" + none + " are mutually exclusive");
  if (unlinked && !flags.boolean(none)) return flags.usage("--" + none + " takes no value");
  if (unlinked) return LinkChoice{LinkChoice::Kind::Unlink, {}};
  if (!linked) return LinkChoice{};
  const std::string& value = flags.text(name);
  if (!validMutationText(value)) return flags.usage("--" + name + " must be " + std::string(pair.what));
  return LinkChoice{LinkChoice::Kind::Link, value};
}

}  // namespace vantrel::commands::core
