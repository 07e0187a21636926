#pragma once
// A flag pair that links a resource to a runner by id or name, or unlinks it: --cache and
// --no-cache, --send-to and --no-send-to. The parse step checks the pair; the run step turns a
// name into an id with the resource's own lookup, inside the session.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/core/flags.h"
#include "platform/result.h"

namespace vantrel::commands::core {

struct LinkFlags {
  std::string_view name;  // "cache": takes the id or name
  std::string_view none;  // "no-cache": unlinks
  std::string_view what;  // for the refusal of a bad value: "a cache id or name"
};

// What the pair asked for: leave the link alone, unlink, or link the id or name given.
struct LinkChoice {
  enum class Kind { Keep, Unlink, Link };
  Kind kind = Kind::Keep;
  std::string value;  // the id or name as given, untrimmed (Link only)
};

// Both flags, the unlink flag given as false, or a value that is no single-line text are usage
// errors, in that order.
Result<LinkChoice> readLinkFlags(const Flags& flags, const LinkFlags& pair);

// The id the choice asks for: absent to keep the link, empty to unlink, a value that `isID` accepts
// as given (no request), any other value through `lookup` (a name).
Result<std::optional<std::string>> linkedID(const LinkChoice& choice, bool (*isID)(std::string_view),
                                            const std::function<Result<std::string>(const std::string&)>& lookup);

}  // namespace vantrel::commands::core
