/*
 * Turns the flags of one command line into a complete scaling policy request and sends it. Parsing
 * checks the selector and the policy flags and keeps each setting as an optional, so that a flag
 * left out stays distinct from one given. The run step then reads the stored policy, lays the
 * given settings over it or over the defaults of a new policy, and adds a template for an external
 * anchor or a burst provider for another one. Order matters: secrets and the paid-resource
 * confirmation come before the session, and the stored policy must be read before the merge.
 */
#include "commands/autoscaling/scaling_set.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "commands/autoscaling/scaling_burst.h"
#include "commands/autoscaling/scaling_errors.h"
#include "commands/core/confirmations.h"
#include "commands/core/mutation_input.h"
#include "commands/core/provider_flags.h"
#include "commands/core/service_error.h"
#include "platform/trim.h"

namespace vantrel::commands::autoscaling {

namespace {

// One message answers any malformed or out-of-range rule. Its limits repeat the ones tested in
// parseScalingRule, so the two must change together.
constexpr const char* kRuleSyntax =
    "--rule must be free:K:MINUTES with K 0 to 20 free job slots, or cpu:OUT:MINUTES:IN or memory:OUT:MINUTES:IN "
    "with OUT 1 to 100 and IN lower than OUT; MINUTES is 2 to 60, for example free:0:3 or cpu:80:5:30";

// A policy flag missing from this list would still be parsed, but giving it alone would be refused
// as no setting at all, because anyGiven looks here.
constexpr std::string_view kPolicyFlags[] = {"preset",          "rule",          "max",    "step",
                                             "scale-in-window", "stabilization", "enabled"};
// Upper case, because parseScalingSettings converts the flag text with upperWord before it
// searches here.
constexpr std::string_view kPresets[] = {"EAGER", "BALANCED", "CONSERVATIVE"};

// Ties a flag name to its inclusive range and to the settings member that receives it, so one loop
// can check and store all the integer flags.
struct IntegerFlag {
  std::string_view name;
  std::int64_t min;
  std::int64_t max;
  // A pointer to member: s.*f.member picks the field of a given ScalingSettings at run time.
  std::optional<std::int64_t> ScalingSettings::*member;
};
// The ranges are repeated in the help texts of configureScalingSet; change both together.
constexpr IntegerFlag kIntegerFlags[] = {{"max", 1, 20, &ScalingSettings::max},
                                         {"step", 1, 5, &ScalingSettings::step},
                                         {"scale-in-window", 1, 120, &ScalingSettings::scaleInWindow},
                                         {"stabilization", 0, 60, &ScalingSettings::stabilize}};

// A decimal integer with an optional sign; nothing for any other text or one out of range.
std::optional<std::int64_t> decimal(std::string_view text) {
  // The sign is taken off by hand because from_chars accepts a leading minus but no plus.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A second sign is refused here. Without this test "--5" would lose one minus, parse as -5 and
  // be negated to 5.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check refuses trailing text: "5x" parses as 5 but stops before the x, so it gives
  // nothing. Empty text never gets this far.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -n : n;
}

// Tells whether the line changes anything, counting burst-runner flags as well as policy flags. It
// asks whether a flag was given, not what it holds, so --enabled=false counts as a change.
bool anyGiven(const core::Flags& flags) {
  for (std::string_view f : kPolicyFlags)
    if (flags.given(f)) return true;
  for (std::string_view f : kScalingTemplateFlags)
    if (flags.given(f)) return true;
  return false;
}

// Separates the template flags that a managed anchor accepts too from those that runScalingSet
// refuses for it.
bool isManagedBurstFlag(std::string_view f) {
  for (std::string_view m : kManagedBurstFlags)
    if (m == f) return true;
  return false;
}

}  // namespace

// Splits the text at its colons, reads all pieces after the first as integers, and lets the metric
// together with the number count decide the form. For example cpu:80%:5:30 gives n = {80, 5, 30},
// that is OUT 80, MINUTES 5 and IN 30.
std::optional<ScalingRule> parseScalingRule(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    // A piece is pushed before the loop can end, so pieces[0] exists even for empty text. Two
    // colons in a row give an empty piece, which decimal refuses.
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Case and outer spaces do not matter in the metric. The stored form is upper case, which lets
  // parseScalingSettings find duplicates by plain comparison.
  const std::string metric = upperWord(platform::trimSpace(pieces[0]));
  const bool usage = metric == "CPU" || metric == "MEMORY";
  std::vector<std::int64_t> n;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = platform::trimSpace(pieces[i]);
    // A percent sign may follow a number of a usage rule, so 80% reads as 80. In a free rule the
    // sign stays and decimal refuses the piece.
    if (usage && !piece.empty() && piece.back() == '%') piece.remove_suffix(1);
    auto value = decimal(piece);
    if (!value) return std::nullopt;
    n.push_back(*value);
  }
  // Both spellings are stored as FREE_JOB_SLOTS, so giving one rule with each of them counts as
  // the same metric twice.
  if ((metric == "FREE" || metric == "FREE_JOB_SLOTS") && n.size() == 2) {
    if (n[0] < 0 || n[0] > 20 || n[1] < 2 || n[1] > 60) return std::nullopt;
    // The two empty members are the usage thresholds, which a free rule does not have. free:0:3
    // becomes 0 free slots for 3 minutes.
    return ScalingRule{"FREE_JOB_SLOTS", n[0], std::nullopt, std::nullopt, n[1]};
  }
  if (usage && n.size() == 3) {
    // IN must lie strictly below OUT: cpu:80:5:80 is refused, cpu:80:5:79 is accepted. With OUT 1
    // the one possible IN is 0.
    if (n[0] < 1 || n[0] > 100 || n[1] < 2 || n[1] > 60 || n[2] < 0 || n[2] >= n[0]) return std::nullopt;
    // The minutes go last in the rule although they stand in the middle of the text, hence n[2]
    // before n[1].
    return ScalingRule{metric, std::nullopt, n[0], n[2], n[1]};
  }
  // Reached by an unknown metric and by a known one with the wrong number of values, such as
  // cpu:80:5.
  return std::nullopt;
}

