/*
 * Turns failures of the external-runner adapter into the errors a command prints, and checks exit,
 * type, code and, where given, the message. The tests build an adapter error from an exit and a
 * service code, pass it with a command name through mapExternalRunnerError and read the result.
 * The exit decides first; a service code counts only together with the exit it belongs to. Errors
 * from outside the adapter, an unknown outcome and a timeout follow rules of their own.
 */
#include "commands/external_runner/external_runner_errors.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "commands/core/service_error.h"
#include "commands/external_runner/http_external_runner.h"

namespace vantrel::commands::external_runner {
namespace {

// Builds an error of the adapter's kind in which only the exit and the service code vary, so a row
// shows just what the mapping depends on.
ErrorPtr adapterError(int exit, std::string code = "") {
  return std::make_shared<core::ServiceError>(std::string(kExternalRunnerErrorKind), "", std::move(code),
                                              "external runner request failed", exit);
}

TEST(MapExternalRunnerErrorTest, FirstRuleThatApplies) {
  struct Case {
    ErrorPtr err;
    int exit;
    const char* typ;
    const char* code;
    const char* message;  // empty: not checked
  };
  // The pairs that don't belong together show the order of the rules. PLATFORM_CHANGE_BLOCKED with
  // exit 5 is still "not found"; only with exit 6 does it give its own message.
  // EXTERNAL_RUNNER_NOT_FOUND with exit 7 becomes a plain validation error. The last row has no
  // exit at all and is reported as a configuration error with exit 12.
  const Case cases[] = {
      {adapterError(5, "PLATFORM_CHANGE_BLOCKED"), 5, "not_found", "NOT_FOUND", "external runner was not found"},
      {adapterError(6, "PLATFORM_CHANGE_BLOCKED"), 6, "conflict", "PLATFORM_CHANGE_BLOCKED",
       "the external runner has an autoscaling policy, whose burst runners register on its current platform; delete "
       "the policy with runner autoscaling delete first, then change --platform"},
      {adapterError(7, "NOTHING_TO_INSTALL"), 7, "validation", "NOTHING_TO_INSTALL",
       "the agent would have nothing to do; enable --dashboard on or --send-to first"},
      {adapterError(4, "SUBSCRIPTION_REQUIRED"), 4, "authorization", "SUBSCRIPTION_REQUIRED",
       "the organization has no active plan, which adding and changing external runners and their install commands "
       "need; deleting still works"},
      {adapterError(13), 13, "compatibility", "INCOMPATIBLE_RESPONSE", "external runner response is incompatible"},
      {adapterError(4), 4, "authorization", "FORBIDDEN", ""},
      {adapterError(8, "EXTERNAL_RUNNER_NOT_FOUND"), 8, "retryable", "RETRYABLE", ""},
      {api::makeClientError("network", "NETWORK", "down", nullptr), 9, "network", "NETWORK", ""},
      {adapterError(6), 6, "conflict", "CONFLICT", "runner mutation conflicted"},
      {adapterError(7, "EXTERNAL_RUNNER_NOT_FOUND"), 7, "validation", "VALIDATION", "runner mutation was rejected"},
      {makeError("no exit code"), 12, "config", "CONFIG", "external runner adapter is unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err->message());
    core::CliErrorPtr got = mapExternalRunnerError("runner.list", c.err);
    // The lines below read through this pointer, so the test has to stop here if it is null.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->exit, c.exit);
    EXPECT_EQ(got->typ, c.typ);
    EXPECT_EQ(got->code, c.code);
    // The command name is passed through as given, so callers outside the external-runner group
    // can use the mapping too.
    EXPECT_EQ(got->command, "runner.list");
    if (*c.message != '\0') {
      EXPECT_EQ(got->text(), c.message);
    }
  }
}

TEST(MapExternalRunnerErrorTest, AnUnknownOutcomeCarriesTheRetryGuidance) {
  core::CliErrorPtr got = mapExternalRunnerError("external-runner.create", adapterError(10));
  EXPECT_EQ(got->exit, 10);
  ASSERT_TRUE(got->details.has_value());
  // Exit 10 means the change may or may not have happened, so the error carries advice on
  // retrying. It holds no idempotency key.
  EXPECT_TRUE(got->details->contains("retryGuidance"));
  EXPECT_FALSE(got->details->contains("idempotencyKey"));
}

TEST(MapExternalRunnerErrorTest, ATimedOutReadIsTheTimeOut) {
  // The exit stays 9, as for a network failure, but the timeout mark changes the code from NETWORK
  // to TIMEOUT.
  core::CliErrorPtr got = mapExternalRunnerError("runner.list", api::markTimedOut(adapterError(9)));
  EXPECT_EQ(got->exit, 9);
  EXPECT_EQ(got->code, "TIMEOUT");
}

}  // namespace
}  // namespace vantrel::commands::external_runner
