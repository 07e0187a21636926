/*
 * Turns a failed scaling policy request into the error the command line reports, with an exit
 * code, a stable code and a text that says what to do next. mapScalingPolicyError first looks for
 * a service error of the scaling kind and hands anything else to the general runner mapping. A
 * backend code that byCode knows decides next, either through its own branches or through the
 * table of fixed texts. Only when the code is empty or unknown does the exit class of the service
 * error choose the message, so a specific explanation wins over a general one.
 */
#include "commands/autoscaling/scaling_errors.h"

#include <memory>
#include <string_view>

#include "commands/autoscaling/http_scaling.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/provider_flags.h"
#include "commands/core/service_error.h"
#include "commands/runner/runner_metrics.h"

namespace vantrel::commands::autoscaling {

namespace {

// Joined to the end of two messages in byCode after "nothing was saved; ", hence the lower-case
// start and the missing full stop. It names DigitalOcean itself because the text before it speaks
// only of the cloud provider.
constexpr std::string_view kDigitalOceanScopes =
    "a DigitalOcean token needs the custom scopes account:read, droplet:create, droplet:read, droplet:update, "
    "droplet:delete, image:read, reserved_ip:create, reserved_ip:read, reserved_ip:update, reserved_ip:delete, "
    "ssh_key:read and tag:create";

// Field tells byCode to name the rejected setting when the backend sent one; None means the row's
// text is used as it stands.
enum class Extra { None, Field, Provider, ProviderOnly };

// One backend code with the exit, type and text it is reported with. The views point at string
// literals, so rows need no storage of their own, and a row that leaves out extra gets None. The
// row's exit replaces the one the service error carried. Codes must be unique in the table, since
// the search stops at the first match.
struct CodeRow {
  std::string_view code;
  int exit;
  std::string_view typ;
  std::string_view text;
  Extra extra = Extra::None;
};

// clang-format off
constexpr CodeRow kCodeRows[] = {
  {"INVALID_CACHE", exitcode::Validation, "validation",
   "the cache was not found in the organization; see cache list"},
  {"INVALID_METRICS_CONNECTION", exitcode::Validation, "validation",
   "the Metrics connection was not found in the organization; see metrics list"},
  {"GITHUB_NOT_FOUND", exitcode::Validation, "validation",
   "GitHub did not find the repository or organization, or the GitHub token cannot access it; check "
   "--github-owner, --github-repository and the token's resource owner and repository access; nothing was saved"},
  {"GITHUB_TOKEN_INVALID", exitcode::Validation, "validation",
   "GitHub rejected the GitHub token as invalid, expired or revoked; pass a valid fine-grained token with "
   "--github-token-env; nothing was saved"},
  {"GITHUB_PERMISSION_DENIED", exitcode::Validation, "validation",
   "the GitHub token lacks the permission burst runners need: Administration (read and write) for a repository, "
   "Self-hosted runners (read and write) for an organization; nothing was saved"},
  {"GITHUB_UNAVAILABLE", exitcode::Retryable, "retryable",
   "GitHub could not check the GitHub token or rate-limited the request; nothing was saved; retry later"},
  {"GITLAB_TOKEN_INVALID", exitcode::Validation, "validation",
   "GitLab refused the runner authentication token; pass the anchor's valid token with --runner-token-env; "
   "nothing was saved"},
  {"GITLAB_UNAVAILABLE", exitcode::Retryable, "retryable",
   "GitLab could not check the runner authentication token; the instance must be reachable over HTTPS at a public "
   "address; nothing was saved"},
  {"INVALID_HETZNER_TOKEN", exitcode::Validation, "validation",
   "Hetzner refused the Hetzner token; pass a valid read and write API token with --hetzner-token-env; nothing was "
   "saved"},
  {"HETZNER_API_ERROR", exitcode::Retryable, "retryable",
   "the Hetzner API failed while the burst runner settings were checked; nothing was saved; retry later"},
  {"PROVIDER_PRECONDITION_FAILED", exitcode::Validation, "validation",
   "the cloud provider refused the request because of the account's state, for example a locked account; nothing "
   "was saved"},
  {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT", exitcode::Conflict, "conflict",
   "the DigitalOcean connection has to be connected again in the dashboard (Organization settings); nothing was "
   "saved"},
  {"SCALING_NOT_SUPPORTED", exitcode::Validation, "validation",
   "the backend offers no autoscaling for this runner, for example because it is a burst runner itself"},
  {"SCALING_POLICY_EXISTS", exitcode::Conflict, "conflict",
   "a scaling policy was created for the runner meanwhile; read it with runner autoscaling get and retry"},
  {"SCALING_POLICY_CHANGED", exitcode::Conflict, "conflict",
   "the burst runners' provider settings changed meanwhile; nothing was saved; run runner autoscaling get, then "
   "retry"},
  {"SCALING_POLICY_NOT_FOUND", exitcode::NotFound, "not_found",
   "the runner has no scaling policy; create one with runner autoscaling set"},
  {"SCALING_POLICY_INVALID", exitcode::Validation, "validation",
   "the backend rejected the scaling policy; see help runner autoscaling set for the allowed values", Extra::Field},
};
// clang-format on

std::string detailOf(const core::ServiceError& e, std::string_view key) {
  // A missing key and an empty value both come back as an empty string, so callers need to test
  // only for emptiness. The lookup uses find and leaves the details unchanged.
  auto it = e.details.find(key);
  return it == e.details.end() ? std::string() : it->second;
}

// Copies the views into strings, so the error does not depend on the lifetime of what was passed
// in. Details are left unset unless a caller gives some.
core::CliErrorPtr make(const std::string& id, int exit, std::string_view typ, std::string_view code, std::string text,
                       std::optional<json::Value> details = std::nullopt) {
  return std::make_shared<core::CliError>(exit, id, std::string(typ), std::string(code), std::move(text),
                                          std::move(details));
}

// Codes whose text or details depend on the error's contents are handled first, the rest by the
// table. The backend's code is passed on unchanged, so scripts can match on it. A null result is
// not a failure: it tells the caller that the code is empty or unknown and that the exit class has
// to decide.
core::CliErrorPtr byCode(const std::string& id, const core::ServiceError& e) {
  const std::string& code = e.code;
  if (code == "INVALID_PROVIDER_TOKEN") {
    return make(id, exitcode::Validation, "validation", code,
                "the cloud provider refused the token; pass a valid token with --provider-token-env; nothing was "
                "saved; " +
                    std::string(kDigitalOceanScopes));
  }
  if (code == "PROVIDER_API_ERROR") {
    // Built before the branch because both outcomes below carry the same details. Moving it in
    // either one is fine, as each returns at once.
    json::Value details = core::providerProblemDetails(std::nullopt, detailOf(e, scaling_detail::kProvider),
                                                       detailOf(e, scaling_detail::kDetail));
    // The same code stands for two situations, and the exit class of the service error separates
    // them: a validation exit is a refusal that needs another token, while any other exit is
    // reported as retryable.
    if (e.exit == exitcode::Validation) {
      return make(id, exitcode::Validation, "validation", code,
                  "the cloud provider's API refused the request, most likely because the token lacks a scope; "
                  "nothing was saved; " +
                      std::string(kDigitalOceanScopes),
                  std::move(details));
    }
    return make(id, exitcode::Retryable, "retryable", code,
                "the cloud provider's API failed while the burst runner settings were checked; nothing was saved; "
                "retry later",
                std::move(details));
  }
  if (code == "PROVIDER_CATALOG_UNAVAILABLE") {
    // The provider is used twice, as a label at the start of the text and unchanged in the
    // details.
    const std::string provider = detailOf(e, scaling_detail::kProvider);
    return make(id, exitcode::Retryable, "retryable", code,
                core::providerLabel(provider) + "'s products cannot be read right now; nothing was saved; retry later",
                core::providerProblemDetails(std::nullopt, provider, ""));
  }
  for (const CodeRow& row : kCodeRows) {
    if (row.code != code) continue;
    const std::string field = detailOf(e, scaling_detail::kField);
    // Both conditions are needed: without a field name the sentence would have a gap, so the row's
    // fixed text is used instead. With the field "size", for example, the text starts "the backend
    // rejected the scaling policy's size;" and the details hold {"field": "size"}.
    if (row.extra == Extra::Field && !field.empty()) {
      return make(id, row.exit, row.typ, code,
                  "the backend rejected the scaling policy's " + field +
                      "; see help runner autoscaling set for the allowed values",
                  json::Value{{"field", field}});
    }
    return make(id, row.exit, row.typ, code, std::string(row.text));
  }
  // An empty code also ends here, because no row has an empty code.
  return nullptr;
}

}  // namespace

// The hint matters in one place only, a 403 without a code. The order of the steps is what keeps
// messages specific: the kind of the error, then its code, then its exit class.
core::CliErrorPtr mapScalingPolicyError(const std::string& id, const ErrorPtr& err, SubscriptionHint hint) {
  const core::ServiceError* e = core::findServiceError(err, kScalingErrorKind);
  // Without a service error of the scaling kind there is no code or exit to read here, so the
  // general runner mapping takes the original error.
  if (e == nullptr) return core::mapRunnerMutationError(id, err);
  // Must come before the switch, because known codes share exit classes with the general cases.
  // SCALING_POLICY_NOT_FOUND, for example, would otherwise be reported as a missing runner.
  if (auto mapped = byCode(id, *e)) return mapped;
  switch (e->exit) {
    case exitcode::Authorization:
      // The plan is suggested only when the refusal came without a code and the command passed On.
      // An unknown code means the backend gave some other reason, so it gets the plain
      // authorization error below.
      if (hint == SubscriptionHint::On && e->code.empty()) {
        return runner::subscriptionRequired(
            id,
            "autoscaling was refused (HTTP 403), most likely because it needs a Quorven or Dalmire plan for the "
            "organization",
            "runners:read or runners:write");
      }
      return core::cliErrorFromExit(id, exitcode::Authorization);
    case exitcode::NotFound:
      // A missing policy has its own code and was mapped above, so what arrives here is reported
      // as a missing runner.
      return make(id, exitcode::NotFound, "not_found", "NOT_FOUND", "runner was not found");
    case exitcode::UnknownOutcome: {
      auto out = core::cliErrorFromExit(id, exitcode::UnknownOutcome);
      // The general error keeps its text and exit; only the guidance is added. The request may
      // have taken effect, so the stored policy has to be read before anything is sent again.
      out->details =
          json::Value{{"retryGuidance", "do not retry blindly; read the policy with runner autoscaling get first"}};
      return out;
    }
    case exitcode::Compatibility:
      return make(id, exitcode::Compatibility, "compatibility", "INCOMPATIBLE_RESPONSE",
                  "scaling policy response is incompatible");
    default:
      // Keeps the exit of the service error and passes the original error along as the cause.
      return core::cliErrorFromCause(id, e->exit, err);
  }
}

}  // namespace vantrel::commands::autoscaling
