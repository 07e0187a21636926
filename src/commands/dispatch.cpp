// The dispatch table: which configure function wires each catalog command. A catalog entry
// without a row answers NOT_IMPLEMENTED.
#include "commands/dispatch.h"

#include <map>

#include "commands/account/account.h"
#include "commands/autoscaling/scaling_commands.h"
#include "commands/autoscaling/scaling_set.h"
#include "commands/auth/auth_login.h"
#include "commands/auth/auth_status.h"
#include "commands/auth/setup.h"
#include "commands/autoscaling/http_scaling.h"
#include "commands/cache/cache_commands.h"
#include "commands/cache/http_cache.h"
#include "commands/config/profile_commands.h"
#include "commands/core/core_commands.h"
#include "commands/core/execute.h"
#include "commands/doctor/doctor.h"
#include "commands/external_runner/external_runner_commands.h"
#include "commands/external_runner/http_external_runner.h"
#include "commands/metrics/http_metrics.h"
#include "commands/metrics/metrics_commands.h"
#include "commands/org/org_commands.h"
#include "commands/product/product_commands.h"
#include "commands/provider/provider_commands.h"
#include "commands/runner/runner_actions.h"
#include "commands/runner/runner_create.h"
#include "commands/runner/runner_list.h"
#include "commands/runner/runner_metrics.h"
#include "commands/runner/runner_read.h"
#include "commands/runner/runner_update.h"
#include "commands/schedule/schedule_commands.h"
#include "commands/skill/setup_skill.h"
#include "commands/update/self_update.h"
#include "commands/update/version_command.h"

