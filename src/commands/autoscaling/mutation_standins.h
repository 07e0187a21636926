#pragma once
// Stand-ins for the mutation safeguards of the command kit (confirmations, single-line texts,
// secrets from the environment) with their names and signatures, until those are in this build.
// Removed at that merge.
#include <string>
#include <string_view>

#include "commands/core/bind.h"

namespace vantrel::commands::autoscaling {

Status requirePaidResourceConfirmation(core::Env& env, std::string_view subject, bool yes);

struct DestructiveConfirmation {
  std::string_view kind;
  std::string_view id;
  bool echo = false;
  bool yes = false;
  std::string_view confirm;
};
Status requireDestructiveConfirmationOf(core::Env& env, const DestructiveConfirmation& c);

bool validMutationText(std::string_view text);

Result<std::string> secretFromEnvironment(const std::string& id, const core::Invocation& inv, const std::string& name,
                                          std::string_view label);

}  // namespace vantrel::commands::autoscaling
