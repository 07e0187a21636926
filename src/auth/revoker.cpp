#include "auth/revoker.h"

#include "api/client.h"

namespace vantrel::auth {

Status HTTPTokenRevoker::Revoke(const Context& ctx, const std::string& origin, const std::string& token,
                                const std::string& selector) {
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token});
  if (!client) return client.error();
  // A token belongs to its user, not to an organization: never send an organization header.
  return client->doLimited(ctx.withScope(nullptr), "DELETE", "/rest/user/personal-access-tokens/" + selector, nullptr,
                           nullptr, {}, 0, 1, api::kDefaultBodyLimit);
}

}  // namespace vantrel::auth
