/*
 * Turns the creation flags into one request and sends it once. Parsing fills a single
 * RunnerCreateRequest in stages: common settings first, then the GitLab or GitHub part, then the
 * cloud credential, and the later stages rely on what the earlier ones stored. Cache and Metrics
 * links are only recorded as choices while parsing, because turning them into ids needs a session.
 * The run step therefore works on its own copy of the request, adds those ids and hands it to the
 * creator with the idempotency key.
 */
#include "commands/runner/runner_create.h"

#include <utility>

#include "commands/cache/cache_select.h"
#include "commands/core/confirmations.h"
#include "commands/core/errors.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/mutation_input.h"
#include "commands/core/options.h"
#include "commands/core/provider_flags.h"
#include "commands/core/scope.h"
#include "commands/core/setting_flags.h"
#include "commands/metrics/metrics_select.h"
#include "commands/runner/github_settings.h"
#include "commands/runner/http_runner_mutation.h"
#include "platform/trim.h"

namespace vantrel::commands::runner {

namespace {

// Shared by several setting checks, so the message does not say which flag was at fault.
constexpr const char* kInvalidFlags = "valid runner creation flags are required";

// An empty list passes, so leaving out --ssh-key-id or --label is accepted here.
bool allValid(const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    if (!core::validMutationText(v)) return false;
  }
  return true;
}

// Leaves r.Platform at its default; only the GitHub branch sets it. GitHub-only flags are refused
// rather than ignored, so a forgotten --platform github shows up as an error.
Status parseGitLabRunnerCreate(const core::Flags& flags, RunnerCreateRequest& r) {
  if (auto wrong = core::changedFlags(flags, kGitHubOnlyFlags); !wrong.empty())
    return flags.usage(joinedFlags(wrong) + " need --platform github");
  r.GitlabHost = flags.text("gitlab-host");
  r.Executor = flags.text("executor");
  // Host and executor are checked before the token is read, so a bad setting is reported ahead of
  // a token problem.
  if (!core::validMutationText(r.GitlabHost) || !core::validMutationText(r.Executor)) return flags.usage(kInvalidFlags);
  Result<std::string> token = core::secretFromEnvironment(flags, flags.text("runner-token-env"), "runner token");
  if (!token) return token.error();
  r.RunnerToken = std::move(*token);
  return nullptr;
}

// Needs r.Concurrency and r.Labels to be filled already, since the shape check reads them. The
// token comes last, after the flags have passed.
Status parseGitHubRunnerCreate(const core::Flags& flags, RunnerCreateRequest& r) {
  if (auto wrong = core::changedFlags(flags, kGitLabOnlyFlags); !wrong.empty())
    return flags.usage(joinedFlags(wrong) + " cannot be used for GitHub runners");
  Result<GitHubScopeSettings> scope = parseGitHubScopeFlags(flags);
  if (!scope) return scope.error();
  if (Status e = validateGitHubRunnerShape(flags.id(), r.Concurrency, r.Labels)) return e;
  Result<std::string> token = githubTokenFromEnvironment(flags, flags.text("github-token-env"));
  if (!token) return token.error();
  r.Platform = "GITHUB";
  r.GitHub = GitHubCreateSettings{scope->owner, scope->repository, scope->runnerGroup, std::move(*token)};
  return nullptr;
}

// Exactly one cloud credential: a saved Hetzner token, a DigitalOcean connection, or a token
// from the variable the provider's flag names.
Status parseCloudCredential(const core::Flags& flags, RunnerCreateRequest& r) {
  Result<std::string> provider = core::parseProviderFlag(flags, "hetzner");
  if (!provider) return provider.error();
  Result<std::string> saved = core::hetznerTokenFlag(flags);
  if (!saved) return saved.error();
  // The sources are tried in a fixed order: saved Hetzner token, DigitalOcean connection, then
  // environment variable. A saved credential for the other provider is refused instead of skipped:
  // --hetzner-token with --provider digitalocean stops here with a usage error.
  if (!saved->empty()) {
    if (*provider != "hetzner") return flags.usage("--hetzner-token is only for Hetzner runners");
    r.HetznerTokenID = std::move(*saved);
    return nullptr;
  }
  Result<std::string> connection = core::digitalOceanConnectionFlag(flags);
  if (!connection) return connection.error();
  if (!connection->empty()) {
    if (*provider != "digitalocean") return flags.usage("--digitalocean-connection needs --provider digitalocean");
    // Provider is written only for DigitalOcean. Hetzner requests leave it at its default and are
    // told apart by the Hetzner fields.
    r.Provider = "digitalocean";
    r.DigitalOceanConnectionID = std::move(*connection);
    return nullptr;
  }
  Result<std::string> tokenFlag = core::providerTokenEnvFlag(flags, *provider);
  if (!tokenFlag) return tokenFlag.error();
  // An empty flag name becomes an empty variable name, and secretFromEnvironment decides what
  // follows from that.
  const std::string variable = tokenFlag->empty() ? std::string() : flags.text(*tokenFlag);
  const bool digitalOcean = *provider == "digitalocean";
  Result<std::string> token =
      core::secretFromEnvironment(flags, variable, digitalOcean ? "DigitalOcean token" : "Hetzner token");
  if (!token) return token.error();
  // The token goes into a different field for each provider, and DigitalOcean must also set
  // Provider so that the two agree.
  if (digitalOcean) {
    r.Provider = "digitalocean";
    r.ProviderAuthToken = std::move(*token);
  } else {
    r.HetznerAuthToken = std::move(*token);
  }
  return nullptr;
}

// The first refusal ends parsing, so the order of the checks decides which error a user with
// several mistakes sees.
Result<RunnerCreateRequest> parseRunnerCreateRequest(const core::Flags& flags) {
  RunnerCreateRequest r;
  r.Concurrency = flags.integer("concurrency");
  const std::string& name = flags.text("name");
  // A name of blanks only is treated as omitted: r.Name stays empty, passes the check below and
  // asks for a generated name.
  if (!platform::isBlank(name)) r.Name = name;
  r.ProductID = flags.text("product-id");
  r.Location = flags.text("location");
  r.SSHKeyIDs = flags.list("ssh-key-id");
  r.Labels = flags.list("label");

  Result<std::optional<bool>> dashboard = core::toggleFlag(flags, "dashboard");
  if (!dashboard) return dashboard.error();
  r.MonitoringEnabled = *dashboard;
  Result<core::WatchdogSetting> watchdog = core::runnerWatchdogFlags(flags);
  if (!watchdog) return watchdog.error();
  r.WatchdogEnabled = watchdog->enabled;
  r.WatchdogTimeoutMinutes = watchdog->timeoutMinutes;
  // Both settings are optionals, so an unset dashboard counts as not on. For example, --watchdog
  // on alone is refused, while adding --dashboard on or any --send-to passes. Only the presence of
  // --send-to matters here; its value is read later.
  if (r.WatchdogEnabled == true && r.MonitoringEnabled != true && !flags.given("send-to"))
    return flags.usage("--watchdog on needs --dashboard on or --send-to");

  // An empty name is let through on purpose, as it means a generated one. The --concurrency
  // default of 0 fails the lower bound, so the flag has to be given; the upper bound for GitHub is
  // left to the GitHub branch.
  const bool settingsValid = (r.Name.empty() || core::validMutationText(r.Name)) &&
                             core::validMutationText(r.ProductID) && core::validMutationText(r.Location) &&
                             r.Concurrency >= 1 && allValid(r.SSHKeyIDs);
  if (!settingsValid || !allValid(r.Labels)) return flags.usage(kInvalidFlags);

  // Only ASCII letters can lower-case to "github" or "gitlab"; blanks around it are kept.
  std::string platform = flags.text("platform");
  // Lower-cases by ASCII arithmetic, independent of the locale: 'G' is 71, and 71 - 65 + 97 = 103
  // is 'g', so "GitHub" matches "github".
  for (char& c : platform) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  Status platformDone = nullptr;
  if (platform == "github") {
    platformDone = parseGitHubRunnerCreate(flags, r);
  } else if (platform == "gitlab") {
    platformDone = parseGitLabRunnerCreate(flags, r);
  } else {
    return flags.usage("--platform must be gitlab or github");
  }
  if (platformDone) return platformDone;
  // Runs after the platform part, so a runner or GitHub token problem is reported before a cloud
  // credential problem.
  if (Status e = parseCloudCredential(flags, r)) return e;
  return r;
}

}  // namespace

