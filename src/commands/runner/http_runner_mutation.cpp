// The runner changes over HTTP: one operation row per change, and the mutation error table.
#include "commands/runner/http_runner_mutation.h"

#include <algorithm>
#include <span>

#include "commands/core/mutation_errors.h"
#include "commands/core/operation.h"
#include "commands/runner/http_runner.h"
#include "commands/runner/runner_records.h"
#include "platform/exit_code.h"

namespace vantrel::commands::runner {

namespace {

namespace detail = core::mutation_detail;
using core::ErrorRow;

// Sets both details or neither: when the text names no permission, the error still stands but
// carries no hint.
void githubPermission(const api::Error& from, core::ServiceDetails& into) {
  std::string scope, permission;
  if (!findGitHubPermission(from.detail, scope, permission)) return;
  into[std::string(detail::kPermissionScope)] = scope;
  into[std::string(detail::kPermission)] = permission;
}

// Passes on just these two field names; with any other value the detail stays absent instead of
// repeating what the service sent.
void watchdogField(const api::Error& from, core::ServiceDetails& into) {
  if (from.field == "watchdogEnabled" || from.field == "watchdogTimeoutMinutes")
    into[std::string(detail::kField)] = from.field;
}

void providerOnly(const api::Error& from, core::ServiceDetails& into) {
  if (!from.provider.empty()) into[std::string(detail::kProvider)] = from.provider;
}

// Adds the provider first, then the detail text. Each is tested by itself, so an error may carry
// both, one or none, and an absent value leaves no empty entry.
void providerAndDetail(const api::Error& from, core::ServiceDetails& into) {
  providerOnly(from, into);
  // The text comes from safeDetail(), not from the raw detail member that githubPermission
  // searches.
  if (std::string safe = from.safeDetail(); !safe.empty()) into[std::string(detail::kDetail)] = std::move(safe);
}

// clang-format off
constexpr core::KeptCode kMutationCodes[] = {
    {"INVALID_METRICS_CONNECTION", 0},
    {"INVALID_WATCHDOG", 400, watchdogField},
    {"SUBSCRIPTION_REQUIRED", 0},
    {"GITHUB_TOKEN_INVALID", 400},
    {"GITHUB_PERMISSION_DENIED", 400, githubPermission},
    {"GITHUB_NOT_FOUND", 400},
    {"GITHUB_UNAVAILABLE", 502},
    {"INVALID_CONCURRENCY", 400},
    {"INVALID_LABELS", 400},
    {"CACHE_NOT_SUPPORTED", 400},
    {"PLATFORM_MISMATCH", 400},
    {"INVALID_PLATFORM_SETTINGS", 400},
    {"RUNNER_STATE_CONFLICT", 409},
    {"RUNNER_PAUSED_TOKEN_REFUSED", 409},
    {"BURST_RUNNER_READ_ONLY", 409},
    {"INVALID_PROVIDER", 400},
    {"INVALID_LOCATION", 400},
    {"INVALID_PRODUCT", 400},
    {"PROVIDER_TOKEN_REQUIRED", 400},
    {"INVALID_PROVIDER_TOKEN", 400},
    {"PROVIDER_VM_CREATION_ERROR", 400},
    {"PROVIDER_CATALOG_UNAVAILABLE", 503, providerOnly},
    {"PROVIDER_IP_DELETION_PENDING", 409, providerAndDetail},
    {"PROVIDER_API_ERROR", 500, providerAndDetail},
    {"DIGITALOCEAN_CONNECTION_NOT_FOUND", 404},
    {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT", 409},
    {"DIGITALOCEAN_TEAM_MISMATCH", 400},
    {"PROVIDER_CREDENTIAL_CONFLICT", 400},
    {"HETZNER_TOKEN_NOT_FOUND", 404},
    {"HETZNER_PROJECT_MISMATCH", 400},
    {"HETZNER_TOKEN_REPLACED", 409},
};

// A 2xx answer the client could not take (not JSON, too large, another 2xx than asked for): the
// change was accepted. Then the exit classes the commands read; everything else is incompatible.
constexpr ErrorRow kMutationRows[] = {
    {{.status = {200, 299}}, {.exit = exitcode::Compatibility, .typ = core::kAcceptedType}},
    {{.exit = {exitcode::Authentication, exitcode::UnknownOutcome}}, {.keepsCode = true}},
    {{.exit = {exitcode::Compatibility}}, {.keepsCode = true}},
};
// clang-format on

const core::Operation kCreateRunner{
    .method = "POST", .path = "/rest/runner", .answer = core::Answer::Optional, .errors = &kRunnerMutationErrors};
// The operation rows store just the address of kRunnerMutationErrors, so it does not matter that
// the table is defined further down. Rows with {id} in the path name validRunnerID as their id
// check; the create row has no id and so no check.
const core::Operation kUpdateRunner{.method = "PUT",
                                    .path = "/rest/runner/{id}",
                                    .checkId = validRunnerID,
                                    .answer = core::Answer::Optional,
                                    .errors = &kRunnerMutationErrors};
const core::Operation kPauseRunner{.method = "POST",
                                   .path = "/rest/runner/{id}/pause",
                                   .checkId = validRunnerID,
                                   .answer = core::Answer::Optional,
                                   .errors = &kRunnerMutationErrors};
// The flag is a fixed part of the path, so forcing a pause means picking this row and the call
// itself carries nothing extra. Changes to the plain pause row usually belong here too.
const core::Operation kPauseRunnerForced{.method = "POST",
                                         .path = "/rest/runner/{id}/pause?force=true",
                                         .checkId = validRunnerID,
                                         .answer = core::Answer::Optional,
                                         .errors = &kRunnerMutationErrors};
const core::Operation kResumeRunner{.method = "POST",
                                    .path = "/rest/runner/{id}/resume",
                                    .checkId = validRunnerID,
                                    .answer = core::Answer::Optional,
                                    .errors = &kRunnerMutationErrors};
// Like the create row, this one is called with an idempotency key, as both make a new runner; the
// other changes pass none.
const core::Operation kDuplicateRunner{.method = "POST",
                                       .path = "/rest/runner/{id}/duplicate",
                                       .checkId = validRunnerID,
                                       .answer = core::Answer::Optional,
                                       .errors = &kRunnerMutationErrors};
const core::Operation kDeleteRunner{.method = "DELETE",
                                    .path = "/rest/runner/{id}",
                                    .checkId = validRunnerID,
                                    .answer = core::Answer::Optional,
                                    .errors = &kRunnerMutationErrors};
// Differs from the delete row in the path suffix alone, so a mix-up of the two would still compile
// and send a valid request.
const core::Operation kForgetRunner{.method = "DELETE",
                                    .path = "/rest/runner/{id}/unknown",
                                    .checkId = validRunnerID,
                                    .answer = core::Answer::Optional,
                                    .errors = &kRunnerMutationErrors};

// Spelled out as ASCII ranges, so the result does not depend on the locale as isalpha would. The
// quote is not in the set, which is what makes a scan stop at the end of a quoted name.
bool permissionChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '-'; }

// One change: the exchange, then the answer read for the result. An answer that cannot be read
// is an accepted change, naming the runner when the answer did.
Result<RunnerMutationResult> mutate(const Context& ctx, const core::Endpoint& at, const core::Operation& op,
                                    const core::Call& call, std::span<const std::string_view> required) {
  // The exchange runs once and got keeps its answer; it has to stay in scope while the JSON
  // references below are in use.
  core::Exchange got = core::exchange(ctx, at, op, call);
  // The failure goes back as it is; from here on the service has accepted the change, so later
  // trouble is reported as accepted but unreadable, not as a plain failure.
  if (got.failed) return got.failed;
  // A missing answer becomes an empty reference, so it takes the same path through the decoder as
  // a document does.
  const json::JsonRef answer = got.answer ? got.answer->root() : json::JsonRef();
  // The caller's required list decides what counts as readable: the same answer may satisfy an
  // update and still be turned down for a pause, which asks for other keys.
  if (auto result = decodeRunnerMutation(answer, required)) return std::move(*result);
  std::string named;
  // Second, looser look at an answer the decoder turned down. The id is looked up only in an
  // object and kept only if it is a string that passes validRunnerID; otherwise named stays empty
  // and the error names no runner.
  if (json::JsonRef id = answer.isObject() ? answer.find("runnerId") : json::JsonRef();
      id.isString() && validRunnerID(id.text()))
    named = std::string(id.text());
  return acceptedButUnreadable(named);
}

}  // namespace

// A namespace-level const is private to its source unit by default; the extern declaration in the
// header gives this one external linkage, so that include must stay.
const core::ErrorTable kRunnerMutationErrors{.kind = core::kRunnerMutationErrorKind,
                                             .text = "runner mutation failed",
                                             .rule = api::ExitRule::Mutation,
                                             .rows = kMutationRows,
                                             .fallback = {.exit = exitcode::Compatibility},
                                             .kept = kMutationCodes};

// Matches what the table's first row gives for a failed 2xx answer: same kind, accepted type and
// exit class. A caller can thus treat both cases alike. The code is left empty, as the service
// reported no error.
ErrorPtr acceptedButUnreadable(const std::string& runnerId) {
  core::ServiceDetails details;
  // No entry is made for an empty id, so a present entry always has a value.
  if (!runnerId.empty()) details[std::string(detail::kRunnerId)] = runnerId;
  return std::make_shared<core::ServiceError>(std::string(core::kRunnerMutationErrorKind),
                                              std::string(core::kAcceptedType), "", "runner mutation failed",
                                              exitcode::Compatibility, std::move(details));
}

// Tries each "the " in turn and writes the outputs only on a full match. For `needs the repository
// permission "Contents"` the text after "the " starts with repository; with that and ` permission
// "` cut off, 8 allowed characters remain before the closing quote, giving scope repository and
// permission Contents.
bool findGitHubPermission(std::string_view detail, std::string& scope, std::string& permission) {
  static constexpr std::string_view kScopes[] = {"repository", "organization"};
  // A failed candidate does not end the search: the next one starts one character later, so an
  // earlier "the " in ordinary prose does no harm.
  for (std::size_t at = detail.find("the "); at != std::string_view::npos; at = detail.find("the ", at + 1)) {
    for (std::string_view s : kScopes) {
      // find() matched four characters at this position, so at + 4 is at most the length and
      // substr cannot throw. Each scope starts from a new view because the steps below shorten it.
      std::string_view rest = detail.substr(at + 4);
      // substr cuts its count to what is left, so a short text simply compares unequal. The match
      // then proves that remove_prefix stays within the view, which it does not check itself.
      if (rest.substr(0, s.size()) != s) continue;
      rest.remove_prefix(s.size());
      constexpr std::string_view kWord = " permission \"";
      if (rest.substr(0, kWord.size()) != kWord) continue;
      rest.remove_prefix(kWord.size());
      const std::size_t n =
          static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), permissionChar) - rest.begin());
      // The size test has to precede rest[n], as an unclosed name would be read past its end.
      // `Contents: write"` stops at the colon with n = 8 and is refused, an empty name gives n =
      // 0, and 65 letters are refused rather than cut.
      if (n < 1 || n > 64 || n >= rest.size() || rest[n] != '"') continue;
      scope = std::string(s);
      permission = std::string(rest.substr(0, n));
      return true;
    }
  }
  return false;
}

