/*
 * Checks the two calls that read about a single runner: the runner itself and the SSH keys
 * available to it. getFrom and keysFrom call a new service against a FakeService, and both refuse
 * a bad id before sending anything. Failed calls become errors of kRunnerReadErrorKind, and one
 * test feeds hand-made client errors straight to the mapping to show which of their fields decides
 * the exit code.
 */
#include <gtest/gtest.h>

#include "api/client.h"
#include "commands/runner/http_runner.h"
#include "runner_adapter_fixture.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::Want;

const Want kIncompatible{"compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible", 13};
const Want kNotFound{"not_found", "NOT_FOUND", "runner was not found", 5};
const Want kRetryable{"retryable", "RETRYABLE", "request may be retried", 8};

Result<SafeRunner> getFrom(const FakeService& svc, const std::string& id, const Context& ctx = {}) {
  auto getter = NewHTTPRunnerService();
  EXPECT_TRUE(getter.ok());
  return (*getter)->Get(ctx, svc.url(), "tok", id);
}

// The extra id argument selects the List overload for SSH keys; without it, List returns runners.
Result<std::vector<SafeSSHKey>> keysFrom(const FakeService& svc, const std::string& id) {
  auto lister = NewHTTPRunnerService();
  EXPECT_TRUE(lister.ok());
  return (*lister)->List({}, svc.url(), "tok", id);
}

TEST(HTTPRunnerGetterTest, ReadsOneRunner) {
  FakeService svc;
  svc.on("GET", "/rest/runner/42").json(json::encode(testing::runnerObject("42")));
  auto runner = getFrom(svc, "42");
  ASSERT_TRUE(runner.ok()) << runner.error()->message();
  EXPECT_EQ(runner->RunnerID, "42");
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer tok");
}

TEST(HTTPRunnerGetterTest, RefusedIdsAndOriginsSendNothing) {
  FakeService svc;  // no stub: any request fails the test
  // "1/../2" would lead to another path if it were put in the URL, and the last id is 2^64, one
  // more than an unsigned 64-bit integer can hold.
  for (const char* id : {"042", "0", "", "-1", "1/../2", "18446744073709551616"}) {
    SCOPED_TRACE(id);
    testing::expectIncompatibleAPIError(getFrom(svc, id).error());
    testing::expectIncompatibleAPIError(keysFrom(svc, id).error());
  }
  auto getter = NewHTTPRunnerService();
  testing::expectIncompatibleAPIError((*getter)->Get({}, "http://example.com", "t", "1").error());
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HTTPRunnerGetterTest, IncompatibleAnswers) {
  json::Value noLabels = testing::runnerObject("1");
  noLabels.erase("labels");
  // The last body has 65535 letters and two quotes, which makes 65537 characters, one more than 64
  // KiB.
  const std::string bodies[] = {json::encode(noLabels), "", "null", "[]", "{", "\"" + std::string(65535, 'a') + "\""};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    FakeService svc;
    svc.on("GET", "/rest/runner/1").json(body);
    const ErrorPtr err = getFrom(svc, "1").error();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "runner response is incompatible");
    EXPECT_EQ(firstWithExitCode(err)->exitCode(), 13);
  }
}