Result<RunnerCreateOptions> parseRunnerCreate(const core::Flags& flags) {
  Result<RunnerCreateRequest> request = parseRunnerCreateRequest(flags);
  if (!request) return request.error();
  // Only the choice is read here. Looking up the id it stands for waits for the session in
  // runRunnerCreate.
  Result<core::LinkChoice> cache = core::readLinkFlags(flags, cache::kRunnerCacheFlags);
  if (!cache) return cache.error();
  Result<core::LinkChoice> sendTo = core::readLinkFlags(flags, metrics::kRunnerSendToFlags);
  if (!sendTo) return sendTo.error();
  return RunnerCreateOptions{
      std::move(*request),           std::move(*cache),      std::move(*sendTo), flags.boolean("yes"),
      flags.text("idempotency-key"), readMutationWait(flags)};
}

Status runRunnerCreate(const RunnerCreateOptions& o, core::Env& env) {
  // A copy, because the options are const and the looked-up cache and connection ids are added
  // below. It carries the secrets along with the other settings.
  RunnerCreateRequest request = o.request;
  const std::string subject = request.Name.empty() ? "with a generated name" : request.Name;
  if (Status e = core::requirePaidResourceConfirmation(env, subject, o.yes)) return e;
  // Made once and then used for the request, the failure mapping and the completion, so all three
  // refer to the same attempt.
  Result<std::string> key = core::mutationIdempotencyKey(env.id, o.idempotencyKey);
  if (!key) return key.error();
  if (Status e = checkMutationWait(env.id, o.wait)) return e;
  Result<core::Session> session = core::scopedSession(env);
  if (!session) return session.error();
  // Tested before the lookups, so a missing adapter costs no cache or connection lookup.
  if (!env.inv.RunnerCreator) return core::configErr(env.id, "runner mutation adapter is unavailable");

  Result<std::optional<std::string>> cacheID = cache::runnerCacheID(env, *session, o.cache);
  if (!cacheID) return cacheID.error();
  // The result has three layers: a failed lookup returned above, and both no value and an empty id
  // leave CacheID as it was. The Metrics connection below follows the same rule.
  if (cacheID->has_value() && !(*cacheID)->empty()) request.CacheID = **cacheID;
  Result<std::optional<std::string>> connectionID = metrics::runnerMetricsConnectionID(env, *session, o.sendTo);
  if (!connectionID) return connectionID.error();
  if (connectionID->has_value() && !(*connectionID)->empty()) request.MetricsConnectionID = **connectionID;

  Result<RunnerMutationResult> created =
      env.inv.RunnerCreator->Create(env.context, session->origin, session->token, request, *key);
  // The mapping also gets the dashboard setting and the resolved connection id, taken from the
  // completed copy rather than from the options.
  if (!created)
    return core::mapToggleMutationError(env.id, created.error(), {.idempotencyKey = *key},
                                        {request.MonitoringEnabled, request.MetricsConnectionID});
  return finishRunnerMutation(env, *session, o.wait, {*created, *key, "create"});
}

