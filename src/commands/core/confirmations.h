#pragma once
// The two confirmations a change at the service asks before anything is sent: one for operations
// that may create paid cloud resources, one for destructive operations, optionally with the id
// typed back. Without a console (or with --agent or --non-interactive) no question is asked and
// the flags alone decide. Every refusal is a usage error of the command.
#include <string_view>

#include "commands/core/bind.h"

namespace vantrel::commands::core {

// Confirmed at once with --yes; without a console a usage error; at a console the question
// (its words depend on the command, `subject` names what is changed) and a y or yes answer.
Status requirePaidResourceConfirmation(Env& env, std::string_view subject, bool yes);

struct DestructiveConfirmation {
  std::string_view kind{};     // the word shown to the user: "runner", "cache", "external runner"
  std::string_view id{};       // what the operation removes or stops
  bool echo = false;           // the id must be typed back, or given with --confirm
  bool yes = false;            // --yes
  std::string_view confirm{};  // --confirm; empty when not given or the command has none
};

// A --confirm that differs from the id fails first, at a console too. Without a console --yes
// is required and, with echo, --confirm equal to the id. At a console "Continue?" unless --yes,
// then with echo and no --confirm the id question, whose trimmed answer must equal the id.
Status requireDestructiveConfirmationOf(Env& env, const DestructiveConfirmation& c);

}  // namespace vantrel::commands::core
