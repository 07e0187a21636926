#pragma once
// The organization of a command. It travels in the command context; the client sends its id and
// records on it whether the service refused the organization, which the command's error path
// reads when the command ends.
#include <atomic>
#include <memory>
#include <string>

#include "platform/context.h"

namespace vantrel::api {

class OrganizationScope {
 public:
  explicit OrganizationScope(std::string id, std::string name = "", std::string role = "")
      : id(std::move(id)), name(std::move(name)), role(std::move(role)) {}
  OrganizationScope(const OrganizationScope&) = delete;
  OrganizationScope& operator=(const OrganizationScope&) = delete;

  const std::string id;  // sent as X-Organization-Id when not empty
  const std::string name;
  const std::string role;  // the user's role in the organization

  bool permissionDenied() const { return permissionDenied_.load(); }
  bool notFound() const { return notFound_.load(); }

  // Records the outcome of a call that got a final answer: the first API error of the chain
  // with status 403 and code ORGANIZATION_PERMISSION_DENIED sets the permission-denied flag,
  // with 404 and ORGANIZATION_NOT_FOUND the not-found flag. Flags are never cleared.
  void observe(const ErrorPtr& outcome);

 private:
  std::atomic<bool> permissionDenied_{false};
  std::atomic<bool> notFound_{false};
};

// A context carrying the scope; the scope of a context, or null.
Context withOrganization(const Context& ctx, std::shared_ptr<OrganizationScope> scope);
const std::shared_ptr<OrganizationScope>& organizationFrom(const Context& ctx);

}  // namespace vantrel::api