// Checks the policy flags without any request and leaves the members of absent flags empty. The
// first problem found is returned as a usage error.
Result<ScalingSettings> parseScalingSettings(const core::Flags& flags) {
  ScalingSettings s;
  for (const IntegerFlag& f : kIntegerFlags) {
    // Absent flags must be skipped: their registered default of 0 lies below the minimum of max,
    // step and scale-in-window, and for stabilization it would overwrite the stored value.
    if (!flags.given(f.name)) continue;
    const std::int64_t v = flags.integer(f.name);
    if (v < f.min || v > f.max) {
      return flags.usage("--" + std::string(f.name) + " must be " + std::to_string(f.min) + " to " +
                         std::to_string(f.max));
    }
    s.*f.member = v;
  }
  // The flag's registered default is true, so it is read only when given; otherwise each update
  // would switch a disabled policy on again.
  if (flags.given("enabled")) s.enabled = flags.boolean("enabled");
  // Each of the two replaces the rules as a whole, so together they would contradict each other.
  // mergeScalingSettings relies on at most one of them being set.
  if (flags.given("preset") && flags.given("rule")) return flags.usage("--preset and --rule are mutually exclusive");
  if (flags.given("preset")) {
    std::string preset = upperWord(platform::trimSpace(flags.text("preset")));
    if (std::find(std::begin(kPresets), std::end(kPresets), preset) == std::end(kPresets))
      return flags.usage("--preset must be eager, balanced or conservative");
    s.preset = std::move(preset);
  }
  if (flags.given("rule")) {
    const std::vector<std::string>& values = flags.list("rule");
    // Three is also the number of metrics parseScalingRule can produce. Four rules get this
    // message even when two of them share a metric.
    if (values.size() > 3) return flags.usage("at most 3 --rule flags are allowed");
    std::vector<ScalingRule> rules;
    for (const std::string& v : values) {
      auto rule = parseScalingRule(v);
      if (!rule) return flags.usage(kRuleSyntax);
      // Compares the normalized metric, so cpu and CPU collide. The quadratic search is harmless
      // with at most three rules.
      for (const ScalingRule& earlier : rules)
        if (earlier.Metric == rule->Metric) return flags.usage("each --rule metric may appear only once");
      rules.push_back(std::move(*rule));
    }
    s.rules = std::move(rules);
  }
  return s;
}

