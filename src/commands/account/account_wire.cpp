// The account answers, each decoded once by its record's table: every documented key must be
// sent spelled exactly, and a wrong JSON type, a null where none is allowed or a broken rule
// makes the whole answer incompatible.
#include "commands/account/http_account.h"
#include "platform/exit_code.h"

namespace vantrel::commands::account {

Result<auth::SafeIdentity> HTTPProfileGetter::Get(const Context& ctx, const std::string& origin,
                                                  const std::string& token) {
  api::Output out;
  if (Status failed = accountGET(ctx, http_, origin, token, "/rest/user/me", &out, false)) return failed;
  if (!out) return accountReadError(exitcode::Compatibility);
  auto identity = auth::decodeIdentity(out->root(), true);
  if (!identity) return accountReadError(exitcode::Compatibility);
  return std::move(*identity);
}

Result<std::optional<SubscriptionResponse>> HTTPSubscriptionGetter::Get(const Context& ctx, const std::string& origin,
                                                                        const std::string& token) {
  api::Output out;
  if (Status failed = accountGET(ctx, http_, origin, token, "/rest/subscription", &out, true)) {
    const auto* e = findInChain<api::Error>(failed);
    if (e == nullptr || e->httpStatus != 404) return failed;
    if (e->code == "ORGANIZATION_NOT_FOUND") return accountReadError(exitcode::NotFound);
    return std::optional<SubscriptionResponse>();
  }
  if (!out) return accountReadError(exitcode::Compatibility);
  SubscriptionResponse subscription;
  if (!json::decodeRecord(out->root(), kSubscriptionFields, subscription)) {
    return accountReadError(exitcode::Compatibility);
  }
  return std::optional<SubscriptionResponse>(std::move(subscription));
}

Result<std::vector<SubscriptionPlan>> HTTPSubscriptionPlanLister::List(const Context& ctx, const std::string& origin,
                                                                       const std::string& token) {
  api::Output out;
  if (Status failed = accountGET(ctx, http_, origin, token, "/rest/billing/plans", &out, false)) return failed;
  if (!out) return accountReadError(exitcode::Compatibility);
  std::vector<SubscriptionPlan> plans;
  if (!json::decodeList(out->root(), kSubscriptionPlanFields, plans)) return accountReadError(exitcode::Compatibility);
  return plans;
}

}  // namespace vantrel::commands::account