namespace vantrel::commands {

// Answers for a full dotted command id. The callback that addCatalogCommand puts on a leaf calls
// this through the root when the leaf is configured, and passes the result on to configureLeaf.
// Plain groups such as "runner" have no row, since addCatalogCommand gives them their run function
// itself; "setup" has one because it is a command as well as the parent of "setup.skill".
core::ConfigureFn dispatchFor(std::string_view id) {
  // Built once, on the first call, and kept for the rest of the process. The keys are views of
  // string literals, which live just as long; a key made from a temporary string would be left
  // dangling. Each id needs a single row: of two rows with the same id the map keeps one, with no
  // error. A row alone adds no command, because the tree is made from the catalog. Both
  // schedule.enable and schedule.disable use one configure function, which receives nothing but
  // the leaf to tell them apart.
  static const std::map<std::string_view, core::ConfigureFn> table = {
      {"commands", core::configureCommands},
      {"help", core::configureHelp},
      {"completion", core::configureCompletion},
      {"version", update::configureVersion},
      {"self-update", update::configureSelfUpdate},
      {"config.show", config::configureConfigShow},
      {"config.profiles", config::configureConfigProfiles},
      {"config.set-api", config::configureConfigSetAPI},
      {"auth.profiles", config::configureAuthProfiles},
      {"auth.use", config::configureAuthUse},
      {"auth.login", auth::configureAuthLogin},
      {"auth.status", auth::configureAuthStatus},
      {"auth.logout", auth::configureAuthLogout},
      {"setup", auth::configureSetup},
      {"setup.skill", skill::configureSetupSkill},
      {"org.list", org::configureOrganizationList},
      {"org.use", org::configureOrganizationUse},
      {"profile.show", account::configureProfileShow},
      {"subscription.show", account::configureSubscriptionShow},
      {"subscription.plans", account::configureSubscriptionPlans},
      {"doctor", doctor::configureDoctor},
      {"runner.list", runner::configureRunnerList},
      {"runner.get", runner::configureRunnerGet},
      {"runner.watch", runner::configureRunnerWatch},
      {"runner.ssh-keys", runner::configureRunnerSSHKeys},
      {"runner.wait", runner::configureRunnerWait},
      {"runner.metrics", runner::configureRunnerMetrics},
      {"runner.create", runner::configureRunnerCreate},
      {"runner.update", runner::configureRunnerUpdate},
      {"runner.autoscaling.get", autoscaling::configureScalingGet},
      {"runner.autoscaling.set", autoscaling::configureScalingSet},
      {"runner.autoscaling.enable", autoscaling::configureScalingEnable},
      {"runner.autoscaling.disable", autoscaling::configureScalingDisable},
      {"runner.autoscaling.delete", autoscaling::configureScalingDelete},
      {"runner.autoscaling.events", autoscaling::configureScalingEvents},
      {"runner.pause", runner::configureRunnerPause},
      {"runner.resume", runner::configureRunnerResume},
      {"runner.duplicate", runner::configureRunnerDuplicate},
      {"runner.delete", runner::configureRunnerDelete},
      {"runner.forget", runner::configureRunnerForget},
      {"schedule.get", schedule::configureScheduleGet},
      {"schedule.set", schedule::configureScheduleSet},
      {"schedule.enable", schedule::configureScheduleAction},
      {"schedule.disable", schedule::configureScheduleAction},
      {"schedule.delete", schedule::configureScheduleDelete},
      {"product.list", product::configureProductList},
      {"product.get", product::configureProductGet},
      {"product.locations", product::configureProductLocations},
      {"provider.hetzner.ssh-keys", provider::configureProviderHetznerSSHKeys},
      {"provider.hetzner.tokens", provider::configureProviderHetznerTokens},
      {"provider.digitalocean.ssh-keys", provider::configureProviderDigitalOceanSSHKeys},
      {"provider.digitalocean.connections", provider::configureProviderDigitalOceanConnections},
      {"cache.list", cache::configureCacheList},
      {"cache.get", cache::configureCacheGet},
      {"cache.create", cache::configureCacheCreate},
      {"cache.update", cache::configureCacheUpdate},
      {"cache.delete", cache::configureCacheDelete},
      {"cache.test", cache::configureCacheTest},
      {"metrics.list", metrics::configureMetricsList},
      {"metrics.get", metrics::configureMetricsGet},
      {"metrics.create", metrics::configureMetricsCreate},
      {"metrics.update", metrics::configureMetricsUpdate},
      {"metrics.delete", metrics::configureMetricsDelete},
      {"external-runner.list", external_runner::configureExternalRunnerList},
      {"external-runner.get", external_runner::configureExternalRunnerGet},
      {"external-runner.create", external_runner::configureExternalRunnerCreate},
      {"external-runner.update", external_runner::configureExternalRunnerUpdate},
      {"external-runner.delete", external_runner::configureExternalRunnerDelete},
      {"external-runner.install-command", external_runner::configureExternalRunnerInstallCommand},
  };
  // The whole id must match, including case: "runner.autoscaling" does not find
  // "runner.autoscaling.get".
  auto it = table.find(id);
  // Null is an ordinary answer here, not a failure: configureLeaf tests for it and gives the
  // command a run function that reports it as not implemented.
  return it == table.end() ? nullptr : it->second;
}

// Fills in the HTTP clients that the caller left empty. The invocation is taken by value, so
// Execute's caller keeps its own members as they were, while the copy carries the additions. A
// client already set is left alone, which lets a caller put in its own implementation. The steps
// do not depend on each other, so their order is free.
core::Invocation completeInvocation(core::Invocation inv) {
  // The HTTP adapters of the runner mutations and schedules are filled here as they come into
  // this build.
  if (!inv.RunnerCaches) inv.RunnerCaches = cache::NewHTTPRunnerCacheClient();
  // Made whichever command is about to run, since the command line has not been handled yet at
  // this point.
  if (!inv.MetricsConnections) inv.MetricsConnections = metrics::NewHTTPMetricsConnectionClient();
  if (!inv.ExternalRunners) inv.ExternalRunners = external_runner::NewHTTPExternalRunnerClient();
  // A new client member needs a line like this one; otherwise it stays empty unless the caller
  // sets it.
  if (!inv.ScalingPolicies) inv.ScalingPolicies = autoscaling::NewHTTPScalingPolicyClient();
  // Returning the parameter moves it, so no second copy of the invocation is made.
  return inv;
}

// The invocation is completed before core::Execute starts, so the commands find the clients in
// place. The completed copy is a temporary that lives until core::Execute returns: references to
// it, such as the one a SessionOpener holds, are good during the run but must not be kept beyond
// it. The result of core::Execute is returned unchanged.
int Execute(const core::Invocation& inv) { return core::Execute(completeInvocation(inv), dispatchFor); }

}  // namespace vantrel::commands
