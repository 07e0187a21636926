#pragma once
// The dependency record every command receives. Every member may be left empty; assembly fills
// the defaults, the command tree completes the adapters it owns, and a test fills only what it
// needs. Copied into every command when the tree is built, so no command sees another's changes.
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

namespace vantrel::commands {

// Adapter interfaces of the command Parts; each is defined with its resource.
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
class RunnerScheduleGetter;
class RunnerScheduleSetter;
class RunnerScheduleEnabler;
class RunnerScheduleDisabler;
class RunnerScheduleDeleter;
class RunnerCacheClient;
class MetricsConnectionClient;
class ExternalRunnerClient;
class ScalingPolicyClient;
class ProviderHetznerSSHKeyLister;
class ProviderDigitalOceanSSHKeyLister;
class DigitalOceanConnectionLister;
class HetznerTokenLister;
class ProductLister;
class ProfileGetter;
class SubscriptionGetter;
class SubscriptionPlanLister;
class OrganizationLister;
class PublicHealthChecker;

template <class T>
using Ref = std::shared_ptr<T>;

struct Invocation {
  std::vector<std::string> Args;
  Ref<io::Writer> Stdout;
  Ref<io::Writer> Stderr;
  Ref<io::Reader> Stdin;
  Ref<config::Repository> Config;
  Ref<auth::CredentialStore> Store;
  Ref<auth::CredentialStore> FileStore;
  Ref<auth::Verifier> Verifier;
  Ref<auth::TokenRevoker> TokenRevoker;
  Ref<commands::RunnerLister> RunnerLister;
  Ref<commands::RunnerGetter> RunnerGetter;
  Ref<commands::RunnerSSHKeyLister> RunnerSSHKeyLister;
  Ref<commands::RunnerMonitoringReader> RunnerMonitoringReader;
  Ref<commands::RunnerCreator> RunnerCreator;
  Ref<commands::RunnerUpdater> RunnerUpdater;
  Ref<commands::RunnerPauser> RunnerPauser;
  Ref<commands::RunnerResumer> RunnerResumer;
  Ref<commands::RunnerDuplicator> RunnerDuplicator;
  Ref<commands::RunnerDeleter> RunnerDeleter;
  Ref<commands::RunnerForgetter> RunnerForgetter;
  Ref<commands::RunnerScheduleGetter> RunnerScheduleGetter;
  Ref<commands::RunnerScheduleSetter> RunnerScheduleSetter;
  Ref<commands::RunnerScheduleEnabler> RunnerScheduleEnabler;
  Ref<commands::RunnerScheduleDisabler> RunnerScheduleDisabler;
  Ref<commands::RunnerScheduleDeleter> RunnerScheduleDeleter;
  Ref<commands::RunnerCacheClient> RunnerCaches;
  Ref<commands::MetricsConnectionClient> MetricsConnections;
  Ref<commands::ExternalRunnerClient> ExternalRunners;
  Ref<commands::ScalingPolicyClient> ScalingPolicies;
  Ref<commands::ProviderHetznerSSHKeyLister> ProviderHetznerSSHKeyLister;
  Ref<commands::ProviderDigitalOceanSSHKeyLister> ProviderDigitalOceanSSHKeyLister;
  Ref<commands::DigitalOceanConnectionLister> DigitalOceanConnectionLister;
  Ref<commands::HetznerTokenLister> HetznerTokenLister;
  Ref<commands::ProductLister> ProductLister;
  Ref<commands::ProfileGetter> ProfileGetter;
  Ref<commands::SubscriptionGetter> SubscriptionGetter;
  Ref<commands::SubscriptionPlanLister> SubscriptionPlanLister;
  Ref<commands::OrganizationLister> OrganizationLister;
  Ref<commands::PublicHealthChecker> PublicHealthChecker;
  // When present, environment lookups read only this map; empty: the process environment.
  std::optional<std::map<std::string, std::string>> Env;
  Ref<platform::Prompter> Prompter;
  Ref<auth::BootstrapBackend> Bootstrap;
  std::function<std::chrono::system_clock::time_point()> Now;
  std::function<void(std::chrono::nanoseconds)> Sleep;
  std::function<bool(io::Reader*)> IsTerminal;
  Ref<selfupdate::ReleaseClient> Updater;
  std::function<Result<std::string>()> Executable;
};

}  // namespace vantrel::commands
