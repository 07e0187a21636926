/*
 * Runs the commands that read, switch, delete and list events of a stored scaling policy. For each
 * command a configure function registers flags and binds a parse step to a run step, so bad input
 * is refused before the run step starts. The run steps share scalingSession, which opens the
 * session, checks that the policy adapter exists and resolves the selector to one anchor; the
 * adapter may be dereferenced only after it has succeeded. Commands that change something ask for
 * confirmation as well, and adapter failures go through mapScalingPolicyError with a hint that
 * depends on the command.
 */
#include "commands/autoscaling/scaling_commands.h"

#include <memory>
#include <vector>

#include "api/redact.h"
#include "commands/autoscaling/scaling_errors.h"
#include "commands/autoscaling/scaling_payload.h"
#include "commands/core/confirmations.h"
#include "commands/core/mutation_input.h"
#include "commands/core/render.h"
#include "commands/core/scope.h"
#include "commands/external_runner/external_runner_errors.h"
#include "commands/runner/http_runner.h"
#include "commands/runner/runner_external.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::autoscaling {

namespace {

// runScalingToggle compares the running command's id with this text, and any other id takes the
// disable path. It must therefore stay equal to the id the enable command runs under.
constexpr const char* kEnable = "runner.autoscaling.enable";

// Reported as a configuration error, since the cause is the program's setup and not the user's
// input or the backend.
core::CliErrorPtr adapterUnavailable(const std::string& id) {
  return core::configErr(id, "scaling policy adapter is unavailable");
}

}  // namespace

Result<ScalingSelector> validateScalingSelector(const core::Flags& flags) {
  ScalingSelector s{flags.text("id"), flags.text("name")};
  // The first comparison is true when both values are empty and when both are given: no flags
  // gives true == true, and --id with --name gives false == false. Only the value that was given
  // is then checked for its form, so an empty one is not reported as malformed.
  if (s.id.empty() == s.name.empty() || (!s.id.empty() && !runner::validRunnerID(s.id)) ||
      (!s.name.empty() && !core::validMutationText(s.name)))
    return flags.usage("exactly one valid --id or --name is required");
  return s;
}

// Order matters here: the session supplies the origin and token for the listings, and the adapter
// is checked before any listing, so a missing adapter costs no listing request. Matches from both
// lists are collected in one vector, and its size decides between not found, ambiguous and
// success.
Result<ScalingSession> scalingSession(core::Env& env, const ScalingSelector& selector) {
  const std::string& id = env.id;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!env.inv.ScalingPolicies) return ErrorPtr(adapterUnavailable(id));

  // A lister supplied through env.inv takes precedence; the HTTP service is built only when there
  // is none.
  std::shared_ptr<runner::RunnerLister> lister = env.inv.RunnerLister;
  if (!lister) lister = *runner::NewHTTPRunnerService();
  // Once an id is given, names are ignored, so a runner that happens to be named like the id does
  // not match. Names are compared whole and case-sensitively.
  auto matches = [&](const std::string& runnerID, const std::string& name) {
    return selector.id.empty() ? name == selector.name : runnerID == selector.id;
  };

  std::vector<ScalingAnchorRef> found;
  auto runners = lister->List(env.context, session->origin, session->token);
  if (!runners) return ErrorPtr(runner::mapRunnerReadError(id, runners.error()));
  for (const runner::SafeRunner& r : *runners) {
    // The search goes on after a match, because a second runner of the same name has to be seen
    // for the ambiguity check below. The second member marks the anchor as external or not.
    if (matches(r.RunnerID, r.Name)) found.push_back({r.RunnerID, false, r.Platform, r.Provider});
  }
  if (runner::ExternalRunnerLister* external = runner::externalRunnerLister(lister)) {
    auto listed = external->ListExternal(env.context, session->origin, session->token);
    // A failed external listing fails the whole lookup even if a runner already matched; otherwise
    // a name shared with an external runner would go unnoticed.
    if (!listed) return ErrorPtr(external_runner::mapExternalRunnerError(id, listed.error()));
    for (const runner::SafeExternalRunner& r : *listed) {
      // The provider stays empty for an external anchor.
      if (matches(r.RunnerID, r.Name)) found.push_back({r.RunnerID, true, r.Platform, ""});
    }
  }
  if (found.empty()) {
    return ErrorPtr(std::make_shared<core::CliError>(exitcode::NotFound, id, "not_found", "NOT_FOUND",
                                                     "runner was not found among runners and external runners"));
  }
  if (found.size() > 1) {
    return ErrorPtr(std::make_shared<core::CliError>(exitcode::Conflict, id, "conflict", "AMBIGUOUS",
                                                     "runner name is ambiguous; use the id"));
  }
  // Moved only now, as the listings above still read the session's origin and token. Exactly one
  // element is left at this point, so front() is valid.
  return ScalingSession{std::move(*session), std::move(found.front())};
}

