/*
 * Changes a stored runner by reading it, overlaying the values its flags name and sending the
 * merged record back. parseRunnerUpdate checks what the flags and the environment alone can
 * settle, and leaves a setting without a flag as an absent optional, so later steps can tell
 * "keep" from "replace". runRunnerUpdate then reads the runner, validates the options against its
 * provider and platform, merges the two and calls the updater. The read has to precede the merge,
 * because settings without a flag take their values from it. The confirmation sits at two points,
 * since one of its triggers depends on the platform that was read.
 */
#include "commands/runner/runner_update.h"

#include <utility>

#include "commands/cache/cache_select.h"
#include "commands/core/confirmations.h"
#include "commands/core/errors.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/mutation_input.h"
#include "commands/core/options.h"
#include "commands/core/provider_flags.h"
#include "commands/core/scope.h"
#include "commands/metrics/metrics_select.h"
#include "commands/runner/github_settings.h"
#include "commands/runner/http_runner.h"
#include "commands/runner/http_runner_mutation.h"
#include "commands/runner/runner_read.h"
#include "platform/exit_code.h"

namespace vantrel::commands::runner {

namespace {

// Keeps an omitted flag apart from one given as empty text: nullopt means the stored value stays,
// while an empty string is present and goes on to the text check in parseRunnerUpdate.
std::optional<std::string> givenText(const core::Flags& flags, const char* name) {
  if (!flags.given(name)) return std::nullopt;
  return flags.text(name);
}

// The flag's text is the name of an environment variable, so the secret itself stays off the
// command line. An omitted flag is a success that holds an empty optional; the error state is kept
// for what secretFromEnvironment refuses.
Result<std::optional<std::string>> givenSecret(const core::Flags& flags, const char* name, std::string_view label) {
  if (!flags.given(name)) return std::optional<std::string>();
  Result<std::string> secret = core::secretFromEnvironment(flags, flags.text(name), label);
  if (!secret) return secret.error();
  return std::optional<std::string>(std::move(*secret));
}

// Fills s one secret at a time and stops at the first failure, so s can be partly filled when an
// error comes back; parseRunnerUpdate then drops the whole options object.
Status readUpdateSecrets(const core::Flags& flags, RunnerUpdateSecrets& s) {
  Result<std::optional<std::string>> runnerToken = givenSecret(flags, "runner-token-env", "runner token");
  if (!runnerToken) return runnerToken.error();
  s.runnerToken = std::move(*runnerToken);
  Result<std::optional<std::string>> hetzner = givenSecret(flags, "hetzner-token-env", "Hetzner token");
  if (!hetzner) return hetzner.error();
  s.hetznerToken = std::move(*hetzner);
  // Tested after the Hetzner variable was read, so an unusable --hetzner-token-env is reported
  // ahead of this conflict.
  if (flags.given("provider-token-env") && flags.given("hetzner-token-env"))
    return flags.usage("--hetzner-token-env and --provider-token-env are mutually exclusive");
  Result<std::optional<std::string>> provider = givenSecret(flags, "provider-token-env", "provider token");
  if (!provider) return provider.error();
  s.providerToken = std::move(*provider);
  Result<std::string> connection = core::digitalOceanConnectionFlag(flags);
  if (!connection) return connection.error();
  // Empty text stands for no choice and must leave the field absent. Were it stored,
  // validateRunnerUpdatePlatform would take the flag as given and refuse every runner that is not
  // on DigitalOcean.
  if (!connection->empty()) s.digitalOceanConnectionID = std::move(*connection);
  Result<std::string> saved = core::hetznerTokenFlag(flags);
  if (!saved) return saved.error();
  if (!saved->empty()) s.hetznerTokenID = std::move(*saved);
  if (flags.given("github-token-env")) {
    Result<std::string> github = githubTokenFromEnvironment(flags, flags.text("github-token-env"));
    if (!github) return github.error();
    s.githubToken = std::move(*github);
  }
  // A null Status is success, which is what lets callers write `if (Status e = ...) return e;`.
  return nullptr;
}

}  // namespace

Result<RunnerUpdateOptions> parseRunnerUpdate(const core::Flags& flags) {
  RunnerUpdateOptions o;
  o.id = flags.text("id");
  if (!validRunnerID(o.id)) return flags.usage("a positive canonical --id is required");
  // --id, --yes, --profile and the wait flags are not in kRunnerUpdateFlags, so `--id 7 --yes`
  // alone stops here instead of writing an unchanged runner back.
  if (!core::anyFlagChanged(flags, kRunnerUpdateFlags)) return flags.usage("at least one update flag is required");

  o.name = givenText(flags, "name");
  o.productID = givenText(flags, "product-id");
  o.gitlabHost = givenText(flags, "gitlab-host");
  o.executor = givenText(flags, "executor");
  // Looping over pointers checks the optionals in place. Absent ones are skipped, so only text the
  // user gave can fail.
  for (const auto* text : {&o.name, &o.productID, &o.gitlabHost, &o.executor}) {
    if (*text && !core::validMutationText(**text))
      return flags.usage("update values must be non-empty single-line text");
  }
  if (flags.given("concurrency")) {
    o.concurrency = flags.integer("concurrency");
    // Just the lower bound can be judged without the platform. A value of 40 passes here and is
    // put to validateGitHubRunnerShape if the runner turns out to be a GitHub one.
    if (*o.concurrency < 1) return flags.usage("--concurrency must be positive");
  }
  // A given list later replaces the stored one as a whole, it is not appended: adding one key
  // means naming the keys to keep as well.
  if (flags.given("ssh-key-id")) o.sshKeyIDs = flags.list("ssh-key-id");
  if (flags.given("label")) o.labels = flags.list("label");
  for (const auto* list : {&o.sshKeyIDs, &o.labels}) {
    if (!*list) continue;
    for (const std::string& v : **list) {
      if (!core::validMutationText(v)) return flags.usage("collection values must be non-empty single-line text");
    }
  }
  o.gitlabOnly = core::changedFlags(flags, kGitLabOnlyFlags);
  // No runner could take both: the GitLab branch of validateRunnerUpdatePlatform refuses the token
  // and the GitHub branch refuses the other flags. The clash is therefore reported without a read.
  if (flags.given("github-token-env") && !o.gitlabOnly.empty())
    return flags.usage("--github-token-env cannot be combined with " + joinedFlags(o.gitlabOnly));
  if (Status e = readUpdateSecrets(flags, o.secrets)) return e;

  Result<std::optional<bool>> dashboard = core::toggleFlag(flags, "dashboard");
  if (!dashboard) return dashboard.error();
  o.dashboard = *dashboard;
  Result<core::WatchdogSetting> watchdog = core::runnerWatchdogFlags(flags);
  if (!watchdog) return watchdog.error();
  o.watchdog = *watchdog;
  Result<core::LinkChoice> cache = core::readLinkFlags(flags, cache::kRunnerCacheFlags);
  if (!cache) return cache.error();
  o.cache = std::move(*cache);
  Result<core::LinkChoice> sendTo = core::readLinkFlags(flags, metrics::kRunnerSendToFlags);
  if (!sendTo) return sendTo.error();
  o.sendTo = std::move(*sendTo);

  // --label does not count here, because its effect depends on the platform; runRunnerUpdate
  // handles it after the read.
  o.recreatesVM = core::anyFlagChanged(flags, kVMRecreatingFlags);
  o.yes = flags.boolean("yes");
  o.wait = readMutationWait(flags);
  return o;
}

Status validateRunnerUpdatePlatform(const std::string& id, const RunnerUpdateOptions& o, const SafeRunner& runner) {
  const std::string runs = " runs on " + core::providerName(runner.Provider);
  // A runner with no provider recorded is treated as a Hetzner one, so the two Hetzner flags pass
  // for it. The DigitalOcean check compares for equality instead and refuses such a runner.
  const bool otherThanHetzner = !runner.Provider.empty() && runner.Provider != "hetzner";
  if (o.secrets.hetznerTokenID && otherThanHetzner)
    return core::usageErr(id, "--hetzner-token is only for Hetzner runners; runner " + o.id + runs);
  if (o.secrets.digitalOceanConnectionID && runner.Provider != "digitalocean")
    return core::usageErr(id, "--digitalocean-connection is only for DigitalOcean runners; runner " + o.id + runs);
  if (o.secrets.hetznerToken && otherThanHetzner)
    return core::usageErr(
        id, "--hetzner-token-env is only for Hetzner runners; runner " + o.id + runs + ", so use --provider-token-env");
  if (runner.Platform == "GITHUB") {
    if (!o.gitlabOnly.empty())
      return core::usageErr(
          id, joinedFlags(o.gitlabOnly) + " cannot be used for GitHub runners; runner " + o.id + " is a GitHub runner");
    // Judges the values as they will be sent, with the same fallbacks as mergeRunnerUpdate. If
    // only --label is given and the stored concurrency is 4, the new labels are checked together
    // with 4. The two places must stay in step.
    return validateGitHubRunnerShape(id, o.concurrency.value_or(runner.Concurrency),
                                     o.labels ? *o.labels : runner.Labels.strings());
  }
  if (runner.Platform == "GITLAB") {
    if (o.secrets.githubToken)
      return core::usageErr(id,
                            "--github-token-env is only for GitHub runners; runner " + o.id + " is a GitLab runner");
    return nullptr;
  }
  // Any other platform is refused before a request is built, since the rules above cover only
  // these two.
  return std::make_shared<core::CliError>(
      exitcode::Compatibility, id, "compatibility", "UNSUPPORTED_PLATFORM",
      "this CLI version cannot update runners of platform " + runner.Platform + "; update the CLI");
}

// A plain setting takes the flag's value or else the stored one: a runner named "a" with
// concurrency 4, updated with `--concurrency 2`, is sent as "a" and 2. Tokens and saved-credential
// ids have no such fallback; without their flag they are passed on as absent, even where the
// stored runner has an id.
RunnerUpdateRequest mergeRunnerUpdate(const RunnerUpdateOptions& o, const SafeRunner& runner) {
  RunnerUpdateRequest r;
  r.Name = o.name.value_or(runner.Name);
  r.ProductID = o.productID.value_or(runner.ProductID);
  // Two fallbacks in a row: the stored host may itself be absent, and the request then carries
  // empty text. Executor works the same way.
  r.GitlabHost = o.gitlabHost.value_or(runner.GitlabHost.value_or(""));
  r.RunnerToken = o.secrets.runnerToken;
  r.HetznerAuthToken = o.secrets.hetznerToken;
  r.Concurrency = o.concurrency.value_or(runner.Concurrency);
  r.Executor = o.executor.value_or(runner.Executor.value_or(""));
  r.SSHKeyIDs = o.sshKeyIDs.value_or(runner.SSHKeyIDs);
  r.Labels = o.labels ? *o.labels : runner.Labels.strings();
  if (o.secrets.githubToken) r.GitHub = GitHubUpdateSettings{*o.secrets.githubToken};
  r.ProviderAuthToken = o.secrets.providerToken;
  r.DigitalOceanConnectionID = o.secrets.digitalOceanConnectionID;
  r.HetznerTokenID = o.secrets.hetznerTokenID;
  r.Platform = runner.Platform;
  return r;
}

Status runRunnerUpdate(const RunnerUpdateOptions& o, core::Env& env) {
  // Set once the paid-resource confirmation has passed. It keeps the label case below from asking
  // again and selects "recreate" for finishRunnerMutation.
  bool confirmed = false;
  // Asked before the session is opened, so an unconfirmed change ends the command before the
  // runner is read.
  if (o.recreatesVM) {
    if (Status e = core::requirePaidResourceConfirmation(env, o.id, o.yes)) return e;
    confirmed = true;
  }
  if (Status e = checkMutationWait(env.id, o.wait)) return e;
  Result<core::Session> session = core::scopedSession(env);
  if (!session) return session.error();
  std::shared_ptr<RunnerGetter> getter = env.inv.RunnerGetter;
  if (!getter) {
    Result<std::shared_ptr<HTTPRunnerService>> made = NewHTTPRunnerService();
    if (!made) return core::configErr(env.id, "runner reader is unavailable");
    getter = *made;
  }
  // Unlike the reader, the updater has no HTTP default here. Testing for it before the read means
  // a missing one fails without an exchange.
  if (!env.inv.RunnerUpdater) return core::configErr(env.id, "runner mutation adapter is unavailable");

  Result<SafeRunner> runner = getter->Get(env.context, session->origin, session->token, o.id);
  if (!runner) return mapRunnerReadError(env.id, runner.error());
  if (Status e = validateRunnerUpdatePlatform(env.id, o, *runner)) return e;
  // New labels recreate the VM only on GitHub runners, which is known only now. With `--label x
  // --concurrency 2` the confirmation has already been given above and is not repeated.
  if (runner->Platform == "GITHUB" && o.labels && !confirmed) {
    if (Status e = core::requirePaidResourceConfirmation(env, o.id, o.yes)) return e;
    confirmed = true;
  }

  RunnerUpdateRequest request = mergeRunnerUpdate(o, *runner);
  // The toggle and the watchdog values come from the flags alone. When absent they are passed on
  // as absent, not filled from the stored runner.
  request.MonitoringEnabled = o.dashboard;
  request.WatchdogEnabled = o.watchdog.enabled;
  request.WatchdogTimeoutMinutes = o.watchdog.timeoutMinutes;
  // Both lookups finish before Update is called, so a cache or connection that cannot be resolved
  // leaves the runner unchanged.
  Result<std::optional<std::string>> cacheID = cache::runnerCacheID(env, *session, o.cache);
  if (!cacheID) return cacheID.error();
  request.CacheID = *cacheID;
  Result<std::optional<std::string>> connectionID = metrics::runnerMetricsConnectionID(env, *session, o.sendTo);
  if (!connectionID) return connectionID.error();
  request.MetricsConnectionID = *connectionID;

  Result<RunnerMutationResult> updated =
      env.inv.RunnerUpdater->Update(env.context, session->origin, session->token, o.id, request);
  if (!updated)
    return core::mapToggleMutationError(env.id, updated.error(), {.runnerId = o.id},
                                        {o.dashboard, request.MetricsConnectionID});
  return finishRunnerMutation(env, *session, o.wait, {*updated, "", confirmed ? "recreate" : ""});
}

// The names declared here must match those the parser looks up and the arrays in the header. The
// defaults 0 and "" of the setting flags never become values, because the parser asks whether a
// flag was given before it reads it.
void configureRunnerUpdate(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  flags.addString("name", "", "runner name");
  flags.addString("product-id", "", "product id");
  flags.addString("gitlab-host", "", "GitLab host (GitLab runners)");
  flags.addInt("concurrency", 0, "runner concurrency; 1 to 32 for GitHub runners");
  flags.addString("executor", "", "runner executor (GitLab runners)");
  flags.addStringArray("ssh-key-id", "SSH key id");
  flags.addStringArray("label", "runner label");
  flags.addString("runner-token-env", "", "environment variable containing the runner token (GitLab runners)");
  flags.addString("hetzner-token-env", "", "environment variable containing the Hetzner token");
  flags.addString("provider-token-env", "",
                  "environment variable containing a new token of the runner's cloud provider (Hetzner or "
                  "DigitalOcean)");
  core::addDigitalOceanConnectionFlag(flags,
                                      "switch a DigitalOcean runner to this DigitalOcean connection of the same team "
                                      "instead of a token; see provider digitalocean connections");
  core::addHetznerTokenFlag(flags,
                            "switch a Hetzner runner to this saved token of the same project instead of a token; see "
                            "provider hetzner tokens");
  flags.addString("github-token-env", "", "environment variable containing a new GitHub token (GitHub runners)");
  core::addRunnerToggleFlags(flags);
  core::addRunnerWatchdogFlags(flags, "the current timeout");
  cache::addRunnerCacheFlags(flags);
  // The flags listed in this help text mirror kVMRecreatingFlags plus the label case in
  // runRunnerUpdate; changing that array means changing the text too.
  flags.addBool("yes", false,
                "confirm recreating an active runner's VM; required with --product-id, --gitlab-host, "
                "--runner-token-env, --concurrency, --executor, --ssh-key-id, --cache, --no-cache, --dashboard, "
                "--send-to or --no-send-to, and with --label for GitHub runners");
  core::addProfileFlag(flags);
  core::addRunnerMutationWaitFlags(flags);
  leaf.bind(parseRunnerUpdate, runRunnerUpdate);
}

}  // namespace vantrel::commands::runner