Result<RunnerMutationResult> HTTPRunnerService::Create(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const RunnerCreateRequest& request,
                                                       const std::string& idempotencyKey) {
  // The call holds a pointer to this value, so it must be a named local that lives until mutate
  // returns.
  const json::Value body = toJson(request);
  const std::vector<std::string> secrets = secretsOf(request);
  return mutate(ctx, {origin, token, http_}, kCreateRunner,
                {.body = &body, .idempotencyKey = idempotencyKey, .secrets = secrets}, kRunnerIDKey);
}

Result<RunnerMutationResult> HTTPRunnerService::Update(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& runnerId,
                                                       const RunnerUpdateRequest& request) {
  // Body and secrets come from the same request and travel together, as in Create; a new request
  // field that holds a secret must show up in both conversions.
  const json::Value body = toJson(request);
  const std::vector<std::string> secrets = secretsOf(request);
  return mutate(ctx, {origin, token, http_}, kUpdateRunner, {.id = runnerId, .body = &body, .secrets = secrets},
                kRunnerIDKey);
}

Result<RunnerMutationResult> HTTPRunnerService::Pause(const Context& ctx, const std::string& origin,
                                                      const std::string& token, const std::string& runnerId,
                                                      bool force) {
  // Both rows ask for the same keys in the answer, so forcing changes the request but not how the
  // result is read.
  return mutate(ctx, {origin, token, http_}, force ? kPauseRunnerForced : kPauseRunner, {.id = runnerId},
                kRunnerIDStateKeys);
}

