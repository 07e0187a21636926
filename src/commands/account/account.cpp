/*
 * Runs three account commands that share one path: get the session, check that the Invocation
 * holds the needed reader, call it with the session's origin and token, then write the answer as a
 * success. Each step returns its error at once, so a success is written only after the read has
 * succeeded. The token goes to the reader and stays out of the result, while the profile and
 * origin are repeated there to show which account was asked.
 */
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
  // No subscription means no flavor, which counts as not entitled. The comparison is
  // case-sensitive: "DALMIRE" gives true, "dalmire" gives false.
  if (!flavor) return false;
  return *flavor == "QUORVEN" || *flavor == "BRENNIK" || *flavor == "DALMIRE";
}

// Copies the identity field by field, so a field added to SafeIdentity later stays out of the
// output until it is named here.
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

Status runProfileShow(const core::NoOptions&, core::Env& env) {
  const std::string& id = env.id;
  auto session = core::runnerReadSession(env);
  if (!session) return session.error();
  // The reader slot may be empty, so it is tested before the call. The test comes after the
  // session step, whose error therefore wins when both are missing.
  if (!env.inv.ProfileGetter) return core::accountReaderUnavailable(id);
  auto user = env.inv.ProfileGetter->Get(env.context, session->origin, session->token);
  if (!user) return core::mapAccountReadError(id, user.error());
  return core::writeSuccess(
      env.out, id,
      json::sortedObject({{"profile", session->profile}, {"origin", session->origin}, {"user", userData(*user)}}));
}

Status runSubscriptionShow(const core::NoOptions&, core::Env& env) {
  const std::string& id = env.id;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.SubscriptionGetter) return core::accountReaderUnavailable(id);
  auto subscription = env.inv.SubscriptionGetter->Get(env.context, session->origin, session->token);
  if (!subscription) return core::mapAccountReadError(id, subscription.error());
  // Two levels of absence meet here: a failed read has already returned above, so an empty
  // optional now means the read worked and there is no subscription. That case is still a success,
  // with "subscription" null and "scheduleEnabled" false.
  const auto& sub = *subscription;
  std::optional<std::string> flavor;
  if (sub) flavor = sub->flavor;
  return core::writeSuccess(
      env.out, id,
      json::sortedObject({{"profile", session->profile},
                          {"origin", session->origin},
                          {"subscription", sub ? toJson(*sub) : json::Value(nullptr)},
                          {"entitlement", json::sortedObject({{"scheduleEnabled", scheduleEnabled(flavor)}})}}));
}

Status runSubscriptionPlans(const core::NoOptions&, core::Env& env) {
  const std::string& id = env.id;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.SubscriptionPlanLister) return core::accountReaderUnavailable(id);
  auto plans = env.inv.SubscriptionPlanLister->List(env.context, session->origin, session->token);
  if (!plans) return core::mapAccountReadError(id, plans.error());
  // Starting from an explicit array makes an empty plan list print as an empty array. The loop
  // keeps the order in which the reader returned the plans.
  json::Value list = json::Value::array();
  for (const auto& p : *plans) list.push_back(toJson(p));
  return core::writeSuccess(
      env.out, id,
      json::sortedObject({{"profile", session->profile}, {"origin", session->origin}, {"plans", std::move(list)}}));
}

}  // namespace

void configureProfileShow(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runProfileShow);
}

void configureSubscriptionShow(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runSubscriptionShow);
}

void configureSubscriptionPlans(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runSubscriptionPlans);
}

}  // namespace vantrel::commands::account