// Builds the full request in two layers: first the stored policy or the defaults, then the
// settings given on the line. With no stored policy and just --max 5 the result is enabled, at
// most 5 burst runners, step 1, preset BALANCED, 10 minutes scale-in window and 3 minutes
// stabilization.
Result<ScalingPolicyRequest> mergeScalingSettings(const std::string& id, const ScalingSettings& s,
                                                  const std::optional<ScalingPolicy>& stored) {
  ScalingPolicyRequest r;
  if (stored) {
    r.Enabled = stored->Enabled;
    r.MaxBurstRunners = stored->MaxBurstRunners;
    r.StepSize = stored->StepSize;
    // The stored rules are carried over without the stored preset, so a change of, say, --step
    // alone sends the rules themselves again.
    r.Rules = stored->Rules;
    r.ScaleInWindowMinutes = stored->ScaleInWindowMinutes;
    r.StabilizationMinutes = stored->StabilizationMinutes;
  } else {
    // The maximum is the one setting of a new policy without a default; the merge stops here
    // before any template or burst data is gathered.
    if (!s.max) return ErrorPtr(core::usageErr(id, "--max is required for a new policy"));
    r.Enabled = true;
    r.StepSize = 1;
    r.Preset = "BALANCED";
    r.ScaleInWindowMinutes = 10;
    r.StabilizationMinutes = 3;
  }
  if (s.max) r.MaxBurstRunners = *s.max;
  if (s.step) r.StepSize = *s.step;
  if (s.scaleInWindow) r.ScaleInWindowMinutes = *s.scaleInWindow;
  if (s.stabilize) r.StabilizationMinutes = *s.stabilize;
  if (s.enabled) r.Enabled = *s.enabled;
  // A preset and explicit rules exclude each other in the request, so setting one clears the
  // other. For a new policy with --rule, this also removes the BALANCED default set above.
  if (s.preset) {
    r.Preset = s.preset;
    r.Rules.clear();
  }
  if (s.rules) {
    r.Rules = *s.rules;
    r.Preset.reset();
  }
  return r;
}

// The selector is validated first, so a line with neither a valid selector nor a setting reports
// the selector. The raw flags travel along because the burst-runner ones can be judged only once
// the anchor is known.
Result<ScalingSetOptions> parseScalingSet(const core::Flags& flags) {
  auto selector = validateScalingSelector(flags);
  if (!selector) return selector.error();
  if (!anyGiven(flags)) return flags.usage("at least one setting flag is required");
  auto settings = parseScalingSettings(flags);
  if (!settings) return settings.error();
  return ScalingSetOptions{std::move(*selector), std::move(*settings), flags.boolean("yes"), flags};
}