Result<RunnerMutationResult> HTTPRunnerService::Resume(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& runnerId) {
  return mutate(ctx, {origin, token, http_}, kResumeRunner, {.id = runnerId}, kRunnerIDStateKeys);
}

Result<RunnerMutationResult> HTTPRunnerService::Duplicate(const Context& ctx, const std::string& origin,
                                                          const std::string& token, const std::string& runnerId,
                                                          const std::string& idempotencyKey) {
  // There is no body: the source runner is named by the path alone, and the key goes along even
  // when it is empty.
  return mutate(ctx, {origin, token, http_}, kDuplicateRunner, {.id = runnerId, .idempotencyKey = idempotencyKey},
                kRunnerIDKey);
}

Result<RunnerMutationResult> HTTPRunnerService::Delete(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& runnerId) {
  // Delete and Forget require the warning key set, unlike the other changes, so an answer that is
  // fine for an update may be unreadable here.
  return mutate(ctx, {origin, token, http_}, kDeleteRunner, {.id = runnerId}, kRunnerIDWarningKeys);
}

Result<RunnerMutationResult> HTTPRunnerService::Forget(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& runnerId) {
  return mutate(ctx, {origin, token, http_}, kForgetRunner, {.id = runnerId}, kRunnerIDWarningKeys);
}

}  // namespace vantrel::commands::runner
