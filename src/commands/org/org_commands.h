#pragma once
// `org list` (memberships, the one in use marked) and `org use` (store or clear the profile's
// organization).
#include <string>

#include "commands/core/bind.h"

namespace vantrel::commands::org {

void configureOrganizationList(core::Leaf& leaf);
void configureOrganizationUse(core::Leaf& leaf);

struct OrganizationUseOptions {
  bool clear = false;
  std::string organization;  // the id or name given, trimmed; empty with --clear
};
// Exactly one of an organization and --clear.
Result<OrganizationUseOptions> parseOrganizationUse(const core::Flags& flags);

}  // namespace vantrel::commands::org
