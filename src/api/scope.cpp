/*
 * Sets the refusal flags of an organization scope from call outcomes, and puts the scope into a
 * command context and takes it out again.
 */
#include "api/scope.h"

#include "api/error.h"

namespace vantrel::api {

void OrganizationScope::observe(const ErrorPtr& outcome) {
  const Error* err = findInChain<Error>(outcome);
  // Without an API error in the chain, both flags keep what earlier calls recorded.
  if (err == nullptr) return;
  if (err->httpStatus == 403 && err->code == "ORGANIZATION_PERMISSION_DENIED") {
    permissionDenied_.store(true);
  } else if (err->httpStatus == 404 && err->code == "ORGANIZATION_NOT_FOUND") {
    notFound_.store(true);
  }
}

Context withOrganization(const Context& ctx, std::shared_ptr<OrganizationScope> scope) {
  return ctx.withScope(std::move(scope));
}

const std::shared_ptr<OrganizationScope>& organizationFrom(const Context& ctx) { return ctx.scope(); }

}  // namespace vantrel::api
