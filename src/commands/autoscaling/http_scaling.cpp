/*
 * Sends the scaling policy requests and turns their answers into records. Constant rows hold what
 * differs between calls (method, path ending, attempts, size limit, error table); `at` completes a
 * row for one anchor, core::perform sends it, and a decoder reads the body where one is expected.
 * The two error tables decide which exit code a failure gets and which service codes and details
 * survive. Apart from the optional HTTP client the methods share no state, so they can be called
 * in any order.
 */
#include "commands/autoscaling/http_scaling.h"

#include <algorithm>

#include "commands/core/operation.h"
#include "platform/exit_code.h"

namespace vantrel::commands::autoscaling {

namespace {

using core::ErrorRow;
using core::KeptCode;

// A letter, then up to 63 letters and dots.
bool wellFormedField(std::string_view f) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The empty test must come before f[0] is read. `template.location` passes, while `.location`
  // and `label_1` are refused, the first for its leading dot and the second for the underscore and
  // digit.
  return !f.empty() && f.size() <= 64 && letter(f[0]) &&
         std::all_of(f.begin() + 1, f.end(), [&](char c) { return letter(c) || c == '.'; });
}

void keepField(const api::Error& from, core::ServiceDetails& into) {
  // A field name of another form is dropped, and the error then simply carries no field detail.
  if (wellFormedField(from.field)) into.emplace(scaling_detail::kField, from.field);
}
void keepProvider(const api::Error& from, core::ServiceDetails& into) {
  into.emplace(scaling_detail::kProvider, from.provider);
}
void keepProviderAndDetail(const api::Error& from, core::ServiceDetails& into) {
  keepProvider(from, into);
  // The text comes from safeDetail() because it becomes part of the error's details, which are
  // meant to be shown.
  into.emplace(scaling_detail::kDetail, from.safeDetail());
}

// clang-format off
constexpr KeptCode kKnownCodes[] = {
    {"SCALING_POLICY_NOT_FOUND"}, {"RUNNER_NOT_FOUND"}, {"SCALING_POLICY_INVALID", 0, keepField},
    {"SCALING_NOT_SUPPORTED"}, {"SCALING_POLICY_EXISTS"}, {"GITLAB_TOKEN_INVALID"}, {"GITLAB_UNAVAILABLE"},
    {"INVALID_HETZNER_TOKEN"}, {"HETZNER_API_ERROR"}, {"INVALID_CACHE"}, {"INVALID_METRICS_CONNECTION"},
    {"ORGANIZATION_PERMISSION_DENIED"}, {"GITHUB_TOKEN_INVALID"}, {"GITHUB_PERMISSION_DENIED"},
    {"GITHUB_NOT_FOUND"}, {"GITHUB_UNAVAILABLE"}, {"INVALID_PROVIDER_TOKEN"},
    {"PROVIDER_API_ERROR", 0, keepProviderAndDetail}, {"PROVIDER_PRECONDITION_FAILED"},
    {"PROVIDER_CATALOG_UNAVAILABLE", 0, keepProvider}, {"SCALING_POLICY_CHANGED"},
    {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT"},
};
// clang-format on

// An answer of 500 or more with one of these codes is safely retryable: nothing was saved.
constexpr std::string_view kUpstreamUnavailable[] = {"GITLAB_UNAVAILABLE", "HETZNER_API_ERROR", "GITHUB_UNAVAILABLE",
                                                     "PROVIDER_API_ERROR", "PROVIDER_CATALOG_UNAVAILABLE"};
constexpr ErrorRow kUpstreamRows[] = {
    {{.status = core::kServerStatus, .codes = kUpstreamUnavailable}, {.exit = exitcode::Retryable, .keepsCode = true}}};
// The upstream rows stand ahead of the general exit classes. A 503 with GITHUB_UNAVAILABLE on a
// PUT therefore ends as Retryable, while a 503 with a code outside that list is left to the
// general rows and the write rule.
constexpr auto kScalingRows = core::joinRows(kUpstreamRows, core::kExitClassRows);

// Outside 3 to 10 nothing of the failure is kept, not even a time-out.
constexpr core::ErrorThen kIncompatible{.exit = exitcode::Compatibility, .keepsTimeout = false};

// Only the events row sets a limit of its own, since a list of events can be far longer than one
// policy; the other rows keep the default.
constexpr std::size_t kEventsLimit = 1024 * 1024;

// The rows name the path under the anchor's policy path; `at` puts them there.
const core::Operation kGetPolicy{.attempts = 3, .errors = &kScalingReadErrors};
// The write rows name no attempts, unlike the reads. A write may have taken effect although its
// answer was lost, and sending it again could repeat the change.
const core::Operation kPutPolicy{.method = "PUT", .errors = &kScalingWriteErrors};
const core::Operation kEnablePolicy{.method = "POST", .path = "/enable", .errors = &kScalingWriteErrors};
const core::Operation kDisablePolicy{.method = "POST", .path = "/disable", .errors = &kScalingWriteErrors};
// A 204 has no body, so nothing is decoded and Delete can return a plain Status.
const core::Operation kDeletePolicy{
    .method = "DELETE", .accepted = core::kNoContent, .answer = core::Answer::Unread, .errors = &kScalingWriteErrors};
// The path ends in an open query that `at` completes with its tail: a limit of 20 gives
// `/events?limit=20`.
const core::Operation kPolicyEvents{
    .path = "/events?limit=", .attempts = 3, .limit = kEventsLimit, .errors = &kScalingReadErrors};
const core::Operation kPolicySSHKeys{.path = "/ssh-keys", .attempts = 3, .errors = &kScalingReadErrors};

// A row placed under the anchor's policy path, with `tail` after the row's own path; the path
// text lives in `path`. The anchor's id fills the path's slot, so one that is not canonical is
// never sent.
core::Operation at(const core::Operation& row, const ScalingAnchorRef& anchor, std::string& path,
                   std::string_view tail = {}) {
  // Builds the whole text in the caller's string and leaves `{id}` for the request to fill. For a
  // runner that is not external, the enable row gives `/rest/runner/{id}/scaling-policy/enable`.
  path = anchor.External ? "/rest/external-runner/{id}/scaling-policy" : "/rest/runner/{id}/scaling-policy";
  path += row.path;
  path += tail;
  // Works on a copy, as the rows are shared constants and the path differs from call to call.
  core::Operation op = row;
  op.path = path;
  op.checkId = validScalingID;
  return op;
}

struct EventsAnswer {
  std::vector<ScalingEvent> Events;
};
// The list is required, so an answer without `events` fails to decode and is not mistaken for a
// policy that has no events.
inline constexpr auto kEventsAnswerFields = json::fields<EventsAnswer>(
    json::record("events", &EventsAnswer::Events, kScalingEventFields, Key::AnyCase, Read::Required));

}  // namespace

const core::ErrorTable kScalingReadErrors{.kind = kScalingErrorKind,
                                          .text = "scaling policy request failed",
                                          .rule = api::ExitRule::Read,
                                          .rows = kScalingRows,
                                          .fallback = kIncompatible,
                                          .kept = kKnownCodes};
// Derived from the read table, so a code or row added there reaches the writes as well. It must
// stay below that table, because objects of one file are initialised from top to bottom.
const core::ErrorTable kScalingWriteErrors = core::underRule(kScalingReadErrors, api::ExitRule::Mutation);

bool knownScalingCode(std::string_view code) {
  // Compares exactly, case included, against the list that also decides which codes an error
  // keeps, so the two cannot drift apart.
  return std::any_of(std::begin(kKnownCodes), std::end(kKnownCodes), [&](const KeptCode& k) { return k.code == code; });
}

Status HTTPScalingPolicyClient::Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                       const ScalingAnchorRef& anchor) {
  // Declared outside the call because the finished operation refers to this text while the request
  // runs; a string local to `at` would be gone by then.
  std::string path;
  return core::perform(ctx, {origin, token, http_}, at(kDeletePolicy, anchor, path), {.id = anchor.RunnerID});
}

