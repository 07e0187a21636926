/*
 * Calls the scaling policy client against a fake HTTP service and checks both what it sends and
 * what it makes of the replies. A test registers a reply for a method and path, passes the
 * service's URL to the client, then looks at the result or at the recorded requests. The anchor's
 * External flag and RunnerID together select the path. Failures go through expectScalingError,
 * which compares the exit and the service code; details and the timeout marker are checked
 * separately where they matter.
 */
#include "commands/autoscaling/http_scaling.h"

#include <gtest/gtest.h>

#include "api/error.h"
#include "commands/core/service_error_check.h"
#include "platform/json.h"
#include "support/fake_service.h"

namespace vantrel::commands::autoscaling {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;

// The two anchors differ in External, which picks the path: this one leads to /rest/runner/42, the
// next one to /rest/external-runner/7.
const ScalingAnchorRef kManaged{.RunnerID = "42", .External = false, .Platform = "GITLAB", .Provider = ""};
const ScalingAnchorRef kExternal{.RunnerID = "7", .External = true, .Platform = "GITLAB", .Provider = ""};

// A status with its optional values sent as explicit nulls, so a successful parse shows that null
// is accepted there. The capacity adds up: 1 busy and 3 free make 4 slots.
json::Value statusObject() {
  return {{"burstRunners", 1},
          {"booting", 0},
          {"draining", 0},
          {"lastDecision", "SCALE_OUT"},
          {"lastReason", nullptr},
          {"lastDecisionAt", "2026-01-02T03:04:05Z"},
          {"consecutiveFailures", 0},
          {"backoffUntil", nullptr},
          {"disabledReason", nullptr},
          {"cleanupBlocked", 0},
          {"runners", json::Value::array({{{"runnerId", "90"},
                                           {"state", nullptr},
                                           {"phase", "BOOTING"},
                                           {"created", "2026-01-02T03:04:05Z"},
                                           {"readyAt", nullptr},
                                           {"cleanupBlocked", nullptr}}})},
          {"capacity", {{"slots", 4}, {"busy", 1}, {"free", 3}}}};
}

// The id and kind vary so that the reply can match the anchor asked for. The CPU rule carries a
// maxFreeSlots of 9 on purpose: the read test expects the client to drop it.
json::Value policyObject(const std::string& id, const std::string& kind) {
  return {{"policyId", "11"},
          {"anchor", {{"runnerId", id}, {"kind", kind}, {"name", "build"}, {"jobLimit", nullptr}}},
          {"enabled", true},
          {"maxBurstRunners", 3},
          {"stepSize", 1},
          {"preset", nullptr},
          {"rules", json::Value::array({{{"metric", "CPU"},
                                         {"maxFreeSlots", 9},
                                         {"scaleOutThreshold", 80},
                                         {"scaleInThreshold", 20},
                                         {"durationMinutes", 5}}})},
          {"scaleInWindowMinutes", 10},
          {"stabilizationMinutes", 5},
          {"status", statusObject()}};
}

HTTPScalingPolicyClient client() { return HTTPScalingPolicyClient(std::nullopt); }

const testing::AdapterError kError{kScalingErrorKind, "scaling policy request failed"};

// An empty code stands for a failure without a usable service code, which is also what a reply
// with an unaccepted code gives.
void expectScalingError(const ErrorPtr& err, int exit, const std::string& code = "") {
  testing::expectAdapterError(kError, err, exit, code);
}

TEST(HTTPScalingPolicyClientTest, EveryOperationAddressesTheAnchorsPolicy) {
  FakeService svc;
  const std::string external = json::encode(policyObject("7", "EXTERNAL"));
  // Replies are tied to method and path, so a call that mixed up the managed and external prefix,
  // or enable and disable, would not get the reply meant for it.
  svc.on("GET", "/rest/external-runner/7/scaling-policy").json(external);
  svc.on("POST", "/rest/external-runner/7/scaling-policy/disable").json(external);
  svc.on("POST", "/rest/runner/42/scaling-policy/enable").json(json::encode(policyObject("42", "MANAGED")));
  svc.on("GET", "/rest/external-runner/7/scaling-policy/events").json(R"({"events":[]})");
  svc.on("GET", "/rest/runner/42/scaling-policy/ssh-keys").json(R"([{"id":5,"name":"ops"}])");
  svc.on("DELETE", "/rest/runner/42/scaling-policy").status(204);
  auto c = client();
  auto got = c.Get({}, svc.url(), "t", kExternal);
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(got->Anchor.Kind, "EXTERNAL");
  EXPECT_FALSE(got->Rules[0].MaxFreeSlots.has_value()) << "a CPU rule drops the slot count";
  ASSERT_TRUE(c.SetEnabled({}, svc.url(), "t", kExternal, false).ok());
  ASSERT_TRUE(c.SetEnabled({}, svc.url(), "t", kManaged, true).ok());
  auto events = c.Events({}, svc.url(), "t", kExternal, 50);
  ASSERT_TRUE(events.ok());
  EXPECT_TRUE(events->empty());
  auto keys = c.SSHKeys({}, svc.url(), "t", kManaged);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ((*keys)[0].Name, "ops");
  // Delete returns the error itself, so a false value is the success case.
  EXPECT_FALSE(c.Delete({}, svc.url(), "t", kManaged));

  EXPECT_EQ(svc.requests("GET", "/rest/external-runner/7/scaling-policy/events")[0].query, "limit=50");
  const auto disable = svc.requests("POST", "/rest/external-runner/7/scaling-policy/disable")[0];
  // The state is carried by the last path segment, so the POST has no body and must not announce a
  // content type.
  EXPECT_TRUE(disable.body.empty());
  EXPECT_FALSE(disable.hasHeader("Content-Type"));
}

TEST(HTTPScalingPolicyClientTest, AnAnchorIdThatIsNotCanonicalSendsNothing) {
  FakeService svc;
  auto c = client();
  // The id becomes part of the path. Empty, zero and a leading zero are refused, and so is
  // "7/../8", which would otherwise resolve to the path of runner 8.
  for (const char* id : {"", "042", "0", "7/../8"}) {
    SCOPED_TRACE(id);
    ScalingAnchorRef a{.RunnerID = id, .External = true, .Platform = "", .Provider = ""};
    expectScalingError(c.Get({}, svc.url(), "t", a).error(), 13);
    expectScalingError(c.Put({}, svc.url(), "t", a, {}).error(), 13);
    expectScalingError(c.SetEnabled({}, svc.url(), "t", a, true).error(), 13);
    expectScalingError(c.Delete({}, svc.url(), "t", a), 13);
    expectScalingError(c.Events({}, svc.url(), "t", a, 1).error(), 13);
    expectScalingError(c.SSHKeys({}, svc.url(), "t", a).error(), 13);
  }
  // Exit 13 is also the answer to an unexpected status, so the errors alone would not show that
  // the calls stopped before sending.
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HTTPScalingPolicyClientTest, FailedCallsKeepAnExitACodeAndItsDetails) {
  struct Case {
    const char* method;  // GET reads the policy, PUT writes it
    int status;
    std::string problem;
    int exit;
    // Empty when the client drops the reply's code. An unknown code is dropped at 409, and a known
    // one is dropped too when the status itself is unexpected, as with 423.
    std::string code;
    // A field name is kept when it looks like "template.sshKeyIds". "rules[0]", "a1" and a run of
    // 65 letters are left out of the details, while the exit and the code stay as they are.
    core::ServiceDetails details = {};
    // How many times the service gives the reply. Just the GET answered with 503 needs more than
    // one, because the client repeats that read.
    int attempts = 1;
  };
  // The method matters as much as the status. A 503 on GET ends as 8, retryable, but on PUT as 10,
  // since the write may have taken effect. A 502 on PUT with HETZNER_API_ERROR is 8 again, because
  // the code tells what failed. SCALING_POLICY_INVALID with a 500 keeps its code but stays at 10,
  // while the same code with a 400 gives 7.
  const Case cases[] = {
      {"GET", 404, R"({"code":"SCALING_POLICY_NOT_FOUND"})", 5, "SCALING_POLICY_NOT_FOUND"},
      {"PUT", 503, "{}", 10, ""},
      {"GET", 503, "{}", 8, "", {}, 3},
      {"PUT", 502, R"({"code":"HETZNER_API_ERROR"})", 8, "HETZNER_API_ERROR"},
      {"PUT", 500, R"({"code":"SCALING_POLICY_INVALID"})", 10, "SCALING_POLICY_INVALID"},
      {"PUT",
       400,
       R"({"code":"SCALING_POLICY_INVALID","field":"template.sshKeyIds"})",
       7,
       "SCALING_POLICY_INVALID",
       {{"field", "template.sshKeyIds"}}},
      {"PUT", 400, R"({"code":"SCALING_POLICY_INVALID","field":"rules[0]"})", 7, "SCALING_POLICY_INVALID"},
      {"PUT", 400, R"({"code":"SCALING_POLICY_INVALID","field":"a1"})", 7, "SCALING_POLICY_INVALID"},
      {"PUT", 400, R"({"code":"SCALING_POLICY_INVALID","field":")" + std::string(65, 'a') + R"("})", 7,
       "SCALING_POLICY_INVALID"},
      {"PUT",
       502,
       R"({"code":"PROVIDER_CATALOG_UNAVAILABLE","provider":"digitalocean"})",
       8,
       "PROVIDER_CATALOG_UNAVAILABLE",
       {{"provider", "digitalocean"}}},
      {"PUT", 409, R"({"code":"NOT_A_SCALING_CODE"})", 6, ""},
      {"PUT", 423, R"({"code":"SCALING_POLICY_CHANGED"})", 13, ""},
      {"GET", 302, "{}", 13, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " " + c.problem);
    FakeService svc;
    // A Retry-After of 0 keeps the repeated GET from waiting between its three attempts.
    svc.on(c.method, "/rest/runner/42/scaling-policy")
        .status(c.status)
        .header("Retry-After", "0")
        .json(c.problem)
        .times(c.attempts);
    auto cl = client();
    ErrorPtr err = std::string(c.method) == "GET" ? cl.Get({}, svc.url(), "t", kManaged).error()
                                                  : cl.Put({}, svc.url(), "t", kManaged, {}).error();
    expectScalingError(err, c.exit, c.code);
    // The whole map is compared, so a case without details also proves that a rejected field was
    // not passed on.
    EXPECT_EQ(core::findServiceError(err, kScalingErrorKind)->details, c.details);
  }
}

TEST(HTTPScalingPolicyClientTest, AProviderDetailNeverShowsTheSecretsTheWriteSent) {
  FakeService svc;
  // The provider's message repeats the token that the request below sends, which is the situation
  // the redaction has to handle.
  svc.on("PUT", "/rest/runner/42/scaling-policy")
      .status(502)
      .json(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":"token cloud-secret-123 was refused"})");
  ScalingPolicyRequest request;
  request.Burst = BurstProviderRequest{.Provider = "hetzner",
                                       .ProductID = "",
                                       .Location = "",
                                       .ProviderAuthToken = "cloud-secret-123",
                                       .SSHKeyIDs = {},
                                       .DigitalOceanConnectionID = "",
                                       .HetznerTokenID = ""};
  ErrorPtr err = client().Put({}, svc.url(), "api-token-xyz", kManaged, request).error();
  expectScalingError(err, 8, "PROVIDER_API_ERROR");
  const core::ServiceError* e = core::findServiceError(err, kScalingErrorKind);
  // Only the secret is replaced; the words around it and the provider name stay readable.
  EXPECT_EQ(e->details.at("detail"), "token [redacted] was refused");
  EXPECT_EQ(e->details.at("provider"), "hetzner");
  EXPECT_NE(svc.requests()[0].body.find("cloud-secret-123"), std::string::npos) << "the token is sent";
}

TEST(HTTPScalingPolicyClientTest, DeleteAcceptsOnly204AndEventsAreAllOrNothing) {
  {
    FakeService svc;
    // 200 is a success status, but for a delete only 204 counts; a reply with a body is treated as
    // incompatible.
    svc.on("DELETE", "/rest/runner/42/scaling-policy").status(200).json("{}");
    expectScalingError(client().Delete({}, svc.url(), "t", kManaged), 13);
  }
  // In turn: no list, a null list, an event without its message, and a type in lower case. One bad
  // event is enough to refuse the whole reply, so a caller does not get a partial history.
  const char* bodies[] = {
      "{}",
      R"({"events":null})",
      R"({"events":[{"at":"2026-01-02T03:04:05Z","type":"SCALE_OUT","runnerId":null}]})",
      R"({"events":[{"at":"2026-01-02T03:04:05Z","type":"scale_out","runnerId":null,"message":""}]})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("GET", "/rest/runner/42/scaling-policy/events").json(body);
    expectScalingError(client().Events({}, svc.url(), "t", kManaged, 10).error(), 13);
  }
  FakeService svc;
  // The good counterpart: runnerId may be null and message may be empty, as long as both are
  // present.
  svc.on("GET", "/rest/runner/42/scaling-policy/events")
      .json(R"({"events":[{"at":"2026-01-02T03:04:05Z","type":"SCALE_OUT","runnerId":null,"message":"m"},)"
            R"({"at":"2026-01-02T03:05:05Z","type":"SCALE_IN","runnerId":"90","message":""}]})");
  auto events = client().Events({}, svc.url(), "t", kManaged, 10);
  ASSERT_TRUE(events.ok());
  ASSERT_EQ(events->size(), 2u);
  // Compared as text, which also fixes the order of the keys and the explicit null for a missing
  // runner.
  EXPECT_EQ(json::encode(toJson((*events)[0])),
            R"({"at":"2026-01-02T03:04:05Z","type":"SCALE_OUT","runnerId":null,"message":"m"})");
}

TEST(HTTPScalingPolicyClientTest, ATimedOutReadKeepsItsMarker) {
  FakeService svc;
  // The reply takes 5 seconds against a limit of 1 second, so the deadline ends the read well
  // before the service answers.
  svc.on("GET", "/rest/runner/42/scaling-policy").delay(5s);
  auto [ctx, cancel] = Context().withTimeout(1s);
  ErrorPtr err = client().Get(ctx, svc.url(), "t", kManaged).error();
  // Called after Get has returned, so the failure comes from the deadline and not from this
  // cancel.
  cancel();
  expectScalingError(err, 9);
  // Exit 9 covers other network failures too; the marker is what lets the command report TIMEOUT
  // instead of NETWORK.
  EXPECT_TRUE(api::timedOut(err));
}

}  // namespace
}  // namespace vantrel::commands::autoscaling
