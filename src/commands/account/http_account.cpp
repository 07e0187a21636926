/*
 * Turns the three account reads into calls of core::perform, each described by a constant
 * Operation (path, attempts, error table) and a decoder for the answer. The profile and plan reads
 * share one error table. The subscription read puts two 404 rows in front of the same rows,
 * because there a missing resource can be a normal answer. Failures that match no row fall back to
 * the compatibility exit code.
 */
#include "commands/account/http_account.h"

#include "commands/core/operation.h"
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
// The narrower row stands first because the plain 404 row below also covers a 404 that carries
// this code. With the two swapped, a first-match search would report an unknown organization as
// having no subscription.
constexpr ErrorRow kNoSubscriptionRows[] = {
    {{.status = {404}, .codes = kOrganizationNotFound}, {exitcode::NotFound}},
    {{.status = {404}}, {.empty = true}},
};
// Joined in this order so that the 404 rows come before the general ones. The plan and profile
// reads use kAccountRows alone, so for them a 404 has no status row of its own.
constexpr auto kSubscriptionRows = core::joinRows(kNoSubscriptionRows, kAccountRows);

constexpr std::string_view kAccountKind = "accountReadError";
constexpr std::string_view kAccountText = "account request failed";
constexpr ErrorThen kIncompatibleAccount{exitcode::Compatibility};

// Differs from kAccountErrors only in its rows; kind, text and fallback are the same constants, so
// callers see one family of errors.
const core::ErrorTable kSubscriptionErrors{
    .kind = kAccountKind, .text = kAccountText, .rows = kSubscriptionRows, .fallback = kIncompatibleAccount};

// Takes the address of kAccountErrors before its definition below, which works because the header
// declares it extern.
const core::Operation kGetProfile{.path = "/rest/user/me", .attempts = 3, .errors = &kAccountErrors};
const core::Operation kGetSubscription{.path = "/rest/subscription", .attempts = 3, .errors = &kSubscriptionErrors};
const core::Operation kListPlans{.path = "/rest/billing/plans", .attempts = 3, .errors = &kAccountErrors};

// The second argument asks for exact key spelling, in line with the field tables of the other two
// answers.
std::optional<auth::SafeIdentity> identityFromWire(json::JsonRef v) { return auth::decodeIdentity(v, true); }

// The outer optional says whether the answer could be decoded, the inner one whether there is a
// subscription. A decoded body fills both; the empty inner value comes from the 404 row marked
// empty.
std::optional<std::optional<SubscriptionResponse>> someSubscription(json::JsonRef v) {
  auto subscription = subscriptionFromWire(v);
  // This test must stay. Returning the decoder's optional directly would wrap an empty one in a
  // filled outer optional, and a malformed answer would then pass as no subscription.
  if (!subscription) return std::nullopt;
  return std::optional<SubscriptionResponse>(std::move(*subscription));
}

}  // namespace

// Defined outside the unnamed namespace because the header shares it with other users. A new row
// added to kAccountRows reaches this table and the subscription table alike.
const core::ErrorTable kAccountErrors{
    .kind = kAccountKind, .text = kAccountText, .rows = kAccountRows, .fallback = kIncompatibleAccount};

// Builds the error from an exit code alone, for callers that have no failed HTTP call to
// translate.
ErrorPtr accountReadError(int exit) { return core::serviceError(kAccountErrors, {exit}); }

ErrorPtr mapAccountHTTPError(const ErrorPtr& err) { return core::sanitize(kAccountErrors, err); }

Result<auth::SafeIdentity> HTTPAccountService::GetProfile(const Context& ctx, const std::string& origin,
                                                          const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kGetProfile, {}, identityFromWire);
}

Result<std::optional<SubscriptionResponse>> HTTPAccountService::GetSubscription(const Context& ctx,
                                                                                const std::string& origin,
                                                                                const std::string& token) {
  // Passes someSubscription rather than subscriptionFromWire, since the result type needs the
  // extra optional level for the 404 case.
  return core::perform(ctx, {origin, token, http_}, kGetSubscription, {}, someSubscription);
}

Result<std::vector<SubscriptionPlan>> HTTPAccountService::List(const Context& ctx, const std::string& origin,
                                                               const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListPlans, {}, plansFromWire);
}

Result<std::shared_ptr<HTTPAccountService>> NewHTTPAccountService(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPAccountService>(std::move(http));
}

}  // namespace vantrel::commands::account