Result<std::vector<ScalingEvent>> HTTPScalingPolicyClient::Events(const Context& ctx, const std::string& origin,
                                                                  const std::string& token,
                                                                  const ScalingAnchorRef& anchor, std::int64_t limit) {
  std::string path;
  // The number's temporary string lasts until the end of the whole expression, and `at` has copied
  // it into `path` long before that.
  return core::perform(ctx, {origin, token, http_}, at(kPolicyEvents, anchor, path, std::to_string(limit)),
                       {.id = anchor.RunnerID}, [](json::JsonRef v) -> std::optional<std::vector<ScalingEvent>> {
                         auto answer = json::decoded(v, kEventsAnswerFields);
                         if (!answer) return std::nullopt;
                         return std::move(answer->Events);
                       });
}

Result<ScalingPolicy> HTTPScalingPolicyClient::Get(const Context& ctx, const std::string& origin,
                                                   const std::string& token, const ScalingAnchorRef& anchor) {
  std::string path;
  // The decoder receives the anchor too, so that a policy belonging to another runner or kind is
  // not returned as this one's.
  return core::perform(ctx, {origin, token, http_}, at(kGetPolicy, anchor, path), {.id = anchor.RunnerID},
                       [&](json::JsonRef v) { return decodeScalingPolicy(v, anchor); });
}

Result<ScalingPolicy> HTTPScalingPolicyClient::Put(const Context& ctx, const std::string& origin,
                                                   const std::string& token, const ScalingAnchorRef& anchor,
                                                   const ScalingPolicyRequest& request) {
  std::string path;
  // Passed by address below, so it has to be a named local that outlives the request.
  const json::Value body = json::toValue(request, kScalingPolicyRequestFields);
  const std::vector<std::string> secrets = requestSecrets(request);
  return core::perform(ctx, {origin, token, http_}, at(kPutPolicy, anchor, path),
                       {.id = anchor.RunnerID, .body = &body, .secrets = secrets},
                       [&](json::JsonRef v) { return decodeScalingPolicy(v, anchor); });
}

Result<std::vector<SafeSSHKey>> HTTPScalingPolicyClient::SSHKeys(const Context& ctx, const std::string& origin,
                                                                 const std::string& token,
                                                                 const ScalingAnchorRef& anchor) {
  std::string path;
  return core::perform(ctx, {origin, token, http_}, at(kPolicySSHKeys, anchor, path), {.id = anchor.RunnerID},
                       runner::providerSSHKeysFromWire);
}

Result<ScalingPolicy> HTTPScalingPolicyClient::SetEnabled(const Context& ctx, const std::string& origin,
                                                          const std::string& token, const ScalingAnchorRef& anchor,
                                                          bool enabled) {
  std::string path;
  // Enabling and disabling are separate endpoints that take no body; both answers are decoded as a
  // policy, just as in Get.
  return core::perform(ctx, {origin, token, http_}, at(enabled ? kEnablePolicy : kDisablePolicy, anchor, path),
                       {.id = anchor.RunnerID}, [&](json::JsonRef v) { return decodeScalingPolicy(v, anchor); });
}

std::shared_ptr<HTTPScalingPolicyClient> NewHTTPScalingPolicyClient(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPScalingPolicyClient>(std::move(http));
}

}  // namespace vantrel::commands::autoscaling
