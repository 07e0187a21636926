/*
 * Builds the burst runner part of a scaling policy request from the flags, the stored policy and
 * secrets from the environment. scalingTemplateSecrets goes first: it checks the flag values and
 * yields the tokens that the two builders receive in BurstInputs. scalingTemplate then makes a
 * complete template, starting from the stored one, while scalingBurstProvider makes a smaller
 * block for burst runners that may use another provider. Both settle the provider and its
 * credential before turning SSH key names into ids, because the names are looked up in that
 * credential's account.
 */
#include "commands/autoscaling/scaling_burst.h"

#include <algorithm>
#include <memory>
#include <span>

#include "commands/autoscaling/scaling_errors.h"
#include "commands/cache/cache_select.h"
#include "commands/core/confirmations.h"
#include "commands/core/mutation_input.h"
#include "commands/core/provider_flags.h"
#include "commands/core/setting_flags.h"
#include "commands/metrics/metrics_select.h"
#include "commands/provider/http_provider.h"
#include "commands/provider/provider_errors.h"
#include "commands/runner/github_settings.h"
#include "commands/runner/runner_records.h"
#include "platform/trim.h"

namespace vantrel::commands::autoscaling {

namespace {

constexpr std::string_view kGithubScopeFlags[] = {"github-owner", "github-repository", "github-runner-group"};
// These lists apply only when no template is stored. The provider's token flag is missing from
// them because its name depends on the provider and is added separately.
constexpr std::string_view kNewGitlabTemplate[] = {"product-id", "location",    "gitlab-host",
                                                   "executor",   "concurrency", "runner-token-env"};
constexpr std::string_view kNewGithubTemplate[] = {"product-id", "location", "concurrency", "github-owner",
                                                   "github-token-env"};
// Compared after upperWord, so `docker` and `Docker` both match `DOCKER`.
constexpr std::string_view kExecutors[] = {"DOCKER", "DIND", "SHELL"};

// The given flags of `names` as "--a, --b", in that order.
template <std::size_t N>
std::string givenOf(const core::Flags& flags, const std::string_view (&names)[N]) {
  std::string out;
  for (std::string_view f : names)
    if (flags.given(f)) out += (out.empty() ? "--" : ", --") + std::string(f);
  return out;
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& v : values)
    if (!v.empty()) out.push_back(v);
  return out;
}

// The credential choice both builders make for a provider.
struct Credential {
  std::string tokenFlag;   // "hetzner-token-env", "provider-token-env" or empty
  std::string connection;  // --digitalocean-connection
  std::string savedToken;  // --hetzner-token
  bool given() const { return !tokenFlag.empty() || !connection.empty() || !savedToken.empty(); }
  // At most one of the two is set: credentialFor accepts a connection only for digitalocean and a
  // saved token only for hetzner.
  const std::string& saved() const { return connection.empty() ? savedToken : connection; }
};

Result<Credential> credentialFor(const core::Flags& flags, const std::string& provider) {
  Credential c;
  // Yields the name of the flag, not the token behind it; the token itself is in BurstTokens.
  auto tokenFlag = core::providerTokenEnvFlag(flags, provider);
  if (!tokenFlag) return tokenFlag.error();
  c.tokenFlag = std::move(*tokenFlag);
  auto connection = core::digitalOceanConnectionFlag(flags);
  if (!connection) return connection.error();
  if (!connection->empty() && provider != "digitalocean")
    return flags.usage("--digitalocean-connection is only for burst runners on DigitalOcean");
  c.connection = std::move(*connection);
  auto saved = core::hetznerTokenFlag(flags);
  if (!saved) return saved.error();
  if (!saved->empty() && provider != "hetzner")
    return flags.usage("--hetzner-token is only for burst runners on Hetzner");
  c.savedToken = std::move(*saved);
  return c;
}

// scalingTemplateSecrets refuses both token flags together, so at most one is set. With neither,
// the result is empty and means that this run passed no token. It refers into `t`, which must
// outlive it.
const std::string& passedToken(const BurstTokens& t) { return t.hetzner.empty() ? t.provider : t.hetzner; }

// The keys of the account the burst runners use: through the saved credential or the token this
// run names, else through the service with the credential the policy stores.
Result<std::vector<SafeSSHKey>> scalingSSHKeys(const BurstInputs& in, const std::string& provider,
                                               const std::string& passed, const std::string& saved) {
  core::Env& env = in.env;
  const std::string& origin = in.session.origin;
  const std::string& token = in.session.token;
  // The order of the branches is the precedence: a saved credential named by this run, then a
  // token it passed, then whatever the policy stores.
  if (!saved.empty() && provider == "hetzner") {
    auto keys = provider::hetznerTokenLister(env.inv)->TokenSSHKeys(env.context, origin, token, saved);
    if (!keys) return ErrorPtr(provider::mapHetznerTokenError(env.id, keys.error()));
    return keys;
  }
  if (!saved.empty()) {
    // A saved Hetzner token has returned above, so what is left here is a DigitalOcean connection.
    auto keys = provider::digitalOceanConnectionLister(env.inv)->ConnectionSSHKeys(env.context, origin, token, saved);
    if (!keys) return ErrorPtr(provider::mapDigitalOceanConnectionUseError(env.id, keys.error()));
    return keys;
  }
  if (!passed.empty()) {
    std::shared_ptr<provider::ProviderSSHKeyLister> lister;
    if (provider == "digitalocean") {
      lister = env.inv.ProviderDigitalOceanSSHKeyLister;
      if (!lister) lister = *provider::NewHTTPProviderDigitalOceanSSHKeyLister();
    } else {
      lister = env.inv.ProviderHetznerSSHKeyLister;
      if (!lister) lister = *provider::NewHTTPProviderHetznerSSHKeyLister();
    }
    auto keys = lister->List(env.context, origin, token, passed);
    if (keys) return keys;
    const Error* coded = firstWithExitCode(keys.error());
    // A failure without an exit code, or one already classed as incompatible, points to the answer
    // and not to the token, so the advice on permissions below would mislead. The null test must
    // come first, as the code is dereferenced next.
    if (coded == nullptr || *coded->exitCode() == exitcode::Compatibility) {
      return ErrorPtr(std::make_shared<core::CliError>(exitcode::Compatibility, env.id, "compatibility",
                                                       "INCOMPATIBLE_RESPONSE", "SSH key response is incompatible"));
    }
    // Keeps the class that belongs to the exit code and replaces only the message, so scripts can
    // still tell the failures apart.
    auto err = core::cliErrorFromExit(env.id, *coded->exitCode());
    err->setMessage(
        provider == "hetzner"
            ? "listing the SSH keys of the Hetzner token's project failed; it needs providers:ssh-keys:read, "
              "or pass SSH key ids"
            : "listing the SSH keys of the " + core::providerName(provider) +
                  " token's account failed; it needs providers:ssh-keys:read and a valid token, or pass "
                  "SSH key ids");
    // This error takes the place of the service's own, which is passed along so that a time-out
    // stays recognisable.
    return ErrorPtr(core::withTimeoutCause(std::move(err), keys.error()));
  }
  auto keys = env.inv.ScalingPolicies->SSHKeys(env.context, origin, token, in.anchor);
  if (!keys) return ErrorPtr(mapScalingPolicyError(env.id, keys.error(), SubscriptionHint::On));
  return keys;
}

}  // namespace

