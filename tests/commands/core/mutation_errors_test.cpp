/*
 * Pins how a failed runner mutation is turned into the error the user sees, above all whether it
 * may be retried. mutationError() builds the service error, a mapper turns it into a CliError, and
 * expectMapped() compares that with a Want, details included. The first table covers
 * mapRunnerMutationError(), where a platform code is looked at before the exit class and may
 * replace the exit number. A second test covers changes that were accepted although the answer
 * could not be used. The last table covers mapToggleMutationError(), which also looks at the
 * metrics and dashboard settings of the request.
 */
#include "commands/core/mutation_errors.h"

#include <gtest/gtest.h>

#include "commands/core/service_error.h"
#include "commands/core/session_fixture.h"

namespace vantrel::commands::core {
namespace {

// The defaults describe a bare failure with an exit class and nothing else, so a row spells out
// just what its mapping depends on. typ comes last because a single test sets it, to "accepted".
ErrorPtr mutationError(int exit, std::string code = "", ServiceDetails details = {}, bool timedOut = false,
                       std::string typ = "") {
  return std::make_shared<ServiceError>(std::string(kRunnerMutationErrorKind), std::move(typ), std::move(code),
                                        "runner mutation failed", exit, std::move(details), timedOut);
}

struct Want {
  int exit;
  const char* type;
  const char* code;
  std::string message;
  json::Value details{};  // null: none
};

// A failed ASSERT ends this helper but not the test, so a table loop that dereferences the result
// afterwards still runs on.
void expectMapped(const CliErrorPtr& got, const Want& want) {
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->exit, want.exit);
  EXPECT_EQ(got->typ, want.type);
  EXPECT_EQ(got->code, want.code);
  EXPECT_EQ(got->message(), want.message);
  if (want.details.is_null()) {
    // Missing details and an empty object both count as none. The dump is evaluated only when the
    // check fails, and then details does hold a value.
    EXPECT_TRUE(!got->details || got->details->empty()) << got->details->dump();
  } else {
    ASSERT_TRUE(got->details.has_value());
    // Both sides go through the same normalization, so a difference that it removes does not fail
    // a row.
    EXPECT_EQ(json::normalized(*got->details), json::normalized(want.details));
  }
}

// Guidance for rows whose outcome stays unknown. GITHUB_UNAVAILABLE without a key has its own text
// instead, which sends the user to runner get.
const std::string kReconcile = "do not retry blindly; reconcile the mutation outcome first";

TEST(MapRunnerMutationErrorTest, CodesThenExitClassesThenTheUnavailableAdapter) {
  struct Case {
    const char* name;
    // The command can decide the result for one and the same code. PROVIDER_CATALOG_UNAVAILABLE
    // with exit 10 becomes a retryable 8 on runner.create, where nothing was changed yet, but
    // stays an unknown outcome on runner.update, which may already have paused the runner.
    // INVALID_WATCHDOG on runner.pause falls back to the plain VALIDATION entry.
    const char* command;
    ErrorPtr err;
    // The idempotency key of the request, empty for none. With "k", GITHUB_UNAVAILABLE turns from
    // exit 10 into a retryable 8, since a repeat with the same key replays the outcome. The key is
    // not put into every error: the catalogue row on create and the incompatible row both pass "k"
    // and expect no idempotencyKey in the details.
    const char* key;
    Want want;
  };
  // Service details are filtered on their way through. The provider "hetzner" is kept and shown as
  // Hetzner, but "Hetzner" with a capital is dropped and the message speaks of the cloud provider.
  // Runs of blanks and line breaks in detail shrink to one space, so "boom \n\t now" becomes "boom
  // now". RUNNER_PAUSED_TOKEN_REFUSED moves from exit 6 to 11, because the settings were saved and
  // only the restart failed. An error with no exit code ends as a CONFIG error with exit 12.
  const Case cases[] = {
      {"no plan",
       "runner.resume",
       mutationError(4, "SUBSCRIPTION_REQUIRED"),
       "",
       {4, "authorization", "SUBSCRIPTION_REQUIRED",
        "the organization has no active plan, which creating, duplicating, updating and resuming runners need; "
        "running runners keep running, and pause and delete still work"}},
      {"a fixed platform code",
       "runner.pause",
       mutationError(6, "RUNNER_STATE_CONFLICT"),
       "",
       {6, "conflict", "RUNNER_STATE_CONFLICT",
        "the runner changed while the request was prepared, or its state does not allow it; nothing was changed; "
        "read it again with runner get and retry"}},
      {"unknown outcome with the key",
       "runner.duplicate",
       mutationError(10),
       "k",
       {10,
        "unknown_outcome",
        "UNKNOWN_OUTCOME",
        "mutation outcome is unknown; do not retry blindly",
        {{"retryGuidance", kReconcile}, {"idempotencyKey", "k"}}}},
      {"unknown outcome without a key",
       "runner.resume",
       mutationError(10),
       "",
       {10,
        "unknown_outcome",
        "UNKNOWN_OUTCOME",
        "mutation outcome is unknown; do not retry blindly",
        {{"retryGuidance", kReconcile}}}},
      {"GitHub away with a key",
       "runner.create",
       mutationError(10, "GITHUB_UNAVAILABLE"),
       "k",
       {8,
        "retryable",
        "GITHUB_UNAVAILABLE",
        "GitHub could not be reached or rate-limited the request; retry later",
        {{"idempotencyKey", "k"},
         {"retryGuidance",
          "retry with the same --idempotency-key; the backend replays the outcome if the runner was created"}}}},
      {"GitHub away without a key",
       "runner.resume",
       mutationError(10, "GITHUB_UNAVAILABLE"),
       "",
       {10,
        "unknown_outcome",
        "GITHUB_UNAVAILABLE",
        "GitHub could not be reached or rate-limited the request",
        {{"retryGuidance", "inspect the runner with runner get before retrying"}}}},
      {"catalogue on update",
       "runner.update",
       mutationError(10, "PROVIDER_CATALOG_UNAVAILABLE", {{"provider", "digitalocean"}}),
       "",
       {10,
        "unknown_outcome",
        "PROVIDER_CATALOG_UNAVAILABLE",
        "DigitalOcean's products could not be read, possibly after the update paused the runner and saved its "
        "settings; do not retry blindly; inspect the runner with runner get first",
        {{"retryGuidance", kReconcile}, {"provider", "digitalocean"}}}},
      {"catalogue on create",
       "runner.create",
       mutationError(10, "PROVIDER_CATALOG_UNAVAILABLE"),
       "k",
       {8,
        "retryable",
        "PROVIDER_CATALOG_UNAVAILABLE",
        "the cloud provider's products cannot be read right now, so the request was refused before anything was "
        "changed; retry later",
        {{"retryGuidance", "nothing was changed; retry later"}}}},
      {"provider API without a valid name",
       "runner.delete",
       mutationError(10, "PROVIDER_API_ERROR", {{"provider", "Hetzner"}, {"detail", "boom \n\t now"}}),
       "",
       {10,
        "unknown_outcome",
        "PROVIDER_API_ERROR",
        "the cloud provider's API failed, possibly after part of the change was made; do not retry blindly; "
        "inspect the runner with runner get first",
        {{"retryGuidance", kReconcile}, {"detail", "boom now"}}}},
      {"IP not released",
       "runner.delete",
       mutationError(8, "PROVIDER_IP_DELETION_PENDING", {{"provider", "hetzner"}}),
       "",
       {8,
        "retryable",
        "PROVIDER_IP_DELETION_PENDING",
        "Hetzner has not released the runner's public IP yet, so the runner was kept and nothing is lost; run "
        "runner delete again in a few minutes",
        {{"retryGuidance", "retry the delete in a few minutes"}, {"provider", "hetzner"}}}},
      {"GitHub permission known",
       "runner.create",
       mutationError(7, "GITHUB_PERMISSION_DENIED",
                     {{"permission", "Self-hosted runners"}, {"permissionScope", "organization"}}),
       "",
       {7,
        "validation",
        "GITHUB_PERMISSION_DENIED",
        "the GitHub token lacks the organization permission \"Self-hosted runners\" with read and write access",
        {{"permission", "Self-hosted runners"}, {"permissionScope", "organization"}, {"access", "read and write"}}}},
      {"paused after a refused token",
       "runner.update",
       mutationError(6, "RUNNER_PAUSED_TOKEN_REFUSED"),
       "",
       {11,
        "partial",
        "RUNNER_PAUSED_TOKEN_REFUSED",
        "the new settings were saved, but GitHub refused the runner's token when its server was recreated, so the "
        "runner is paused; fix the token with runner update --github-token-env, then run runner resume",
        {{"state", "PAUSED"}}}},
      {"not found", "runner.pause", mutationError(5), "", {5, "not_found", "NOT_FOUND", "runner was not found"}},
      {"conflict", "runner.pause", mutationError(6), "", {6, "conflict", "CONFLICT", "runner mutation conflicted"}},
      {"watchdog code outside create and update",
       "runner.pause",
       mutationError(7, "INVALID_WATCHDOG"),
       "",
       {7, "validation", "VALIDATION", "runner mutation was rejected"}},
      {"incompatible",
       "runner.pause",
       mutationError(13),
       "k",
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible"}},
      {"authorization",
       "runner.pause",
       mutationError(4),
       "",
       {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {"a request that ran into the deadline",
       "runner.pause",
       mutationError(9, "", {}, true),
       "",
       {9, "timeout", "TIMEOUT", "the command's --timeout expired before the request completed"}},
      {"no exit code at all",
       "runner.pause",
       testing::exitError(std::nullopt),
       "",
       {12, "config", "CONFIG", "runner mutation adapter is unavailable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the key is passed, no runner id; the next test covers the id.
    CliErrorPtr got = mapRunnerMutationError(c.command, c.err, {.idempotencyKey = c.key});
    expectMapped(got, c.want);
    EXPECT_EQ(got->command, c.command);
  }
}

TEST(MapRunnerMutationErrorTest, AnAcceptedChangeKeepsWhatReconcilesIt) {
  // The answer named the runner: its id wins over the one asked for.
  expectMapped(
      mapRunnerMutationError("runner.duplicate", mutationError(13, "", {{"runnerId", "77"}}, false, "accepted"),
                             {.idempotencyKey = "k", .runnerId = ""}),
      {13,
       "compatibility",
       "INCOMPATIBLE_RESPONSE",
       "runner mutation response is incompatible",
       {{"runnerId", "77"}, {"idempotencyKey", "k"}}});
  // The service details name no runner here, so the id from the request, "9", is reported. No key
  // was given, and the details must not show an empty one.
  expectMapped(
      mapRunnerMutationError("runner.pause", mutationError(13, "", {}, false, "accepted"), {.runnerId = "9"}),
      {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible", {{"runnerId", "9"}}});
  // Not accepted (a refused id, a 4xx the client could not read): nothing to reconcile.
  expectMapped(mapRunnerMutationError("runner.pause", mutationError(13), {.runnerId = "9"}),
               {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible"});
}

TEST(MapToggleMutationErrorTest, MetricsAndWatchdogCodesAndTheMissingSubscription) {
  struct Case {
    const char* name;
    ErrorPtr err;
    // Only the rows with exit 4 and no code depend on the request; the rows before them are
    // decided by code and field and leave it at its defaults.
    ToggleRequest request;
    Want want;
  };
  // Shared by both rows where a 403 is read as a missing subscription. That reading is a likely
  // cause, not a certain one, so the hint names the other.
  const json::Value hint = {{"hint", "the same HTTP 403 is returned when the token lacks the runners:write scope"}};
  // For INVALID_WATCHDOG the field picks the message: watchdogEnabled asks for a metrics target,
  // watchdogTimeoutMinutes gives the range of 5 to 60, and without a field only a general refusal
  // is left. For a bare exit 4 it is enough that the dashboard is on or a connection id is set to
  // report SUBSCRIPTION_REQUIRED. With the dashboard off and an empty id, the same error stays
  // FORBIDDEN.
  const Case cases[] = {
      {"unknown connection",
       mutationError(7, "INVALID_METRICS_CONNECTION"),
       {},
       {7, "validation", "INVALID_METRICS_CONNECTION",
        "the Metrics connection was not found in the organization; see metrics list"}},
      {"watchdog needs metrics",
       mutationError(7, "INVALID_WATCHDOG", {{"field", "watchdogEnabled"}}),
       {},
       {7,
        "validation",
        "INVALID_WATCHDOG",
        "the watchdog needs the runner to show metrics in the dashboard or send them to a Metrics connection; "
        "enable --dashboard or --send-to as well",
        {{"field", "watchdogEnabled"}}}},
      {"watchdog timeout",
       mutationError(7, "INVALID_WATCHDOG", {{"field", "watchdogTimeoutMinutes"}}),
       {},
       {7,
        "validation",
        "INVALID_WATCHDOG",
        "--watchdog-timeout must be from 5 to 60 minutes",
        {{"field", "watchdogTimeoutMinutes"}}}},
      {"watchdog field dropped",
       mutationError(7, "INVALID_WATCHDOG"),
       {},
       {7, "validation", "INVALID_WATCHDOG", "the watchdog settings were refused"}},
      {"403 with the dashboard on",
       mutationError(4),
       {.dashboard = true},
       {4, "authorization", "SUBSCRIPTION_REQUIRED",
        "showing metrics in the dashboard or sending them to a connection was refused (HTTP 403), most likely "
        "because it requires an active paid subscription",
        hint}},
      {"403 with a connection",
       mutationError(4),
       {.metricsConnectionId = "5"},
       {4, "authorization", "SUBSCRIPTION_REQUIRED",
        "showing metrics in the dashboard or sending them to a connection was refused (HTTP 403), most likely "
        "because it requires an active paid subscription",
        hint}},
      {"403 with the dashboard off",
       mutationError(4),
       {.dashboard = false, .metricsConnectionId = ""},
       {4, "authorization", "FORBIDDEN", "authorization failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument is left empty, so the expected details come from the service error or the
    // hint alone.
    expectMapped(mapToggleMutationError("runner.create", c.err, {}, c.request), c.want);
  }
}

}  // namespace
}  // namespace vantrel::commands::core