TEST(HTTPRunnerGetterTest, MapsFailedCallsWithTheReadRule) {
  struct Case {
    int status;
    int attempts;
    std::string code;  // the service's code
    Want want;
  };
  // For a 409 the service's code is kept only if it is exactly RUNNER_LOCKED; the lower-case form
  // and unknown codes become CONFLICT, with the same exit code 6. 423 counts as incompatible here,
  // unlike in the runner list. 429 and 503 are tried three times, 500 and 501 once, though all
  // four end as retryable.
  const Case cases[] = {
      {401, 1, "", {"authentication", "UNAUTHENTICATED", "authentication failed", 3}},
      {403, 1, "", {"authorization", "FORBIDDEN", "authorization failed", 4}},
      {404, 1, "RUNNER_NOT_FOUND", kNotFound},
      {409, 1, "RUNNER_LOCKED", {"conflict", "RUNNER_LOCKED", "runner request conflicted", 6}},
      {409, 1, "runner_locked", {"conflict", "CONFLICT", "runner request conflicted", 6}},
      {409, 1, "OTHER", {"conflict", "CONFLICT", "runner request conflicted", 6}},
      {400, 1, "", kIncompatible},
      {422, 1, "", kIncompatible},
      {423, 1, "", kIncompatible},
      {302, 1, "", kIncompatible},
      {429, 3, "", kRetryable},
      {503, 3, "", kRetryable},
      {500, 1, "", kRetryable},
      {501, 1, "", kRetryable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    FakeService svc;
    svc.on("GET", "/rest/runner/7")
        .status(c.status)
        .header("Retry-After", "0")
        .json(testing::problem(c.code))
        .times(c.attempts);
    testing::expectTyped(getFrom(svc, "7").error(), kRunnerReadErrorKind, c.want);
  }
}

TEST(HTTPRunnerGetterTest, NetworkFailuresKeepTheTimeOut) {
  FakeService svc;
  svc.on("GET", "/rest/runner/7").delay(5s);
  auto [ctx, cancel] = Context().withTimeout(1s);
  auto result = getFrom(svc, "7", ctx);
  cancel();
  testing::expectTyped(result.error(), kRunnerReadErrorKind, {"network", "NETWORK", "network error", 9});
  EXPECT_TRUE(api::timedOut(result.error()));
}

TEST(SanitizeRunnerReadTest, ClassesComeFromTheTypeWordFirst) {
  struct Case {
    const char* type;
    int status;
    bool retryable;
    bool unknownOutcome;
    int exit;
  };
  // A known type word outweighs the status: "compatibility" with 503 still exits with 13, not 8.
  // For the unknown word "strange" the flags decide: retryable gives 8, but unknownOutcome
  // overrides it and gives 13, so a call that may have taken effect is not offered for a retry.
  const Case cases[] = {
      {"rate_limited", 0, false, false, 8},     {"timeout", 0, false, false, 9},
      {"usage", 500, false, false, 13},         {"validation", 0, false, false, 13},
      {"compatibility", 503, false, false, 13}, {"unknown_outcome", 0, false, true, 13},
      {"unavailable", 500, false, false, 8},    {"http", 423, false, false, 13},
      {"strange", 0, true, false, 8},           {"strange", 0, true, true, 13},
      {"strange", 0, false, false, 13},         {"redirect", 307, false, false, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.status));
    // The marker text "service text" lets the last check of the loop show that the client's
    // message is replaced.
    auto e = api::makeClientError(c.type, "X", "service text", nullptr);
    e->httpStatus = c.status;
    e->retryable = c.retryable;
    e->unknownOutcome = c.unknownOutcome;
    const ErrorPtr mapped = sanitizeRunnerReadHTTPError(e);
    EXPECT_EQ(firstWithExitCode(mapped)->exitCode(), c.exit);
    EXPECT_EQ(api::timedOut(mapped), std::string(c.type) == "timeout");
    EXPECT_NE(mapped->message(), "service text");
  }
  testing::expectTyped(sanitizeRunnerReadHTTPError(makeError("plain")), kRunnerReadErrorKind, kIncompatible);
  const ErrorPtr locked =
      core::serviceError(kRunnerReadErrors, {6, "conflict", "RUNNER_LOCKED", "runner request conflicted"});
  EXPECT_EQ(core::findServiceError(locked, kRunnerReadErrorKind)->debugString(),
            "commands.runnerReadHTTPError{type:conflict, code:RUNNER_LOCKED}");
}

TEST(HTTPRunnerSSHKeyListerTest, ReadsTheAvailableKeys) {
  FakeService svc;
  // The keys must come back in this order, not sorted by id. The extra fingerprint field is
  // ignored, and an empty name is accepted.
  svc.on("GET", "/rest/runner/5/availablesshkeys")
      .json(R"([{"id":2,"name":"deploy","fingerprint":"ignored"},{"id":1,"name":""}])");
  auto keys = keysFrom(svc, "5");
  ASSERT_TRUE(keys.ok()) << keys.error()->message();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].ID, 2);
  EXPECT_EQ((*keys)[0].Name, "deploy");
  EXPECT_EQ((*keys)[1].Name, "");

  // Only "[]" is a valid empty list; an empty body and null are refused. An id of 0 and a missing
  // name are refused too, although an empty name passes above.
  for (const char* body : {"[]", "", "null", "[{\"id\":0,\"name\":\"a\"}]", "[{\"id\":1}]"}) {
    SCOPED_TRACE(body);
    FakeService one;
    one.on("GET", "/rest/runner/5/availablesshkeys").json(body);
    auto result = keysFrom(one, "5");
    if (std::string(body) == "[]") {
      ASSERT_TRUE(result.ok());
      EXPECT_TRUE(result->empty());
    } else {
      testing::expectIncompatibleAPIError(result.error());
    }
  }

  FakeService missing;
  // The problem carries an empty code, so the 404 status alone must produce the not-found error.
  missing.on("GET", "/rest/runner/5/availablesshkeys").status(404).json(testing::problem(""));
  testing::expectTyped(keysFrom(missing, "5").error(), kRunnerReadErrorKind, kNotFound);
}

}  // namespace
}  // namespace vantrel::commands::runner