// Only the profile and the origin are taken from the session, which keeps its token out of the
// output.
Status writeScalingPolicy(core::Env& env, const core::Session& session, const std::string& effect,
                          const ScalingPolicy& policy) {
  return core::writeSuccess(env.out, env.id, scalingPolicyData(session.profile, session.origin, policy, effect));
}

void addScalingSelectorFlags(cli::FlagSet& flags) {
  flags.addString("id", "", "anchor id: a runner or an external runner");
  flags.addString("name", "", "exact runner or external runner name");
  core::addProfileFlag(flags);
}

Result<ScalingToggleOptions> parseScalingToggle(const core::Flags& flags) {
  auto selector = validateScalingSelector(flags);
  if (!selector) return selector.error();
  return ScalingToggleOptions{std::move(*selector), flags.boolean("yes")};
}

Result<ScalingDeleteOptions> parseScalingDelete(const core::Flags& flags) {
  auto selector = validateScalingSelector(flags);
  if (!selector) return selector.error();
  return ScalingDeleteOptions{std::move(*selector), flags.boolean("yes"), flags.text("confirm")};
}

// The limit is checked first, so --limit 0 without a selector reports the limit and not the
// missing --id or --name. Both ends are allowed: 1 and 200 pass, 0 and 201 are refused.
Result<ScalingEventsOptions> parseScalingEvents(const core::Flags& flags) {
  const std::int64_t limit = flags.integer("limit");
  if (limit < 1 || limit > 200) return flags.usage("--limit must be 1 to 200");
  auto selector = validateScalingSelector(flags);
  if (!selector) return selector.error();
  return ScalingEventsOptions{std::move(*selector), limit};
}

// Reading needs no confirmation, and the empty effect leaves paid_resource_effect out of the
// output.
Status runScalingGet(const ScalingSelector& o, core::Env& env) {
  auto s = scalingSession(env, o);
  if (!s) return s.error();
  auto policy = env.inv.ScalingPolicies->Get(env.context, s->session.origin, s->session.token, s->anchor);
  if (!policy) return mapScalingPolicyError(env.id, policy.error(), SubscriptionHint::On);
  return writeScalingPolicy(env, s->session, "", *policy);
}

Status runScalingToggle(const ScalingToggleOptions& o, core::Env& env) {
  // This one value selects the confirmation, the state sent to the adapter, the error hint and the
  // reported effect, so the four cannot disagree.
  const bool enabling = env.id == kEnable;
  // Both questions come before any request.
  Status confirmed =
      enabling ? core::requirePaidResourceConfirmation(env, scalingTarget(o.selector), o.yes)
               : core::requireDestructiveConfirmationOf(
                     env, {.kind = "runner", .id = o.selector.id, .echo = false, .yes = o.yes, .confirm = {}});
  // A Status that tests true holds an error, here a confirmation that was not given; returning it
  // ends the command before a session is opened.
  if (confirmed) return confirmed;
  auto s = scalingSession(env, o.selector);
  if (!s) return s.error();
  auto policy =
      env.inv.ScalingPolicies->SetEnabled(env.context, s->session.origin, s->session.token, s->anchor, enabling);
  if (!policy) {
    // Only enabling passes On, so a bare 403 while disabling is not explained as a missing plan.
    return mapScalingPolicyError(env.id, policy.error(), enabling ? SubscriptionHint::On : SubscriptionHint::Off);
  }
  return writeScalingPolicy(env, s->session, enabling ? "create" : "delete", *policy);
}