// Changes only the letters a to z; other bytes are kept as they are.
std::string upperWord(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Does the checks that need neither a session nor the stored policy, so bad input fails before a
// request depends on it. Only tokens and link choices are returned; the builders read the other
// flags again.
Result<BurstTokens> scalingTemplateSecrets(core::Env& env, const core::Flags& flags) {
  BurstTokens t;
  // A flag that was not given leaves `into` empty, which later reads as not passed. A null Status
  // means success, so the `if (Status s = ...)` lines below return only on failure.
  auto secret = [&](std::string_view flag, std::string_view label, std::string& into) -> Status {
    if (!flags.given(flag)) return nullptr;
    auto value = core::secretFromEnvironment(flags, flags.text(flag), label);
    if (!value) return value.error();
    into = std::move(*value);
    return nullptr;
  };
  if (Status s = secret("hetzner-token-env", "Hetzner token", t.hetzner)) return s;
  // Checks the flag's value and drops the result; the provider in effect is chosen later, when the
  // stored policy is at hand.
  if (auto provider = core::parseProviderFlag(flags, ""); !provider) return provider.error();
  // passedToken depends on this rule, as it can return only one of the two tokens.
  if (flags.given("provider-token-env") && flags.given("hetzner-token-env"))
    return flags.usage("--hetzner-token-env and --provider-token-env are mutually exclusive");
  if (Status s = secret("provider-token-env", "provider token", t.provider)) return s;
  if (Status s = secret("runner-token-env", "runner token", t.runner)) return s;
  if (flags.given("github-token-env")) {
    auto github = runner::githubTokenFromEnvironment(flags, flags.text("github-token-env"));
    if (!github) return github.error();
    t.github = std::move(*github);
  }
  if (!givenOf(flags, kGithubScopeFlags).empty() && !flags.given("github-owner"))
    return flags.usage(
        "--github-repository and --github-runner-group need --github-owner, as the three replace the stored scope");
  if (flags.given("github-owner")) {
    // Parsed for its errors only; scalingTemplate parses the scope again for its values.
    if (auto scope = runner::parseGitHubScopeFlags(flags); !scope) return scope.error();
  }
  for (std::string_view f : {"product-id", "location", "gitlab-host", "executor"}) {
    if (flags.given(f) && !core::validMutationText(flags.text(f)))
      return flags.usage("--" + std::string(f) + " must be non-empty single-line text");
  }
  if (flags.given("executor")) {
    const std::string e = upperWord(flags.text("executor"));
    if (std::find(std::begin(kExecutors), std::end(kExecutors), e) == std::end(kExecutors))
      return flags.usage("--executor must be docker, dind or shell");
  }
  if (flags.given("concurrency")) {
    const std::int64_t c = flags.integer("concurrency");
    if (c < 1 || c > 100) return flags.usage("--concurrency must be 1 to 100");
  }
  // Empty items are skipped here because the builders drop them too.
  for (std::string_view f : {"ssh-key", "label"}) {
    for (const std::string& v : nonEmpty(flags.list(f)))
      if (!core::validMutationText(v)) return flags.usage("--" + std::string(f) + " values must be single-line text");
  }
  // The link flags are only read at this point. Resolving them to ids takes a session and is left
  // to scalingTemplate.
  auto cache = core::readLinkFlags(flags, cache::kRunnerCacheFlags);
  if (!cache) return cache.error();
  t.cache = std::move(*cache);
  auto sendTo = core::readLinkFlags(flags, metrics::kRunnerSendToFlags);
  if (!sendTo) return sendTo.error();
  t.sendTo = std::move(*sendTo);
  return t;
}

// The result is a whole template and not a patch: stored values are copied first and given flags
// overwrite them. Without a stored template the essential flags are mandatory, and whatever is
// absent is reported in one error.
Result<BurstTemplateRequest> scalingTemplate(const BurstInputs& in) {
  const core::Flags& flags = in.flags;
  const std::string& platform = in.anchor.Platform;
  const bool github = platform == "GITHUB";
  if (github) {
    if (auto refused = core::changedFlags(flags, runner::kGitLabOnlyFlags); !refused.empty())
      return flags.usage(runner::joinedFlags(refused) + " cannot be used for GitHub runners");
  } else if (platform == "GITLAB" || platform.empty()) {
    // An anchor without a platform is treated as GitLab.
    if (auto refused = core::changedFlags(flags, runner::kGitHubOnlyFlags); !refused.empty())
      return flags.usage(runner::joinedFlags(refused) + " are only for GitHub runners");
  } else {
    return flags.usage("this CLI cannot set the burst runners of " + platform + " runners; update it");
  }

  // Null when there is no stored policy, and pointing at an empty optional when the policy has no
  // template; hasStored covers both cases.
  const std::optional<BurstTemplate>* storedTemplate = in.stored ? &in.stored->Template : nullptr;
  const bool hasStored = storedTemplate != nullptr && storedTemplate->has_value();
  // A stored template that names no provider counts as Hetzner, so `--provider hetzner` on it is
  // not a change of provider.
  const std::string storedProvider =
      hasStored && !(*storedTemplate)->Provider.empty() ? (*storedTemplate)->Provider : std::string("hetzner");
  auto provider = core::parseProviderFlag(flags, storedProvider);
  if (!provider) return provider.error();
  auto credential = credentialFor(flags, *provider);
  if (!credential) return credential.error();
  // A stored credential belongs to the stored provider and cannot serve another. With hetzner
  // stored, `--provider digitalocean` alone stops here, while adding a token or a saved connection
  // lets it go on.
  if (*provider != storedProvider && hasStored && !credential->given())
    return flags.usage(
        "changing the provider of the burst runners needs the new provider's token: --provider-token-env");

  BurstTemplateRequest r;
  // Both lists are made present but empty, so a new template without keys or labels still has
  // them.
  r.SSHKeyIDs.emplace();
  r.Labels.emplace();
  (*provider == "hetzner" ? r.HetznerAuthToken : r.ProviderAuthToken) = passedToken(in.tokens);
  r.DigitalOceanConnectionID = credential->connection;
  r.HetznerTokenID = credential->savedToken;
  // Set only when the flag was given, even though the stored provider has already been used to
  // choose the credential.
  if (flags.given("provider")) r.Provider = *provider;
  if (github) {
    r.Platform = "GITHUB";
    r.GitHub = GitHubTemplateRequest{};
    r.GitHub->Token = in.tokens.github;
  } else {
    r.RunnerToken = in.tokens.runner;
  }

  // Carries over settings but no credentials: the token fields filled above stay empty unless this
  // run passed one.
  if (hasStored) {
    const BurstTemplate& t = **storedTemplate;
    r.ProductID = t.ProductID;
    r.Location = t.Location;
    r.Concurrency = t.Concurrency;
    r.SSHKeyIDs = t.SSHKeyIDs;
    r.Labels = t.Labels;
    r.MetricsConnectionID = t.MetricsConnectionID.value_or("");
    if (github) {
      if (t.GitHub) {
        r.GitHub->Owner = t.GitHub->Owner;
        r.GitHub->Repository = t.GitHub->Repository.value_or("");
        r.GitHub->RunnerGroup = t.GitHub->RunnerGroup.value_or("");
      }
    } else {
      r.GitlabHost = t.GitlabHost;
      r.Executor = t.Executor;
      r.CacheID = t.CacheID.value_or("");
    }
  } else {
    // Collects every gap before failing. A new GitHub policy given only `--product-id` and
    // `--location` is told `--concurrency, --github-owner, --github-token-env,
    // --hetzner-token-env`, as the provider falls back to hetzner.
    std::string missing;
    auto add = [&missing](std::string_view f) { missing += (missing.empty() ? "--" : ", --") + std::string(f); };
    for (std::string_view f : github ? std::span<const std::string_view>(kNewGithubTemplate)
                                     : std::span<const std::string_view>(kNewGitlabTemplate))
      if (!flags.given(f)) add(f);
    if (!credential->given()) add(*provider == "hetzner" ? "hetzner-token-env" : "provider-token-env");
    if (!missing.empty())
      return flags.usage("a new policy of an external runner needs its burst runner settings: " + missing);
  }

  // The three parts are replaced together, so `--github-owner` alone does not keep the stored
  // repository or runner group.
  if (github && flags.given("github-owner")) {
    auto scope = runner::parseGitHubScopeFlags(flags);
    if (!scope) return scope.error();
    r.GitHub->Owner = std::move(scope->owner);
    r.GitHub->Repository = std::move(scope->repository);
    r.GitHub->RunnerGroup = std::move(scope->runnerGroup);
  }
  if (flags.given("product-id")) r.ProductID = flags.text("product-id");
  if (flags.given("location")) r.Location = flags.text("location");
  if (flags.given("gitlab-host")) r.GitlabHost = flags.text("gitlab-host");
  if (flags.given("executor")) r.Executor = upperWord(flags.text("executor"));
  if (flags.given("concurrency")) r.Concurrency = flags.integer("concurrency");
  // The flag replaces the stored labels and does not add to them; given with nothing but an empty
  // value, it clears them.
  if (flags.given("label")) r.Labels = nonEmpty(flags.list("label"));
  // Names are resolved with the credential chosen above, so they are matched against the account
  // the burst runners will use, not the previous one.
  if (flags.given("ssh-key")) {
    auto ids = scalingSSHKeyIDs(in, *provider, passedToken(in.tokens), credential->saved());
    if (!ids) return ids.error();
    r.SSHKeyIDs = std::move(*ids);
  }
  auto cache = cache::runnerCacheID(in.env, in.session, in.tokens.cache);
  if (!cache) return cache.error();
  // Without a value, the id copied from the stored template stays in place.
  if (*cache) r.CacheID = **cache;
  auto sendTo = metrics::runnerMetricsConnectionID(in.env, in.session, in.tokens.sendTo);
  if (!sendTo) return sendTo.error();
  if (*sendTo) r.MetricsConnectionID = **sendTo;
  // Checked on the merged request, because a stored label list and a new concurrency can break the
  // rule together although each was accepted before.
  if (github) {
    if (Status shape =
            runner::validateGitHubRunnerShape(in.env.id, r.Concurrency, r.Labels.value_or(std::vector<std::string>{})))
      return shape;
  }
  return r;
}

Result<std::optional<BurstProviderRequest>> scalingBurstProvider(const BurstInputs& in) {
  const core::Flags& flags = in.flags;
  // No managed burst flag means no provider block at all, which differs from a block that names
  // only the provider.
  if (givenOf(flags, kManagedBurstFlags).empty()) return std::optional<BurstProviderRequest>();
  const std::string own = in.anchor.Provider.empty() ? std::string("hetzner") : in.anchor.Provider;
  const std::optional<BurstProvider>* storedBurst = in.stored ? &in.stored->Burst : nullptr;
  const bool hasStored = storedBurst != nullptr && storedBurst->has_value();
  // Falls back to the stored burst provider and then to the runner's own. A setting flag without
  // `--provider` on a policy that stores no burst provider thus resolves to the runner's own and
  // is refused below.
  auto provider = core::parseProviderFlag(flags, hasStored ? (*storedBurst)->Provider : own);
  if (!provider) return provider.error();
  auto credential = credentialFor(flags, *provider);
  if (!credential) return credential.error();

  BurstProviderRequest r;
  r.Provider = *provider;
  // On the runner's own provider the burst runners copy the runner, so the block carries the
  // provider alone. Other managed flags are an error here, as they would otherwise have no effect.
  if (*provider == own) {
    std::string refused;
    for (std::string_view f : kManagedBurstFlags)
      if (f != "provider" && flags.given(f)) refused += (refused.empty() ? "--" : ", --") + std::string(f);
    if (!refused.empty()) {
      return flags.usage(refused + " are only for burst runners on another provider than the runner's " +
                         core::providerName(own) + "; on it they copy the runner");
    }
    return std::optional<BurstProviderRequest>(std::move(r));
  }

  r.ProviderAuthToken = passedToken(in.tokens);
  r.DigitalOceanConnectionID = credential->connection;
  r.HetznerTokenID = credential->savedToken;
  // A product, a location and key ids belong to one provider, so the stored ones are reused only
  // while it stays the same.
  if (hasStored && (*storedBurst)->Provider == *provider) {
    r.ProductID = (*storedBurst)->ProductID;
    r.Location = (*storedBurst)->Location;
    r.SSHKeyIDs = (*storedBurst)->SSHKeyIDs;
  } else {
    // Moving to another provider with just `--product-id` reports `--location,
    // --provider-token-env`. While the provider stays the same no token is demanded.
    std::string missing;
    for (std::string_view f : {"product-id", "location"})
      if (!flags.given(f)) missing += (missing.empty() ? "--" : ", --") + std::string(f);
    if (!credential->given()) missing += (missing.empty() ? "--" : ", --") + std::string("provider-token-env");
    if (!missing.empty()) return flags.usage("burst runners on " + core::providerName(*provider) + " need " + missing);
  }
  if (flags.given("product-id")) r.ProductID = std::string(platform::trimSpace(flags.text("product-id")));
  if (flags.given("location")) r.Location = std::string(platform::trimSpace(flags.text("location")));
  if (flags.given("ssh-key")) {
    auto ids = scalingSSHKeyIDs(in, *provider, r.ProviderAuthToken, credential->saved());
    if (!ids) return ids.error();
    // The given keys replace the stored ones as a whole.
    r.SSHKeyIDs = std::move(*ids);
  }
  return std::optional<BurstProviderRequest>(std::move(r));
}

// Returns the ids in the order the flags gave them. Ids and names may be mixed, and the first name
// that cannot be resolved ends the whole call.
Result<std::vector<std::string>> scalingSSHKeyIDs(const BurstInputs& in, const std::string& provider,
                                                  const std::string& passed, const std::string& saved) {
  // Filled at the first value that is not an id: a run with ids only lists nothing, and several
  // names share one listing.
  std::optional<std::vector<SafeSSHKey>> keys;
  std::vector<std::string> ids;
  for (const std::string& value : nonEmpty(in.flags.list("ssh-key"))) {
    // A value in the form of an id is taken as one without checking that the key exists, so a key
    // whose name looks like an id cannot be chosen by that name.
    if (runner::validRunnerID(value)) {
      ids.push_back(value);
      continue;
    }
    if (!keys) {
      auto listed = scalingSSHKeys(in, provider, passed, saved);
      if (!listed) return listed.error();
      keys = std::move(*listed);
    }
    // Points into `keys`, which is not changed once filled, so it stays valid until the id is read
    // below.
    const SafeSSHKey* match = nullptr;
    int count = 0;
    // The scan goes on after a hit because key names need not be unique: two keys named `deploy`
    // must end in AMBIGUOUS and not in an arbitrary pick. Names are compared exactly, case
    // included.
    for (const SafeSSHKey& k : *keys) {
      if (k.Name != value) continue;
      ++count;
      match = &k;
    }
    if (count > 1) {
      return ErrorPtr(std::make_shared<core::CliError>(exitcode::Conflict, in.env.id, "conflict", "AMBIGUOUS",
                                                       "several SSH keys are named " + value + "; use the id"));
    }
    if (count == 0) {
      const std::string place =
          provider == "hetzner" ? "the Hetzner project" : "the " + core::providerName(provider) + " account";
      return ErrorPtr(
          std::make_shared<core::CliError>(exitcode::NotFound, in.env.id, "not_found", "SSH_KEY_NOT_FOUND",
                                           place + " has no SSH key named " + value + "; use its id or name"));
    }
    // Exactly one key matched at this point, so `match` is set. Its numeric id becomes text like
    // the ids given directly: a key `deploy` with id 42 adds `42`.
    ids.push_back(std::to_string(match->ID));
  }
  return ids;
}

}  // namespace vantrel::commands::autoscaling
