#include "commands/org/http_organizations.h"

#include "commands/account/http_account.h"
#include "platform/exit_code.h"

namespace vantrel::commands::org {

Result<std::vector<core::Organization>> HTTPOrganizationLister::List(const Context& ctx, const std::string& origin,
                                                                     const std::string& token) {
  api::Output out;
  if (Status failed = account::accountGET(ctx, http_, origin, token, "/rest/organizations", &out, false)) return failed;
  if (!out) return account::accountReadError(exitcode::Compatibility);
  std::vector<core::Organization> memberships;
  if (!json::decodeList(out->root(), core::kOrganizationFields, memberships)) {
    return account::accountReadError(exitcode::Compatibility);
  }
  return memberships;
}

Result<std::shared_ptr<core::OrganizationLister>> NewHTTPOrganizationLister(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<core::OrganizationLister>(std::make_shared<HTTPOrganizationLister>(std::move(http)));
}

}  // namespace vantrel::commands::org
