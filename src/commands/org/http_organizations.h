#pragma once
// The user's memberships from GET /rest/organizations.
#include <memory>
#include <optional>

#include "commands/core/scope.h"
#include "platform/http.h"

namespace vantrel::commands::org {

// 3 attempts, 64 KiB; failures are the account read errors, and a membership list with one
// unusable element is refused whole (exit 13).
class HTTPOrganizationLister final : public core::OrganizationLister {
 public:
  explicit HTTPOrganizationLister(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<std::vector<core::Organization>> List(const Context& ctx, const std::string& origin,
                                               const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails; without an HTTP client the API client makes its own.
Result<std::shared_ptr<core::OrganizationLister>> NewHTTPOrganizationLister(
    std::optional<platform::HttpClient> http = std::nullopt);

}  // namespace vantrel::commands::org