Status runScalingSet(const ScalingSetOptions& o, core::Env& env) {
  const core::Flags& flags = o.flags;
  // Every value and every secret is checked before the question and before any request.
  auto tokens = scalingTemplateSecrets(env, flags);
  if (!tokens) return tokens.error();
  // A Status is true when it holds an error, the reverse of a Result, which is true when it holds
  // a value.
  if (Status confirmed = core::requirePaidResourceConfirmation(env, scalingTarget(o.selector), o.yes)) return confirmed;
  auto s = scalingSession(env, o.selector);
  if (!s) return s.error();
  const ScalingAnchorRef& anchor = s->anchor;

  // A managed anchor's burst runners copy the runner itself, so most template flags make no sense
  // for it. They are refused before the stored policy is read, and before anything is written.
  if (!anchor.External) {
    std::string refused;
    for (std::string_view f : kScalingTemplateFlags) {
      if (!flags.given(f) || isManagedBurstFlag(f)) continue;
      // Gathers all the refused flags into one message, separated by commas, instead of stopping
      // at the first.
      refused += (refused.empty() ? "--" : ", --") + std::string(f);
    }
    if (!refused.empty()) {
      return core::usageErr(env.id, refused + " are only for external runners; burst runners of runner " +
                                        anchor.RunnerID +
                                        " copy it, apart from their provider, product, location, token and SSH keys");
    }
  }

  std::optional<ScalingPolicy> stored;
  auto read = env.inv.ScalingPolicies->Get(env.context, s->session.origin, s->session.token, anchor);
  if (read) {
    stored = std::move(*read);
  } else {
    // Only the not-found code of the scaling service means a new policy; stored then stays empty
    // and the merge uses defaults. Treating another failure the same way could overwrite an
    // existing policy with defaults.
    const core::ServiceError* e = core::findServiceError(read.error(), kScalingErrorKind);
    if (e == nullptr || e->code != "SCALING_POLICY_NOT_FOUND")
      return mapScalingPolicyError(env.id, read.error(), SubscriptionHint::On);
  }

  // Merging comes before the template or burst provider is worked out, so a missing --max ends the
  // run first.
  auto request = mergeScalingSettings(env.id, o.settings, stored);
  if (!request) return request.error();
  const BurstInputs in{env, flags, s->session, stored, anchor, *tokens};
  // One of Template and Burst is filled, never both, depending on the anchor. Either helper also
  // receives the stored policy, since many omitted flags mean keeping what is stored.
  if (anchor.External) {
    auto burstTemplate = scalingTemplate(in);
    if (!burstTemplate) return burstTemplate.error();
    request->Template = std::move(*burstTemplate);
  } else {
    auto burst = scalingBurstProvider(in);
    if (!burst) return burst.error();
    request->Burst = std::move(*burst);
  }

  // Put carries the whole policy, not a difference, for a new policy and an existing one alike.
  // That is why the stored settings had to be merged in first.
  auto policy = env.inv.ScalingPolicies->Put(env.context, s->session.origin, s->session.token, anchor, *request);
  if (!policy) return mapScalingPolicyError(env.id, policy.error(), SubscriptionHint::On);
  return writeScalingPolicy(env, s->session, "create", *policy);
}

