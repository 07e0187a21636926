/*
 * Builds the output data for a scaling policy and its text form. scalingPolicyData turns the
 * decoded policy into a JSON map and hands the map and a copy of the policy to one payload object.
 * When text is wanted, appendHuman swaps the rules and the capacity in the map for sentences made
 * from that copy.
 */
#include "commands/autoscaling/scaling_payload.h"

#include <memory>

#include "output/human.h"

namespace vantrel::commands::autoscaling {

namespace {

std::string num(std::int64_t n) { return std::to_string(n); }

class ScalingPolicyPayload final : public output::ValuePayload {
 public:
  ScalingPolicyPayload(json::Value data, ScalingPolicy policy)
      : ValuePayload(std::move(data)), policy_(std::move(policy)) {}

  void appendHuman(io::PieceBuffer& out) const override {
    // The swaps are made in a local value, since this const method must leave the payload's own
    // map as it is.
    json::Value data = output::normalized(value());
    json::Value& policy = data["scalingPolicy"];
    json::Value rules = json::Value::array();
    for (const ScalingRule& r : policy_.Rules) rules.push_back(describeScalingRule(r));
    policy["rules"] = std::move(rules);
    // Without a capacity this puts the word "unknown" here.
    policy["status"]["capacity"] = describeCapacity(policy_.Status.Capacity);
    output::appendHumanValue(out, data, "");
  }

 private:
  ScalingPolicy policy_;
};

}  // namespace

std::string describeScalingRule(const ScalingRule& r) {
  // A limit of 2 over 5 min reads "add when at most 2 free for 5 min".
  if (r.Metric == "FREE_JOB_SLOTS" && r.MaxFreeSlots) {
    const std::string k = num(*r.MaxFreeSlots);
    return "free job slots: add when at most " + k + " free for " + num(r.DurationMinutes) +
           " min, remove one when more than " + k + " would stay free or no job ran";
  }
  if (r.ScaleOutThreshold && r.ScaleInThreshold) {
    return r.Metric + ": add when at or above " + num(*r.ScaleOutThreshold) + "% for " + num(r.DurationMinutes) +
           " min, remove when it would stay below " + num(*r.ScaleInThreshold) + "%";
  }
  // Reached by a metric that lacks the values of both sentences above.
  return r.Metric + " for " + num(r.DurationMinutes) + " min";
}

std::string describeCapacity(const std::optional<JobCapacity>& c) {
  if (!c) return "unknown";
  // Free is printed as received, not computed from Slots and Busy.
  return num(c->Busy) + " of " + num(c->Slots) + (c->Slots == 1 ? " job slot" : " job slots") + " busy, " +
         num(c->Free) + " free";
}

output::Data scalingPolicyData(const std::string& profile, const std::string& origin, const ScalingPolicy& policy,
                               const std::string& paidResourceEffect) {
  json::Value data = json::sortedObject({{"profile", profile}, {"origin", origin}, {"scalingPolicy", toJson(policy)}});
  if (!paidResourceEffect.empty()) json::insertSorted(data, "paid_resource_effect", paidResourceEffect);
  return output::Data(std::make_shared<ScalingPolicyPayload>(std::move(data), policy));
}

}  // namespace vantrel::commands::autoscaling
