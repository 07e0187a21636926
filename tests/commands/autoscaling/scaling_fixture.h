/*
 * Lets command tests run without a service: the fixture constructor plugs the two fakes into the
 * invocation, and every policy call or runner listing then ends here. The policy client stores
 * each call in `calls` before it hands out the scripted answer, so a failed call is recorded too.
 * Tests set up the answers first, run the command, then check the recorded order and arguments.
 * Nothing here empties `calls` or the read counters, so a test with several runs must do that
 * between them.
 */
#pragma once
// Shared pieces of the autoscaling command tests: a scripted scaling-policy adapter that records
// its calls, a lister of runners and external runners, and a small policy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/autoscaling/http_scaling.h"
#include "commands/core/service_error.h"
#include "commands/runner/runner_command_fixture.h"

namespace vantrel::commands::testing {

using autoscaling::ScalingAnchorRef;
using autoscaling::ScalingEvent;
using autoscaling::ScalingPolicy;
using autoscaling::ScalingPolicyRequest;

// One type serves all operations. A field that the operation doesn't take keeps its default, so
// `enabled` is false in a Get entry and says nothing about the policy.
struct ScalingCall {
  std::string op;  // Get, Put, SetEnabled, Delete, Events, SSHKeys
  ScalingAnchorRef anchor;
  std::string organization;
  std::string token;
  bool enabled = false;
  std::int64_t limit = 0;
  ScalingPolicyRequest request;
};

class FakeScalingClient final : public autoscaling::ScalingPolicyClient {
 public:
  // Delete has no script: each call returns the same `deleteFailure`. The unnamed string argument
  // is not recorded, here or in the other methods.
  Status Delete(const Context& ctx, const std::string&, const std::string& token,
                const ScalingAnchorRef& anchor) override {
    record("Delete", ctx, token, anchor);
    return deleteFailure;
  }
  Result<std::vector<ScalingEvent>> Events(const Context& ctx, const std::string&, const std::string& token,
                                           const ScalingAnchorRef& anchor, std::int64_t limit) override {
    // `record` returns a reference to the entry already stored in `calls`, so the limit lands in
    // the stored entry and not in a copy.
    record("Events", ctx, token, anchor).limit = limit;
    return events.next();
  }
  Result<ScalingPolicy> Get(const Context& ctx, const std::string&, const std::string& token,
                            const ScalingAnchorRef& anchor) override {
    record("Get", ctx, token, anchor);
    return get.next();
  }
  Result<ScalingPolicy> Put(const Context& ctx, const std::string&, const std::string& token,
                            const ScalingAnchorRef& anchor, const ScalingPolicyRequest& request) override {
    record("Put", ctx, token, anchor).request = request;
    return put.next();
  }
  Result<std::vector<autoscaling::SafeSSHKey>> SSHKeys(const Context& ctx, const std::string&, const std::string& token,
                                                       const ScalingAnchorRef& anchor) override {
    record("SSHKeys", ctx, token, anchor);
    return keys.next();
  }
  Result<ScalingPolicy> SetEnabled(const Context& ctx, const std::string&, const std::string& token,
                                   const ScalingAnchorRef& anchor, bool enabled) override {
    record("SetEnabled", ctx, token, anchor).enabled = enabled;
    return toggled.next();
  }

  // Reduces the calls to their names, in call order, so one comparison checks the order, the
  // number and the absence of other requests.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.op);
    return out;
  }

  // Each operation has its own script, so an answer meant for Get can't be used up by Put.
  // `toggled` answers SetEnabled.
  Script<ScalingPolicy> get, put, toggled;
  Script<std::vector<ScalingEvent>> events;
  Script<std::vector<autoscaling::SafeSSHKey>> keys;
  ErrorPtr deleteFailure;
  std::vector<ScalingCall> calls;

 private:
  // The returned reference points into a vector and is valid only until the next `push_back` may
  // move the elements. The callers therefore use it within the same statement.
  ScalingCall& record(const char* op, const Context& ctx, const std::string& token, const ScalingAnchorRef& anchor) {
    ScalingCall call;
    call.op = op;
    call.anchor = anchor;
    // A context without a scope is recorded as an empty organization.
    call.organization = ctx.scope() ? ctx.scope()->id : "";
    call.token = token;
    calls.push_back(std::move(call));
    return calls.back();
  }
};

// Managed runners and, unless switched off, external runners.
class FakeAnchorLister final : public runner::RunnerLister, public runner::ExternalRunnerLister {
 public:
  // The counter goes up before the failure check, so failed reads count as well. A set failure
  // wins over the list.
  Result<std::vector<runner::SafeRunner>> List(const Context&, const std::string&, const std::string&) override {
    ++managedReads;
    if (managedFailure) return managedFailure;
    return managed;
  }
  Result<std::vector<runner::SafeExternalRunner>> ListExternal(const Context&, const std::string&,
                                                               const std::string&) override {
    ++externalReads;
    if (externalFailure) return externalFailure;
    return external;
  }
  std::vector<runner::SafeRunner> managed;
  std::vector<runner::SafeExternalRunner> external;
  ErrorPtr managedFailure, externalFailure;
  int managedReads = 0, externalReads = 0;
};

inline runner::SafeExternalRunner externalRunner(const std::string& id, const std::string& name,
                                                 const std::string& platform = "GITLAB") {
  runner::SafeExternalRunner r;
  r.RunnerID = id;
  r.Name = name;
  r.Platform = platform;
  r.Status = "ONLINE";
  return r;
}

// The step size, preset, window and stabilization equal the defaults that the merge test expects
// for a new policy, so a test that must tell stored values from defaults has to change some. No
// template is set; tests of external runners add one.
inline ScalingPolicy samplePolicy(const std::string& runnerID, const std::string& kind = "MANAGED") {
  ScalingPolicy p;
  p.PolicyID = "900";
  p.Anchor = {runnerID, kind, "build", 4};
  p.Enabled = true;
  p.MaxBurstRunners = 3;
  p.StepSize = 1;
  p.Preset = "BALANCED";
  p.ScaleInWindowMinutes = 10;
  p.StabilizationMinutes = 3;
  return p;
}

// With an empty code the command reports one that fits the exit status: the set tests give only
// exit 4 and expect SUBSCRIPTION_REQUIRED.
inline ErrorPtr scalingError(int exit, std::string code = "") {
  return std::make_shared<core::ServiceError>(std::string(autoscaling::kScalingErrorKind), "error", std::move(code),
                                              "scaling policy request failed", exit);
}

// The default profile with a token, one organization, a managed runner 7 "build" (Hetzner) and
// an external runner 8 "edge".
class ScalingCommandFixture : public RunnerCommandFixture {
 protected:
  // The member initializers below have run before this body, so both fakes exist here. The
  // invocation shares them, and a test can still change lists and scripts after construction.
  ScalingCommandFixture() {
    inv.RunnerLister = anchors;
    inv.ScalingPolicies = scaling;
    anchors->managed = {sampleRunner("7", "build")};
    anchors->external = {externalRunner("8", "edge")};
  }

  std::shared_ptr<FakeAnchorLister> anchors = std::make_shared<FakeAnchorLister>();
  std::shared_ptr<FakeScalingClient> scaling = std::make_shared<FakeScalingClient>();
};

}  // namespace vantrel::commands::testing