// Registers the flags and binds the parse and run steps. Defaults shown here are mostly
// placeholders: the real ones for a new policy are set in mergeScalingSettings, and the help texts
// quote them.
void configureScalingSet(core::Leaf& leaf) {
  cli::FlagSet& f = leaf.flags();
  addScalingSelectorFlags(f);
  f.addString("preset", "",
              "scale on free job slots like the dashboard's presets: eager (add when at most 1 job slot is free for 2 "
              "min; for anchors with 2 or more job slots), balanced (none free for 3 min) or conservative (none free "
              "for 5 min); replaces the rules")
      .candidates = {"eager", "balanced", "conservative"};
  f.addStringArray(
      "rule",
      "custom rule, one per metric, up to 3; replaces the rules. free:K:MINUTES adds burst runners when at "
      "most K (0-20) job slots are free for MINUTES (2-60) and removes one when more than K would stay "
      "free without it or when the group ran no job for the scale-in window; cpu:OUT:MINUTES:IN or "
      "memory:OUT:MINUTES:IN adds them when usage stays at or above OUT% (1-100) for MINUTES and removes "
      "them when it would stay below IN% (lower than OUT); for example free:0:3 or cpu:80:5:30");
  f.addInt("max", 0, "maximum burst runners, 1 to 20; required for a new policy");
  f.addInt("step", 0, "burst runners added per step, 1 to 5 (new policy: 1)");
  f.addInt("scale-in-window", 0,
           "minutes the load must stay low before a burst runner is removed, 1 to 120 (new policy: 10)");
  f.addInt("stabilization", 0,
           "minutes to wait after a burst runner became ready before adding more, 0 to 60 (new policy: 3)");
  f.addBool("enabled", true,
            "whether the policy scales; a new policy is enabled unless --enabled=false; an existing one keeps its "
            "state");
  // From here on the flags describe the burst runners rather than the policy. parseScalingSettings
  // does not read them; runScalingSet hands them on through BurstInputs.
  f.addString("product-id", "",
              "burst runner product (external anchors, and runners whose burst runners use another provider)");
  core::addProviderFlag(
      f, "",
      "cloud provider of the burst runners: hetzner|digitalocean; omit it to keep the stored provider, for a new "
      "policy the runner's own, or hetzner for an external runner; on the runner's own provider they copy the "
      "runner, another provider needs --product-id, --location and its token");
  f.addString("location", "",
              "burst runner location of the cloud provider (external anchors, and runners whose burst runners use "
              "another provider)");
  f.addString("gitlab-host", "", "GitLab host the burst runners register with (external GitLab anchors)");
  f.addString("executor", "", "burst runner executor: docker, dind or shell (external GitLab anchors)");
  f.addInt("concurrency", 0, "burst runner concurrency, 1 to 100, for GitHub runners 1 to 32 (external anchors)");
  f.addString("runner-token-env", "",
              "environment variable containing the anchor's GitLab runner authentication token (external GitLab "
              "anchors); omit it to keep the stored token");
  f.addString("github-owner", "",
              "GitHub user or organization the burst runners register with, the anchor's (external GitHub anchors); "
              "with --github-repository and --github-runner-group it replaces the stored scope");
  f.addString("github-repository", "",
              "GitHub repository of the owner (external GitHub anchors); omit for an organization runner");
  f.addString("github-runner-group", "",
              "runner group of an organization runner (external GitHub anchors); omit for the default group");
  f.addString("github-token-env", "",
              "environment variable containing a fine-grained GitHub token for the burst runners (external GitHub "
              "anchors): Administration read and write for a repository, Self-hosted runners read and write for an "
              "organization; omit it to keep the stored token");
  f.addString("hetzner-token-env", "",
              "environment variable containing the Hetzner token for burst runners (external anchors, and runners "
              "whose burst runners use Hetzner as another provider); omit it to keep the stored token");
  f.addString("provider-token-env", "",
              "environment variable containing the cloud provider's token for burst runners (external anchors, and "
              "runners whose burst runners use another provider); omit it to keep the stored token; a DigitalOcean "
              "token needs the custom scopes account:read, droplet:create, droplet:read, droplet:update, "
              "droplet:delete, image:read, reserved_ip:create, reserved_ip:read, reserved_ip:update, "
              "reserved_ip:delete, ssh_key:read and tag:create");
  core::addDigitalOceanConnectionFlag(
      f,
      "DigitalOcean connection id for burst runners on DigitalOcean instead of --provider-token-env (external "
      "anchors, and runners whose burst runners use DigitalOcean as another provider); see provider digitalocean "
      "connections");
  core::addHetznerTokenFlag(
      f,
      "saved Hetzner token id for burst runners on Hetzner instead of --hetzner-token-env (external anchors, and "
      "runners whose burst runners use Hetzner as another provider); see provider hetzner tokens");
  f.addStringArray("ssh-key",
                   "SSH key id or name of the cloud provider for burst runners (external anchors, and runners whose "
                   "burst runners use another provider); a name is looked up with --hetzner-token-env, "
                   "--provider-token-env, --digitalocean-connection or --hetzner-token, which needs "
                   "providers:ssh-keys:read, or else with the stored token; repeat for several; the given keys "
                   "replace all, and --ssh-key '' removes them");
  f.addStringArray("label",
                   "burst runner label (external anchors), for GitHub runners also its GitHub label; repeat for "
                   "several; the given labels replace all, and --label '' removes them");
  f.addString("cache", "",
              "S3 cache id or name for burst runners (external GitLab anchors); a name needs runners:read");
  f.addBool("no-cache", false, "burst runners use no cache (external GitLab anchors)");
  f.addString("send-to", "",
              "Metrics connection id or name burst runners send to (external anchors); a name needs runners:read");
  f.addBool("no-send-to", false, "burst runners send to no Metrics connection (external anchors)");
  f.addBool("yes", false, "confirm that the policy may create paid burst runners");
  leaf.bind(parseScalingSet, runScalingSet);
}

}  // namespace vantrel::commands::autoscaling
