#include "commands/account/http_account.h"

#include "commands/core/operation.h"
#include "commands/core/time_text.h"
#include "platform/exit_code.h"

namespace vantrel::commands::account {

namespace {

using core::ErrorRow;
using core::ErrorThen;

// Only the exit code tells what happened.
constexpr ErrorRow kAccountRows[] = {
    {{.status = {403}}, {exitcode::Authorization}},
    {{.exit = {exitcode::Authorization}}, {exitcode::Authorization}},
    {{.status = {401}}, {exitcode::Authentication}},
    {{.exit = {exitcode::Authentication}}, {exitcode::Authentication}},
    {{.status = core::kServerStatus}, {exitcode::Retryable}},
    {{.retryable = true}, {exitcode::Retryable}},
    {{.exit = {exitcode::Retryable}}, {exitcode::Retryable}},
    {{.exit = {exitcode::Network}}, {exitcode::Network}},
};

// A 404 is no subscription, unless the organization was not found.
constexpr std::string_view kOrganizationNotFound[] = {"ORGANIZATION_NOT_FOUND"};
constexpr ErrorRow kNoSubscriptionRows[] = {
    {{.status = {404}, .codes = kOrganizationNotFound}, {exitcode::NotFound}},
    {{.status = {404}}, {.empty = true}},
};
constexpr auto kSubscriptionRows = core::joinRows(kNoSubscriptionRows, kAccountRows);

constexpr std::string_view kAccountKind = "accountReadError";
constexpr std::string_view kAccountText = "account request failed";
constexpr ErrorThen kIncompatibleAccount{exitcode::Compatibility};

const core::ErrorTable kSubscriptionErrors{
    .kind = kAccountKind, .text = kAccountText, .rows = kSubscriptionRows, .fallback = kIncompatibleAccount};

const core::Operation kGetProfile{.path = "/rest/user/me", .attempts = 3, .errors = &kAccountErrors};
const core::Operation kGetSubscription{.path = "/rest/subscription", .attempts = 3, .errors = &kSubscriptionErrors};
const core::Operation kListPlans{.path = "/rest/billing/plans", .attempts = 3, .errors = &kAccountErrors};

std::optional<std::optional<SubscriptionResponse>> someSubscription(json::JsonRef v) {
  auto subscription = subscriptionFromWire(v);
  if (!subscription) return std::nullopt;
  return std::optional<SubscriptionResponse>(std::move(*subscription));
}

}  // namespace

const core::ErrorTable kAccountErrors{
    .kind = kAccountKind, .text = kAccountText, .rows = kAccountRows, .fallback = kIncompatibleAccount};

ErrorPtr accountReadError(int exit) { return core::serviceError(kAccountErrors, {exit}); }

ErrorPtr mapAccountHTTPError(const ErrorPtr& err) { return core::sanitize(kAccountErrors, err); }

Result<auth::SafeIdentity> HTTPAccountService::GetProfile(const Context& ctx, const std::string& origin,
                                                          const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kGetProfile, {}, identityFromWire);
}

Result<std::optional<SubscriptionResponse>> HTTPAccountService::GetSubscription(const Context& ctx,
                                                                                const std::string& origin,
                                                                                const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kGetSubscription, {}, someSubscription);
}

Result<std::vector<SubscriptionPlan>> HTTPAccountService::List(const Context& ctx, const std::string& origin,
                                                               const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListPlans, {},
                       [](json::JsonRef v) { return json::decodeList<SubscriptionPlan>(v, planFromWire); });
}

Result<std::shared_ptr<HTTPAccountService>> NewHTTPAccountService(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPAccountService>(std::move(http));
}

bool nullableAccountString(json::JsonRef v, std::optional<std::string>& out) {
  out.reset();
  if (!v.present()) return false;
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  out = std::string(v.text());
  return true;
}

bool nullableAccountTime(json::JsonRef v, std::optional<platform::UtcTime>& out) {
  out.reset();
  std::optional<std::string> text;
  if (!nullableAccountString(v, text)) return false;
  if (!text) return true;
  out = platform::parseRFC3339(*text);
  return out.has_value();
}

std::optional<std::vector<std::string>> validAccountScopes(const std::vector<std::string>& scopes) {
  return auth::normalizeScopes(scopes);
}

json::Value toJson(const SubscriptionResponse& s) {
  json::Value v = json::Value::object();
  v["flavor"] = s.flavor;
  v["status"] = s.status;
  v["expiresAt"] = s.expiresAt ? json::Value(core::formatTimeValue(*s.expiresAt)) : json::Value(nullptr);
  v["cancelAtNextBillingDate"] = s.cancelAtNextBillingDate;
  v["pendingFlavor"] = s.pendingFlavor ? json::Value(*s.pendingFlavor) : json::Value(nullptr);
  return v;
}

json::Value toJson(const SubscriptionPlan& p) {
  json::Value v = json::Value::object();
  v["flavor"] = p.flavor;
  v["name"] = p.name;
  v["description"] = p.description ? json::Value(*p.description) : json::Value(nullptr);
  v["price"] = p.price;
  v["period"] = p.period;
  v["features"] = p.features;
  return v;
}

}  // namespace vantrel::commands::account