void configureRunnerCreate(core::Leaf& leaf) {
  cli::FlagSet& flags = leaf.flags();
  flags.addString("name", "", "runner name; omit it to get a generated name such as swift-falcon");
  flags.addString("product-id", "", "product id");
  // Since the default is gitlab, GitHub-only flags given without --platform github are refused by
  // the GitLab branch.
  flags.addString("platform", "gitlab", "CI platform: gitlab|github").candidates = {"gitlab", "github"};
  flags.addString("gitlab-host", "", "GitLab host (GitLab runners)");
  // The default of 0 is not a usable value: the parse step demands at least 1, which makes this
  // flag required in practice.
  flags.addInt("concurrency", 0, "runner concurrency; 1 to 32 for GitHub runners");
  core::addProviderFlag(flags, "hetzner", "cloud provider: hetzner|digitalocean");
  flags.addString("location", "",
                  "location of the cloud provider, for example fsn1 (Hetzner) or fra1 (DigitalOcean); see product "
                  "locations");
  flags.addString("executor", "", "runner executor (GitLab runners)");
  flags.addStringArray("ssh-key-id", "SSH key id");
  flags.addStringArray("label", "runner label");
  flags.addString("runner-token-env", "", "environment variable containing the runner token (GitLab runners)");
  flags.addString("github-owner", "", "GitHub user or organization (GitHub runners)");
  flags.addString("github-repository", "", "GitHub repository of the owner; omit for an organization runner");
  flags.addString("github-runner-group", "", "runner group of an organization runner; omit for the default group");
  flags.addString("github-token-env", "",
                  "environment variable containing a fine-grained GitHub token: Administration read and write for a "
                  "repository, Self-hosted runners read and write for an organization");
  flags.addString("hetzner-token-env", "", "environment variable containing the Hetzner token");
  flags.addString("provider-token-env", "",
                  "environment variable containing the token of the cloud provider; a DigitalOcean token needs the "
                  "custom scopes account:read, droplet:create, droplet:read, droplet:update, droplet:delete, "
                  "image:read, reserved_ip:create, reserved_ip:read, reserved_ip:update, reserved_ip:delete, "
                  "ssh_key:read and tag:create");
  core::addDigitalOceanConnectionFlag(flags,
                                      "DigitalOcean connection id instead of --provider-token-env, with --provider "
                                      "digitalocean; see provider digitalocean connections");
  core::addHetznerTokenFlag(flags,
                            "saved Hetzner token id instead of --hetzner-token-env; see provider hetzner tokens");
  core::addRunnerToggleFlags(flags);
  core::addRunnerWatchdogFlags(flags, "10");
  cache::addRunnerCacheFlags(flags);
  core::addProfileFlag(flags);
  flags.addBool("yes", false, "confirm the paid resource operation");
  core::addRunnerIdempotencyFlag(flags);
  core::addRunnerMutationWaitFlags(flags);
  leaf.bind(parseRunnerCreate, runRunnerCreate);
}

}  // namespace vantrel::commands::runner
