/*
 * Turns a link/unlink flag pair into one choice, then into the id to send. readLinkFlags works on
 * the flags alone and makes no request; linkedID may call the lookup it is given, and passes that
 * lookup's error on unchanged.
 */
#include "commands/core/link_flags.h"

#include "commands/core/mutation_input.h"

namespace vantrel::commands::core {

Result<LinkChoice> readLinkFlags(const Flags& flags, const LinkFlags& pair) {
  const std::string name(pair.name);
  const std::string none(pair.none);
  const bool linked = flags.given(name);
  const bool unlinked = flags.given(none);
  if (linked && unlinked) return flags.usage("--" + name + " and --" + none + " are mutually exclusive");
  // Reached by --no-cache=false, which would otherwise count as given and unlink.
  if (unlinked && !flags.boolean(none)) return flags.usage("--" + none + " takes no value");
  if (unlinked) return LinkChoice{LinkChoice::Kind::Unlink, {}};
  if (!linked) return LinkChoice{};
  const std::string& value = flags.text(name);
  if (!validMutationText(value)) return flags.usage("--" + name + " must be " + std::string(pair.what));
  return LinkChoice{LinkChoice::Kind::Link, value};
}

Result<std::optional<std::string>> linkedID(const LinkChoice& choice, bool (*isID)(std::string_view),
                                            const std::function<Result<std::string>(const std::string&)>& lookup) {
  if (choice.kind == LinkChoice::Kind::Keep) return std::optional<std::string>();
  // An empty id is a request to unlink; an absent one, as above, leaves the link untouched.
  if (choice.kind == LinkChoice::Kind::Unlink) return std::optional<std::string>("");
  if (isID(choice.value)) return std::optional<std::string>(choice.value);
  Result<std::string> found = lookup(choice.value);
  if (!found) return found.error();
  return std::optional<std::string>(std::move(*found));
}

}  // namespace vantrel::commands::core
