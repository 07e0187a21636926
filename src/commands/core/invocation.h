#pragma once
// The dependency record every command receives. Every member may be left empty; assembly fills
// the defaults, the dispatch layer completes the adapters the tree owns, and a test fills only
// what it needs. Copied into every command when the tree is built, so no command sees another's
// changes.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/result.h"

namespace vantrel::config {
class Repository;
}
namespace vantrel::auth {
class CredentialStore;
class Verifier;
class TokenRevoker;
class BootstrapBackend;
}  // namespace vantrel::auth
namespace vantrel::platform {
class Prompter;
}
namespace vantrel::selfupdate {
class ReleaseClient;
}

// The service adapters, each defined with the resource it serves.
namespace vantrel::commands::runner {
class RunnerLister;
class RunnerGetter;
class RunnerSSHKeyLister;
class RunnerMonitoringReader;
class RunnerCreator;
class RunnerUpdater;
class RunnerPauser;
class RunnerResumer;
class RunnerDuplicator;
class RunnerDeleter;
class RunnerForgetter;
}  // namespace vantrel::commands::runner
namespace vantrel::commands::schedule {
class RunnerScheduleGetter;
class RunnerScheduleSetter;
class RunnerScheduleEnabler;
class RunnerScheduleDisabler;
class RunnerScheduleDeleter;
}  // namespace vantrel::commands::schedule
namespace vantrel::commands::cache {
class RunnerCacheClient;
}
namespace vantrel::commands::metrics {
class MetricsConnectionClient;
}
namespace vantrel::commands::external_runner {
class ExternalRunnerClient;
}
namespace vantrel::commands::autoscaling {
class ScalingPolicyClient;
}
namespace vantrel::commands::provider {
class ProviderHetznerSSHKeyLister;
class ProviderDigitalOceanSSHKeyLister;
class DigitalOceanConnectionLister;
class HetznerTokenLister;
}  // namespace vantrel::commands::provider
namespace vantrel::commands::product {
class ProductLister;
}
namespace vantrel::commands::account {
class ProfileGetter;
class SubscriptionGetter;
class SubscriptionPlanLister;
}  // namespace vantrel::commands::account
namespace vantrel::commands::doctor {
class PublicHealthChecker;
}

namespace vantrel::commands::core {

// Defined in commands/core/scope.h: organization scoping needs it.
class OrganizationLister;

template <class T>
using Ref = std::shared_ptr<T>;

struct Invocation {
  std::vector<std::string> Args;
  Ref<io::Writer> Stdout;
  Ref<io::Writer> Stderr;
  Ref<io::Reader> Stdin;
  Ref<vantrel::config::Repository> Config;
  Ref<vantrel::auth::CredentialStore> Store;
  Ref<vantrel::auth::CredentialStore> FileStore;
  Ref<vantrel::auth::Verifier> Verifier;
  Ref<vantrel::auth::TokenRevoker> TokenRevoker;
  Ref<runner::RunnerLister> RunnerLister;
  Ref<runner::RunnerGetter> RunnerGetter;
  Ref<runner::RunnerSSHKeyLister> RunnerSSHKeyLister;
  Ref<runner::RunnerMonitoringReader> RunnerMonitoringReader;
  Ref<runner::RunnerCreator> RunnerCreator;
  Ref<runner::RunnerUpdater> RunnerUpdater;
  Ref<runner::RunnerPauser> RunnerPauser;
  Ref<runner::RunnerResumer> RunnerResumer;
  Ref<runner::RunnerDuplicator> RunnerDuplicator;
  Ref<runner::RunnerDeleter> RunnerDeleter;
  Ref<runner::RunnerForgetter> RunnerForgetter;
  Ref<schedule::RunnerScheduleGetter> RunnerScheduleGetter;
  Ref<schedule::RunnerScheduleSetter> RunnerScheduleSetter;
  Ref<schedule::RunnerScheduleEnabler> RunnerScheduleEnabler;
  Ref<schedule::RunnerScheduleDisabler> RunnerScheduleDisabler;
  Ref<schedule::RunnerScheduleDeleter> RunnerScheduleDeleter;
  Ref<cache::RunnerCacheClient> RunnerCaches;
  Ref<metrics::MetricsConnectionClient> MetricsConnections;
  Ref<external_runner::ExternalRunnerClient> ExternalRunners;
  Ref<autoscaling::ScalingPolicyClient> ScalingPolicies;
  Ref<provider::ProviderHetznerSSHKeyLister> ProviderHetznerSSHKeyLister;
  Ref<provider::ProviderDigitalOceanSSHKeyLister> ProviderDigitalOceanSSHKeyLister;
  Ref<provider::DigitalOceanConnectionLister> DigitalOceanConnectionLister;
  Ref<provider::HetznerTokenLister> HetznerTokenLister;
  Ref<product::ProductLister> ProductLister;
  Ref<account::ProfileGetter> ProfileGetter;
  Ref<account::SubscriptionGetter> SubscriptionGetter;
  Ref<account::SubscriptionPlanLister> SubscriptionPlanLister;
  Ref<core::OrganizationLister> OrganizationLister;
  Ref<doctor::PublicHealthChecker> PublicHealthChecker;
  // When present, environment lookups read only this map; empty: the process environment.
  std::optional<std::map<std::string, std::string>> Env;
  Ref<platform::Prompter> Prompter;
  Ref<vantrel::auth::BootstrapBackend> Bootstrap;
  std::function<std::chrono::system_clock::time_point()> Now;
  std::function<void(std::chrono::nanoseconds)> Sleep;
  std::function<bool(io::Reader*)> IsTerminal;
  Ref<selfupdate::ReleaseClient> Updater;
  std::function<Result<std::string>()> Executable;
};

}  // namespace vantrel::commands::core
