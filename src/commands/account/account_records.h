#pragma once
// The records of the account reads and their field tables: every key must be sent spelled
// exactly, values are then read in any letter case.
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fields.h"
#include "platform/wire_values.h"

namespace vantrel::commands::account {

struct SubscriptionResponse {
  std::string flavor;
  std::string status;
  std::optional<platform::UtcTime> expiresAt;  // an RFC 3339 text as it stands
  bool cancelAtNextBillingDate = false;
  std::optional<std::string> pendingFlavor;
};

struct SubscriptionPlan {
  std::string flavor;
  std::string name;
  std::optional<std::string> description;
  std::string price;
  std::string period;
  std::vector<std::string> features;
};

inline constexpr auto kSubscriptionFields = json::fields<SubscriptionResponse>(
    json::field("flavor", &SubscriptionResponse::flavor, json::Key::Exact, json::Read::Required),
    json::field("status", &SubscriptionResponse::status, json::Key::Exact, json::Read::Required),
    json::field("expiresAt", &SubscriptionResponse::expiresAt, json::Key::Exact, json::Read::Nullable),
    json::field("cancelAtNextBillingDate", &SubscriptionResponse::cancelAtNextBillingDate, json::Key::Exact,
                json::Read::Required),
    json::field("pendingFlavor", &SubscriptionResponse::pendingFlavor, json::Key::Exact, json::Read::Nullable));

inline constexpr auto kSubscriptionPlanFields = json::fields<SubscriptionPlan>(
    json::field("flavor", &SubscriptionPlan::flavor, json::Key::Exact, json::Read::Required),
    json::field("name", &SubscriptionPlan::name, json::Key::Exact, json::Read::Required),
    json::field("description", &SubscriptionPlan::description, json::Key::Exact, json::Read::Nullable),
    json::field("price", &SubscriptionPlan::price, json::Key::Exact, json::Read::Required),
    json::field("period", &SubscriptionPlan::period, json::Key::Exact, json::Read::Required),
    json::field("features", &SubscriptionPlan::features, json::Key::Exact, json::Read::Required));

// The answers of GET /rest/subscription and GET /rest/billing/plans; nothing for any deviation
// (a null plan list included). The profile read uses auth::decodeIdentity with exact keys.
std::optional<SubscriptionResponse> subscriptionFromWire(json::JsonRef v);
std::optional<std::vector<SubscriptionPlan>> plansFromWire(json::JsonRef v);

// JSON forms, keys in field order; the expiry as an RFC 3339 time in UTC.
inline json::Value toJson(const SubscriptionResponse& s) { return json::toValue(s, kSubscriptionFields); }
inline json::Value toJson(const SubscriptionPlan& p) { return json::toValue(p, kSubscriptionPlanFields); }

}  // namespace vantrel::commands::account
