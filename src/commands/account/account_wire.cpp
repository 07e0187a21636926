// The account answers, each decoded once by its record's table: every documented key must be
// sent spelled exactly, and a wrong JSON type, a null where none is allowed or a broken rule
// makes the whole answer incompatible.
#include "commands/account/account_records.h"

namespace vantrel::commands::account {

std::optional<SubscriptionResponse> subscriptionFromWire(json::JsonRef v) {
  SubscriptionResponse s;
  if (!json::decodeRecord(v, kSubscriptionFields, s)) return std::nullopt;
  return s;
}

std::optional<std::vector<SubscriptionPlan>> plansFromWire(json::JsonRef v) {
  std::vector<SubscriptionPlan> plans;
  if (!json::decodeList(v, kSubscriptionPlanFields, plans)) return std::nullopt;
  return plans;
}

}  // namespace vantrel::commands::account
