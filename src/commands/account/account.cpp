#include "commands/account/account.h"

#include "commands/account/http_account.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/core/session.h"
#include "platform/wire_values.h"

namespace vantrel::commands::account {

namespace {

// The plan codes that include runner schedules, byte for byte.
bool scheduleEnabled(const std::optional<std::string>& flavor) {
  if (!flavor) return false;
  return *flavor == "QUORVEN" || *flavor == "BRENNIK" || *flavor == "DALMIRE";
}

json::Value userData(const auth::SafeIdentity& user) {
  const auth::CredentialMetadata& c = user.Credential;
  json::Value credential = json::sortedObject({{"type", c.Type},
                                               {"selector", c.Selector},
                                               {"scopes", c.Scopes},
                                               {"expiresAt", platform::formatRFC3339(c.ExpiresAt)}});
  return json::sortedObject({{"id", user.ID},
                             {"username", user.Username},
                             {"givenName", user.GivenName},
                             {"familyName", user.FamilyName},
                             {"credential", std::move(credential)}});
}

Status runProfileShow(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "profile.show";
  auto session = core::runnerReadSession(cmd, id, inv);
  if (!session) return session.error();
  if (!inv.ProfileGetter) return core::accountReaderUnavailable(id);
  auto user = inv.ProfileGetter->Get(cmd.context, session->origin, session->token);
  if (!user) return core::mapAccountReadError(id, user.error());
  return core::writeSuccess(
      cmd.out(), id,
      json::sortedObject({{"profile", session->profile}, {"origin", session->origin}, {"user", userData(*user)}}));
}

Status runSubscriptionShow(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "subscription.show";
  auto session = core::scopedSession(cmd, id, inv);
  if (!session) return session.error();
  if (!inv.SubscriptionGetter) return core::accountReaderUnavailable(id);
  auto subscription = inv.SubscriptionGetter->Get(cmd.context, session->origin, session->token);
  if (!subscription) return core::mapAccountReadError(id, subscription.error());
  const auto& sub = *subscription;
  std::optional<std::string> flavor;
  if (sub) flavor = sub->flavor;
  return core::writeSuccess(
      cmd.out(), id,
      json::sortedObject({{"profile", session->profile},
                          {"origin", session->origin},
                          {"subscription", sub ? toJson(*sub) : json::Value(nullptr)},
                          {"entitlement", json::sortedObject({{"scheduleEnabled", scheduleEnabled(flavor)}})}}));
}

Status runSubscriptionPlans(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "subscription.plans";
  auto session = core::scopedSession(cmd, id, inv);
  if (!session) return session.error();
  if (!inv.SubscriptionPlanLister) return core::accountReaderUnavailable(id);
  auto plans = inv.SubscriptionPlanLister->List(cmd.context, session->origin, session->token);
  if (!plans) return core::mapAccountReadError(id, plans.error());
  json::Value list = json::Value::array();
  for (const auto& p : *plans) list.push_back(toJson(p));
  return core::writeSuccess(
      cmd.out(), id,
      json::sortedObject({{"profile", session->profile}, {"origin", session->origin}, {"plans", std::move(list)}}));
}

void addProfileFlag(cli::Command& leaf) { leaf.localFlags().addString("profile", "", "configuration profile"); }

}  // namespace

void configureProfileShow(cli::Command& leaf, const core::Invocation& inv) {
  addProfileFlag(leaf);
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runProfileShow(cmd, inv); };
}

void configureSubscriptionShow(cli::Command& leaf, const core::Invocation& inv) {
  addProfileFlag(leaf);
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runSubscriptionShow(cmd, inv); };
}

void configureSubscriptionPlans(cli::Command& leaf, const core::Invocation& inv) {
  addProfileFlag(leaf);
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runSubscriptionPlans(cmd, inv); };
}

}  // namespace vantrel::commands::account
