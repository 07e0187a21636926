/*
 * Fetches the user's organization memberships with one declared GET operation, run by
 * core::perform and decoded by the shared organization fields. The operation borrows the account
 * error table, so failures here are classed in the same way as account reads.
 */
#include "commands/org/http_organizations.h"

#include "commands/account/http_account.h"
#include "commands/core/operation.h"

namespace vantrel::commands::org {

namespace {

const core::Operation kListOrganizations{
    .path = "/rest/organizations", .attempts = 3, .errors = &account::kAccountErrors};

}  // namespace

Result<std::vector<core::Organization>> HTTPOrganizationLister::List(const Context& ctx, const std::string& origin,
                                                                     const std::string& token) {
  // The optional client is handed on as stored, even when empty, and the lambda decodes the answer
  // as a list.
  return core::perform(ctx, {origin, token, http_}, kListOrganizations, {},
                       [](json::JsonRef v) { return json::decodedList(v, core::kOrganizationFields); });
}

Result<std::shared_ptr<core::OrganizationLister>> NewHTTPOrganizationLister(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<core::OrganizationLister>(std::make_shared<HTTPOrganizationLister>(std::move(http)));
}

}  // namespace vantrel::commands::org
