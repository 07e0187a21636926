/*
 * Checks how an adapter failure becomes the error that a command reports. Each test builds the
 * failure by hand, passes it to mapScalingPolicyError and compares exit, type, code, text and
 * details; no request is made. A known service code decides the result first, mostly without
 * regard to the adapter's exit. Other failures follow that exit, where the subscription hint and
 * the timeout flag choose between two codes for the same exit. Errors that are not of the scaling
 * kind still give a command error.
 */
#include "commands/autoscaling/scaling_errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/error.h"
#include "commands/autoscaling/http_scaling.h"
#include "commands/core/service_error.h"

namespace vantrel::commands::autoscaling {
namespace {

// Builds the failure as the adapter reports it. The kind has to be kScalingErrorKind, or the
// mapping would treat the error as foreign, as the last test shows. The defaults give a failure
// without details that did not time out.
ErrorPtr adapterError(int exit, std::string code, core::ServiceDetails details = {}, bool timedOut = false) {
  return std::make_shared<core::ServiceError>(std::string(kScalingErrorKind), "error", std::move(code),
                                              "scaling policy request failed", exit, std::move(details), timedOut);
}

TEST(MapScalingPolicyError, ServiceCodesGiveTheirRowWhateverTheAdapterExit) {
  struct Case {
    std::string code;
    // The exit that the adapter derived from the HTTP status; the row of the code may replace it.
    int adapterExit;
    int exit;
    std::string typ;
    std::string textStart;
  };
  // The rows where the two exits differ prove that the code wins: GITHUB_NOT_FOUND turns 5 into 7,
  // because the wrong repository is an input mistake, GITHUB_PERMISSION_DENIED turns 4 into 7, and
  // HETZNER_API_ERROR turns 6 into 8. The type always goes with the final exit, for example 8 with
  // "retryable" and 6 with "conflict".
  const Case cases[] = {
      {"INVALID_CACHE", 7, 7, "validation", "the cache was not found in the organization"},
      {"INVALID_METRICS_CONNECTION", 7, 7, "validation", "the Metrics connection was not found"},
      {"GITHUB_NOT_FOUND", 5, 7, "validation", "GitHub did not find the repository"},
      {"GITHUB_TOKEN_INVALID", 7, 7, "validation", "GitHub rejected the GitHub token"},
      {"GITHUB_PERMISSION_DENIED", 4, 7, "validation", "the GitHub token lacks the permission"},
      {"GITHUB_UNAVAILABLE", 7, 8, "retryable", "GitHub could not check the GitHub token"},
      {"GITLAB_TOKEN_INVALID", 7, 7, "validation", "GitLab refused the runner authentication token"},
      {"GITLAB_UNAVAILABLE", 7, 8, "retryable", "GitLab could not check"},
      {"INVALID_HETZNER_TOKEN", 7, 7, "validation", "Hetzner refused the Hetzner token"},
      {"HETZNER_API_ERROR", 6, 8, "retryable", "the Hetzner API failed"},
      {"INVALID_PROVIDER_TOKEN", 7, 7, "validation", "the cloud provider refused the token"},
      {"PROVIDER_PRECONDITION_FAILED", 7, 7, "validation", "the cloud provider refused the request because"},
      {"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT", 7, 6, "conflict", "the DigitalOcean connection has to be"},
      {"SCALING_NOT_SUPPORTED", 7, 7, "validation", "the backend offers no autoscaling"},
      {"SCALING_POLICY_EXISTS", 6, 6, "conflict", "a scaling policy was created for the runner meanwhile"},
      {"SCALING_POLICY_CHANGED", 6, 6, "conflict", "the burst runners' provider settings changed"},
      {"SCALING_POLICY_NOT_FOUND", 5, 5, "not_found", "the runner has no scaling policy"},
      {"SCALING_POLICY_INVALID", 7, 7, "validation", "the backend rejected the scaling policy; see help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto err =
        mapScalingPolicyError("runner.autoscaling.set", adapterError(c.adapterExit, c.code), SubscriptionHint::On);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->exit, c.exit);
    EXPECT_EQ(err->typ, c.typ);
    EXPECT_EQ(err->code, c.code);
    EXPECT_EQ(err->command, "runner.autoscaling.set");
    // A search that may match only at position 0, so this compares the start of the text and
    // leaves its end open.
    EXPECT_EQ(err->text().rfind(c.textStart, 0), 0u) << err->text();
    // These failures carried no details, and the mapping adds none of its own for them.
    EXPECT_FALSE(err->details);
  }
}

TEST(MapScalingPolicyError, ProviderCodesCarryTheProviderDetails) {
  // PROVIDER_API_ERROR is a code whose adapter exit does count. With 7 the provider refused the
  // request, so the text suggests a missing token scope; with 8, in the next case, its API failed
  // and the advice is to retry later.
  auto validation = mapScalingPolicyError(
      "id", adapterError(7, "PROVIDER_API_ERROR", {{"provider", "digitalocean"}, {"detail", "scope missing"}}),
      SubscriptionHint::On);
  EXPECT_EQ(validation->exit, 7);
  EXPECT_EQ(validation->typ, "validation");
  EXPECT_NE(validation->text().find("most likely because the token lacks a scope"), std::string::npos);
  EXPECT_EQ(validation->details->size(), 2u);
  EXPECT_EQ((*validation->details)["provider"], "digitalocean");
  EXPECT_EQ((*validation->details)["detail"], "scope missing");

  auto upstream = mapScalingPolicyError("id", adapterError(8, "PROVIDER_API_ERROR", {{"provider", "hetzner"}}),
                                        SubscriptionHint::On);
  EXPECT_EQ(upstream->exit, 8);
  EXPECT_EQ(upstream->typ, "retryable");
  EXPECT_EQ(upstream->text(),
            "the cloud provider's API failed while the burst runner settings were checked; nothing was saved; retry "
            "later");
  // No detail was given, so the key is left out instead of being written empty.
  EXPECT_EQ(*upstream->details, (json::Value{{"provider", "hetzner"}}));

  auto catalog = mapScalingPolicyError(
      "id", adapterError(8, "PROVIDER_CATALOG_UNAVAILABLE", {{"provider", "digitalocean"}}), SubscriptionHint::On);
  // The id "digitalocean" is shown under its display name in the text, while the details keep the
  // id.
  EXPECT_EQ(catalog->text(), "DigitalOcean's products cannot be read right now; nothing was saved; retry later");
  EXPECT_EQ(*catalog->details, (json::Value{{"provider", "digitalocean"}}));

  auto unnamed = mapScalingPolicyError("id", adapterError(8, "PROVIDER_CATALOG_UNAVAILABLE"), SubscriptionHint::On);
  EXPECT_EQ(unnamed->text(), "the cloud provider's products cannot be read right now; nothing was saved; retry later");
  // Without a provider the text falls back to general words, and the details are an empty object,
  // not absent.
  EXPECT_EQ(*unnamed->details, json::Value::object());
}

TEST(MapScalingPolicyError, AnInvalidPolicyNamesTheRejectedField) {
  // With a field in the details the text names it. The same code without one gives the general
  // text that the table of codes above expects.
  auto err = mapScalingPolicyError("id", adapterError(7, "SCALING_POLICY_INVALID", {{"field", "rules"}}),
                                   SubscriptionHint::On);
  EXPECT_EQ(err->text(),
            "the backend rejected the scaling policy's rules; see help runner autoscaling set for the allowed values");
  EXPECT_EQ(*err->details, (json::Value{{"field", "rules"}}));
}

TEST(MapScalingPolicyError, OtherFailuresFollowTheAdapterExit) {
  struct Case {
    std::string name;
    int adapterExit;
    std::string code;
    // Counts only for a 403 without a service code; a permission code from the service gives
    // FORBIDDEN even with the hint on.
    SubscriptionHint hint;
    int exit;
    std::string wantCode;
    // Left empty where the case fixes just the exit and the code; the text is then not compared.
    std::string text;
  };
  // RUNNER_NOT_FOUND has no row of its own: it follows exit 5 and is reported under the general
  // code NOT_FOUND. A conflict without a code becomes ERROR but keeps exit 6.
  const Case cases[] = {
      {"bare 403 with the hint", 4, "", SubscriptionHint::On, 4, "SUBSCRIPTION_REQUIRED",
       "autoscaling was refused (HTTP 403), most likely because it needs a Quorven or Dalmire plan for the "
       "organization"},
      {"bare 403 without the hint", 4, "", SubscriptionHint::Off, 4, "FORBIDDEN", ""},
      {"organization permission", 4, "ORGANIZATION_PERMISSION_DENIED", SubscriptionHint::On, 4, "FORBIDDEN", ""},
      {"runner not found", 5, "RUNNER_NOT_FOUND", SubscriptionHint::On, 5, "NOT_FOUND", "runner was not found"},
      {"incompatible", 13, "", SubscriptionHint::On, 13, "INCOMPATIBLE_RESPONSE",
       "scaling policy response is incompatible"},
      {"conflict", 6, "", SubscriptionHint::On, 6, "ERROR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = mapScalingPolicyError("id", adapterError(c.adapterExit, c.code), c.hint);
    EXPECT_EQ(err->exit, c.exit);
    EXPECT_EQ(err->code, c.wantCode);
    if (!c.text.empty()) {
      EXPECT_EQ(err->text(), c.text);
    }
  }
  // The text can only call the missing plan likely, so the details name the other cause of the
  // same status, a missing token scope.
  auto subscription = mapScalingPolicyError("id", adapterError(4, ""), SubscriptionHint::On);
  EXPECT_EQ(*subscription->details,
            (json::Value{{"hint",
                          "the same HTTP 403 is returned when the token lacks the runners:read or "
                          "runners:write scope"}}));
  EXPECT_FALSE(mapScalingPolicyError("id", adapterError(4, ""), SubscriptionHint::Off)->details);
}

TEST(MapScalingPolicyError, UnknownOutcomeHoldsOnlyTheRetryGuidance) {
  // Exit 10 means that the write may or may not have happened, as after a 503 on PUT. The guidance
  // is therefore to read the policy before trying again.
  auto err = mapScalingPolicyError("id", adapterError(10, ""), SubscriptionHint::On);
  EXPECT_EQ(err->exit, 10);
  EXPECT_EQ(
      *err->details,
      (json::Value{{"retryGuidance", "do not retry blindly; read the policy with runner autoscaling get first"}}));
}

TEST(MapScalingPolicyError, ATimedOutNetworkFailureIsTheTimeoutError) {
  // Both failures have exit 9; the flag alone decides between TIMEOUT and NETWORK.
  auto err = mapScalingPolicyError("id", adapterError(9, "", {}, /*timedOut=*/true), SubscriptionHint::On);
  EXPECT_EQ(err->exit, 9);
  EXPECT_EQ(err->code, "TIMEOUT");
  auto plain = mapScalingPolicyError("id", adapterError(9, ""), SubscriptionHint::On);
  EXPECT_EQ(plain->code, "NETWORK");
}

TEST(MapScalingPolicyError, AFailureOfAnotherKindIsNeverLost) {
  // A service error of another kind keeps its exit of 7.
  auto coded =
      mapScalingPolicyError("id", std::make_shared<core::ServiceError>("other", "e", "", "x", 7), SubscriptionHint::On);
  EXPECT_EQ(coded->exit, 7);
  // A plain error has no exit to keep and gets 12.
  auto plain = mapScalingPolicyError("id", makeError("boom"), SubscriptionHint::On);
  EXPECT_EQ(plain->exit, 12);
}

}  // namespace
}  // namespace vantrel::commands::autoscaling
