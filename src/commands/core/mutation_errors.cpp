/*
 * Turns a failed mutation into the error its command reports, from the most specific reading to
 * the most general. mapToggleMutationError tries the metrics and watchdog codes and hands the rest
 * to mapRunnerMutationError, which tries the missing plan, then mapRunnerPlatformError, then the
 * bare exit code. A mapper that knows the service code keeps it in the result, while the exit-code
 * fallbacks use generic codes. The idempotency key and runner id from MutationSent go into the
 * details of outcomes that are uncertain, so that the user can find out what happened before
 * sending the change again.
 */
#include "commands/core/mutation_errors.h"

#include <string>

#include "commands/core/provider_flags.h"
#include "commands/core/service_error.h"

namespace vantrel::commands::core {

namespace {

namespace detail = mutation_detail;

// Shared by the outcomes where the change may already have been made, so that they give the same
// advice.
constexpr const char* kReconcile = "do not retry blindly; reconcile the mutation outcome first";

// A code whose error is fixed: exit, type word and message, no details.
struct PlatformRow {
  // The service code, matched exactly; it is also the code of the resulting error.
  std::string_view code;
  int exit;
  const char* typ;
  const char* message;
};

// clang-format off
constexpr PlatformRow kPlatformRows[] = {
    {"INVALID_LABELS", exitcode::Validation, "validation",
     "the labels were refused: GitHub runner labels have at most 256 characters, no commas or control characters, "
     "and must be valid Hetzner labels (key or key=value)"},
    {"INVALID_PRODUCT", exitcode::Validation, "validation",
     "the product belongs to another cloud provider than the runner; see product list"},
    {"GITHUB_NOT_FOUND", exitcode::Validation, "validation",
     "GitHub did not find the repository or organization, or the GitHub token cannot access it; check "
     "--github-owner, --github-repository and the token's resource owner and repository access"},
    {"INVALID_LOCATION", exitcode::Validation, "validation",
     "the location is not one of the cloud provider's; see product locations --id PRODUCT"},
    {"INVALID_PROVIDER", exitcode::Validation, "validation",
     "the cloud provider is unknown or not available on this server; see product list for the providers of the "
     "products"},
    {"PLATFORM_MISMATCH", exitcode::Validation, "validation",
     "the update has settings of another CI platform than the runner's; a runner cannot change its platform"},
    {"CACHE_NOT_SUPPORTED", exitcode::Validation, "validation", "caches are available only for GitLab runners"},
    {"INVALID_CONCURRENCY", exitcode::Validation, "validation", "GitHub runners need a concurrency from 1 to 32"},
    {"GITHUB_TOKEN_INVALID", exitcode::Validation, "validation",
     "GitHub rejected the GitHub token as invalid, expired or revoked; pass a valid fine-grained token with "
     "--github-token-env"},
    {"RUNNER_STATE_CONFLICT", exitcode::Conflict, "conflict",
     "the runner changed while the request was prepared, or its state does not allow it; nothing was changed; read "
     "it again with runner get and retry"},
    {"BURST_RUNNER_READ_ONLY", exitcode::Conflict, "conflict",
     "the runner is a burst runner, which only its anchor's scaling policy changes, so it can only be deleted; "
     "nothing was changed; runner get shows its anchor"},
    {"HETZNER_TOKEN_REPLACED", exitcode::Conflict, "conflict",
     "the saved Hetzner token was replaced in the dashboard while this request used it; a create created nothing, "
     "after an update read the runner with runner get; then retry"},
    {"INVALID_PROVIDER_TOKEN", exitcode::Validation, "validation",
     "the cloud provider refused the token; pass a valid token with --provider-token-env; a DigitalOcean token "
     "needs the custom scopes account:read, droplet:create, droplet:read, droplet:update, droplet:delete, "
     "image:read, reserved_ip:create, reserved_ip:read, reserved_ip:update, reserved_ip:delete, ssh_key:read and "
     "tag:create"},
    {"HETZNER_TOKEN_NOT_FOUND", exitcode::NotFound, "not_found",
     "no saved Hetzner token with this id in the organization; see provider hetzner tokens"},
    {"PROVIDER_TOKEN_REQUIRED", exitcode::Validation, "validation",
     "the cloud provider's token is required; pass it with --provider-token-env"},
    {"HETZNER_PROJECT_MISMATCH", exitcode::Validation, "validation",
     "the token belongs to another Hetzner project than the runner's server and primary IPs; use a token of the "
     "same project"},
    {"INVALID_PLATFORM_SETTINGS", exitcode::Validation, "validation",
     "the backend refused the runner's platform settings"},
    {"DIGITALOCEAN_TEAM_MISMATCH", exitcode::Validation, "validation",
     "the runner's droplet and reserved IPs belong to another DigitalOcean team than this connection or token; use "
     "access to the same team"},
    {"PROVIDER_VM_CREATION_ERROR", exitcode::Validation, "validation",
     "the cloud provider refused to create the VM, for example because the account reached its droplet or reserved "
     "IP limit, its limits do not allow the product, or it is locked; ask the provider to raise the limit or check "
     "the account"},
    {"PROVIDER_CREDENTIAL_CONFLICT", exitcode::Validation, "validation",
     "give either a provider token, a DigitalOcean connection or a saved Hetzner token"},
    {"DIGITALOCEAN_CONNECTION_NOT_FOUND", exitcode::NotFound, "not_found",
     "no DigitalOcean connection with this id in the organization; see provider digitalocean connections"},
    {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT", exitcode::Conflict, "conflict",
     "the DigitalOcean connection has to be connected again in the dashboard (Organization settings); nothing was "
     "changed"},
};
// clang-format on

std::string_view detailOf(const ServiceError& e, std::string_view key) {
  // A missing key and an empty value look the same to the callers. The view points into the
  // error's details, so it must not outlive the error.
  auto it = e.details.find(key);
  return it == e.details.end() ? std::string_view() : std::string_view(it->second);
}

// Builds the errors of this file. Details reach the error only when they are a JSON object; the
// default null value leaves them absent rather than empty.
CliErrorPtr make(const std::string& id, int exit, const char* typ, const std::string& code, std::string message,
                 json::Value details = json::Value()) {
  std::optional<json::Value> d;
  if (details.is_object()) d = std::move(details);
  return std::make_shared<CliError>(exit, id, typ, code, std::move(message), std::move(d));
}

// `details` with the key added when it is not empty.
json::Value withKey(json::Value details, std::string_view key) {
  // Copied into a string, because the key is a view that the error may outlive.
  if (!key.empty()) details["idempotencyKey"] = std::string(key);
  return details;
}

// Starts a details object with the advice; withKey and withProvider add to it.
json::Value guidance(const char* text) { return json::Value{{"retryGuidance", text}}; }

}  // namespace

// Null means that the error is not one of these, and the caller goes on with its own rules. A
// non-null result is final.
CliErrorPtr mapRunnerPlatformError(const std::string& id, const ErrorPtr& err, std::string_view idempotencyKey) {
  const ServiceError* e = findServiceError(err, kRunnerMutationErrorKind);
  if (e == nullptr) return nullptr;
  const std::string& code = e->code;
  // Codes with a fixed text are settled here; those below need the key, the command id or the
  // error's details to choose their wording.
  for (const PlatformRow& row : kPlatformRows) {
    if (row.code == code) return make(id, row.exit, row.typ, code, row.message);
  }
  // Begins the messages below that name the cloud provider, so it is read from the error once.
  const std::string label = providerLabel(detailOf(*e, detail::kProvider));
  // Adds the provider, and the problem's detail where a branch passes one, to details that already
  // hold the guidance.
  auto withProvider = [&](json::Value details, std::string_view problemDetail) {
    return providerProblemDetails(std::move(details), detailOf(*e, detail::kProvider), problemDetail);
  };

  if (code == "GITHUB_UNAVAILABLE") {
    // A key makes repeating the request harmless, since the backend replays a creation that did
    // happen, so the error is retryable. The key is returned in the details because the retry must
    // use the same one.
    if (!idempotencyKey.empty()) {
      return make(id, exitcode::Retryable, "retryable", code,
                  "GitHub could not be reached or rate-limited the request; retry later",
                  withKey(guidance("retry with the same --idempotency-key; the backend replays the outcome if the "
                                   "runner was created"),
                          idempotencyKey));
    }
    // Without a key a second attempt could repeat a change that went through, so the outcome
    // counts as unknown and the runner has to be read first.
    return make(id, exitcode::UnknownOutcome, "unknown_outcome", code,
                "GitHub could not be reached or rate-limited the request",
                guidance("inspect the runner with runner get before retrying"));
  }
  // The failure can come after part of the change, so this is an unknown outcome even when a key
  // was sent. The key still goes into the details when there is one.
  if (code == "PROVIDER_API_ERROR") {
    return make(id, exitcode::UnknownOutcome, "unknown_outcome", code,
                label +
                    "'s API failed, possibly after part of the change was made; do not retry blindly; inspect the "
                    "runner with runner get first",
                withKey(withProvider(guidance(kReconcile), detailOf(*e, detail::kDetail)), idempotencyKey));
  }
  if (code == "GITHUB_PERMISSION_DENIED") {
    // The service does not have to name the permission. Without a name the message lists what both
    // kinds of runner need and carries no details.
    const std::string_view permission = detailOf(*e, detail::kPermission);
    if (permission.empty()) {
      return make(id, exitcode::Validation, "validation", code,
                  "the GitHub token lacks the permission the runner needs: Administration (read and write) for a "
                  "repository runner, Self-hosted runners (read and write) for an organization runner");
    }
    // With permission "administration" and scope "repository" the message reads: the GitHub token
    // lacks the repository permission "administration" with read and write access.
    const std::string scope(detailOf(*e, detail::kPermissionScope));
    return make(id, exitcode::Validation, "validation", code,
                "the GitHub token lacks the " + scope + " permission \"" + std::string(permission) +
                    "\" with read and write access",
                json::Value{{"permission", permission}, {"permissionScope", scope}, {"access", "read and write"}});
  }
  // Partial, neither failed nor unknown: the settings are saved and the runner is left paused. The
  // state in the details lets a script tell this without reading the message.
  if (code == "RUNNER_PAUSED_TOKEN_REFUSED") {
    return make(id, exitcode::Partial, "partial", code,
                "the new settings were saved, but GitHub refused the runner's token when its server was recreated, "
                "so the runner is paused; fix the token with runner update --github-token-env, then run runner "
                "resume",
                json::Value{{"state", "PAUSED"}});
  }
  if (code == "PROVIDER_CATALOG_UNAVAILABLE") {
    // The same code means different things by command. An update may have paused the runner and
    // saved settings before the products were read, so its outcome is unknown; other commands are
    // refused before anything changes and may simply be repeated.
    if (id == "runner.update") {
      return make(id, exitcode::UnknownOutcome, "unknown_outcome", code,
                  label +
                      "'s products could not be read, possibly after the update paused the runner and saved its "
                      "settings; do not retry blindly; inspect the runner with runner get first",
                  withKey(withProvider(guidance(kReconcile), ""), idempotencyKey));
    }
    // No key is added here: nothing was changed, so there is no earlier outcome to match.
    return make(id, exitcode::Retryable, "retryable", code,
                label +
                    "'s products cannot be read right now, so the request was refused before anything was "
                    "changed; retry later",
                withProvider(guidance("nothing was changed; retry later"), ""));
  }
  // The runner is kept until its IP is released, so repeating the same delete is the right next
  // step and the error is retryable.
  if (code == "PROVIDER_IP_DELETION_PENDING") {
    return make(id, exitcode::Retryable, "retryable", code,
                label +
                    " has not released the runner's public IP yet, so the runner was kept and nothing is lost; "
                    "run runner delete again in a few minutes",
                withProvider(guidance("retry the delete in a few minutes"), detailOf(*e, detail::kDetail)));
  }
  // A code without a rule here falls back to the caller's mapping by exit code.
  return nullptr;
}

// The order of the rules matters: a service code says more than the exit code on the same error,
// so the exit code is read only when no code matched.
CliErrorPtr mapRunnerMutationError(const std::string& id, const ErrorPtr& err, const MutationSent& sent) {
  const ServiceError* e = findServiceError(err, kRunnerMutationErrorKind);
  // Checked before the exit code, which alone would give the user no hint that a plan is missing
  // or that pause and delete still work.
  if (e != nullptr && e->code == "SUBSCRIPTION_REQUIRED") {
    return make(id, exitcode::Authorization, "authorization", "SUBSCRIPTION_REQUIRED",
                "the organization has no active plan, which creating, duplicating, updating and resuming runners "
                "need; running runners keep running, and pause and delete still work");
  }
  if (CliErrorPtr platform = mapRunnerPlatformError(id, err, sent.idempotencyKey)) return platform;
  // Searched separately from e, because failures of other kinds can carry an exit code as well.
  const Error* coded = firstWithExitCode(err);
  // With no exit code there is nothing to classify, so it is reported as a configuration error.
  if (coded == nullptr) return configErr(id, "runner mutation adapter is unavailable");

  // The cases listed get wording about runners; other exit codes go to the default case.
  switch (const int exit = *coded->exitCode()) {
    case exitcode::NotFound:
      return make(id, exit, "not_found", "NOT_FOUND", "runner was not found");
    case exitcode::Conflict:
      return make(id, exit, "conflict", "CONFLICT", "runner mutation conflicted");
    case exitcode::Validation:
      return make(id, exit, "validation", "VALIDATION", "runner mutation was rejected");
    case exitcode::Compatibility: {
      // The service may have made the change: what the user needs to reconcile it stays.
      json::Value details;
      // Only an accepted change gets these details. Any other incompatible answer leaves them
      // null, so the error has none.
      if (e != nullptr && e->typ == kAcceptedType) {
        const std::string_view answered = detailOf(*e, detail::kRunnerId);
        // The id named by the answer wins over the one sent. A create knows no id beforehand, so
        // the answer is its only source; an update whose answer names none falls back to the id it
        // sent.
        const std::string_view runner = answered.empty() ? sent.runnerId : answered;
        details = json::Value::object();
        if (!runner.empty()) details["runnerId"] = std::string(runner);
        details = withKey(std::move(details), sent.idempotencyKey);
        // With neither id nor key the object is still empty; null makes the error carry no details
        // instead of an empty object.
        if (details.empty()) details = json::Value();
      }
      return make(id, exit, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible",
                  std::move(details));
    }
    case exitcode::UnknownOutcome: {
      // Keeps the generic entry's code and message and replaces only its details, with the advice
      // and the key if one was sent.
      CliErrorPtr unknown = cliErrorFromExit(id, exit);
      unknown->details = withKey(guidance(kReconcile), sent.idempotencyKey);
      return unknown;
    }
    default:
      // Passes the cause along, unlike the cases above, which use fixed texts.
      return cliErrorFromCause(id, exit, err);
  }
}

// These codes are tried first because mapRunnerMutationError has no rule for them and would reduce
// them to their exit code.
CliErrorPtr mapToggleMutationError(const std::string& id, const ErrorPtr& err, const MutationSent& sent,
                                   const ToggleRequest& request) {
  if (const ServiceError* e = findServiceError(err, kRunnerMutationErrorKind)) {
    if (e->code == "INVALID_METRICS_CONNECTION") {
      return make(id, exitcode::Validation, "validation", e->code,
                  "the Metrics connection was not found in the organization; see metrics list");
    }
    if (e->code == "INVALID_WATCHDOG") {
      // Names the setting that was refused; empty when the service did not say.
      const std::string field(detailOf(*e, detail::kField));
      // An unknown or empty field gets the general sentence, so a new field name still gives a
      // readable error.
      const char* message = field == "watchdogEnabled"
                                ? "the watchdog needs the runner to show metrics in the dashboard or send them to a "
                                  "Metrics connection; enable --dashboard or --send-to as well"
                            : field == "watchdogTimeoutMinutes" ? "--watchdog-timeout must be from 5 to 60 minutes"
                                                                : "the watchdog settings were refused";
      // The field is repeated in the details as received, also when the message does not mention
      // it.
      return make(id, exitcode::Validation, "validation", e->code, message,
                  field.empty() ? json::Value() : json::Value{{"field", field}});
    }
  }
  CliErrorPtr mapped = mapRunnerMutationError(id, err, sent);
  // Only switching metrics on counts. An absent or false dashboard does not, nor does the empty
  // connection id of --no-send-to: dashboard false with id "" gives false, while id "abc" alone
  // gives true.
  const bool askedForMetrics =
      request.dashboard.value_or(false) || (request.metricsConnectionId && !request.metricsConnectionId->empty());
  // A bare refusal is reread as a missing plan only when metrics were requested; otherwise it
  // stays as mapped. As the same status can mean a missing scope, the message says "most likely"
  // and the hint names the other cause.
  if (askedForMetrics && mapped->code == "FORBIDDEN") {
    return make(id, exitcode::Authorization, "authorization", "SUBSCRIPTION_REQUIRED",
                "showing metrics in the dashboard or sending them to a connection was refused (HTTP 403), most "
                "likely because it requires an active paid subscription",
                json::Value{{"hint", "the same HTTP 403 is returned when the token lacks the runners:write scope"}});
  }
  return mapped;
}

}  // namespace vantrel::commands::core