// Asks exactly once, at one of two points. A given id can be confirmed without any request, while
// a name has to be resolved first so that the question and --confirm refer to the id about to be
// deleted.
Status runScalingDelete(const ScalingDeleteOptions& o, core::Env& env) {
  auto confirm = [&](const std::string& anchorID) {
    return core::requireDestructiveConfirmationOf(
        env, {.kind = "runner", .id = anchorID, .echo = true, .yes = o.yes, .confirm = o.confirm});
  };
  // With --id the id is known before the session; a name is confirmed with the id it resolves to.
  if (!o.selector.id.empty()) {
    if (Status confirmed = confirm(o.selector.id)) return confirmed;
  }
  auto s = scalingSession(env, o.selector);
  if (!s) return s.error();
  if (o.selector.id.empty()) {
    // This has to stay between the lookup and the Delete call: earlier the id is unknown, later
    // the policy is already gone.
    if (Status confirmed = confirm(s->anchor.RunnerID)) return confirmed;
  }
  if (Status deleted = env.inv.ScalingPolicies->Delete(env.context, s->session.origin, s->session.token, s->anchor))
    return mapScalingPolicyError(env.id, deleted, SubscriptionHint::Off);
  // No policy is left to print, so the result is built here from the anchor. The id comes from the
  // lookup, which means it is present even when the user gave a name.
  return core::writeSuccess(env.out, env.id,
                            json::sortedObject({{"profile", s->session.profile},
                                                {"origin", s->session.origin},
                                                {"runnerId", s->anchor.RunnerID},
                                                {"anchorKind", std::string(anchorKind(s->anchor))},
                                                {"deleted", true},
                                                {"paid_resource_effect", "delete"}}));
}

Status runScalingEvents(const ScalingEventsOptions& o, core::Env& env) {
  auto s = scalingSession(env, o.selector);
  if (!s) return s.error();
  auto events = env.inv.ScalingPolicies->Events(env.context, s->session.origin, s->session.token, s->anchor, o.limit);
  if (!events) return mapScalingPolicyError(env.id, events.error(), SubscriptionHint::On);
  json::Value list = json::Value::array();
  // Built once and used for all events of this run.
  const api::Redactor redactor = api::Redactor::forCommand(env.context);
  for (ScalingEvent& e : *events) {
    // The message is replaced in the event itself before toJson reads it, so the unredacted text
    // never reaches the output. That is why the loop takes the events by non-const reference.
    e.Message = redactor.apply(e.Message);
    list.push_back(toJson(e));
  }
  return core::writeSuccess(env.out, env.id,
                            json::sortedObject({{"profile", s->session.profile},
                                                {"origin", s->session.origin},
                                                {"runnerId", s->anchor.RunnerID},
                                                {"anchorKind", std::string(anchorKind(s->anchor))},
                                                {"events", std::move(list)}}));
}

void configureScalingGet(core::Leaf& leaf) {
  addScalingSelectorFlags(leaf.flags());
  leaf.bind(validateScalingSelector, runScalingGet);
}

// Enable and disable bind the same parse and run functions; they differ here only in the help text
// of --yes, and at run time by the command id.
void configureScalingEnable(core::Leaf& leaf) {
  addScalingSelectorFlags(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm that the policy may create paid burst runners");
  leaf.bind(parseScalingToggle, runScalingToggle);
}

void configureScalingDisable(core::Leaf& leaf) {
  addScalingSelectorFlags(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm draining and deleting every burst runner");
  leaf.bind(parseScalingToggle, runScalingToggle);
}

// Unlike disable, delete also takes --confirm, because its question is asked with echo set and
// expects the anchor id back.
void configureScalingDelete(core::Leaf& leaf) {
  addScalingSelectorFlags(leaf.flags());
  leaf.flags().addBool("yes", false, "confirm deleting the policy and draining and deleting every burst runner");
  leaf.flags().addString("confirm", "", "anchor id confirmation");
  leaf.bind(parseScalingDelete, runScalingDelete);
}

void configureScalingEvents(core::Leaf& leaf) {
  addScalingSelectorFlags(leaf.flags());
  // The default of 50 passes the range check in parseScalingEvents, so the flag can be left out.
  leaf.flags().addInt("limit", 50, "newest events to show, 1 to 200");
  leaf.bind(parseScalingEvents, runScalingEvents);
}

}  // namespace vantrel::commands::autoscaling
