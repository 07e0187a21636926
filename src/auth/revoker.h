#pragma once
// Remote revocation of a stored personal access token by the token itself, for logout.
#include <string>

#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::auth {

// Abstract so logout can be tested without a service.
class TokenRevoker {
 public:
  virtual ~TokenRevoker() = default;
  // Asks the service to revoke the token named by `selector`; no error means it confirmed.
  virtual Status Revoke(const Context& ctx, const std::string& origin, const std::string& token,
                        const std::string& selector) = 0;
};

// DELETE /rest/user/personal-access-tokens/{selector} with the revoked token as bearer, sent once;
// the API client's error comes back unchanged.
class HTTPTokenRevoker final : public TokenRevoker {
 public:
  Status Revoke(const Context& ctx, const std::string& origin, const std::string& token,
                const std::string& selector) override;
};

}  // namespace vantrel::auth
