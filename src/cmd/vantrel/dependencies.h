#pragma once
// The start-up record: every constructor the program is assembled from, each of which may be
// left empty to take its default, and the command line with the three standard streams.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/core/invocation.h"
#include "platform/io.h"
#include "platform/result.h"

namespace vantrel::entry {

template <class T>
using Ctor = std::function<Result<std::shared_ptr<T>>()>;

struct Dependencies {
  std::function<Result<std::string>()> userConfigDir;
  std::function<Result<std::shared_ptr<config::Repository>>(const std::string& path, bool allowLoopback)> newRepository;
  Ctor<auth::CredentialStore> newStore;
  Ctor<auth::Verifier> newVerifier;
  Ctor<auth::BootstrapBackend> newBootstrap;
  // The service adapters; each is built without an HTTP client of its own. By default the slots
  // of one resource share one object of its HTTP service.
  Ctor<commands::runner::RunnerLister> newRunnerLister;
  Ctor<commands::runner::RunnerGetter> newRunnerGetter;
  Ctor<commands::runner::RunnerSSHKeyLister> newRunnerSSHKeyLister;
  Ctor<commands::runner::RunnerMonitoringReader> newRunnerMonitoringReader;
  Ctor<commands::runner::RunnerCreator> newRunnerCreator;
  Ctor<commands::runner::RunnerUpdater> newRunnerUpdater;
  Ctor<commands::runner::RunnerPauser> newRunnerPauser;
  Ctor<commands::runner::RunnerResumer> newRunnerResumer;
  Ctor<commands::runner::RunnerDuplicator> newRunnerDuplicator;
  Ctor<commands::runner::RunnerDeleter> newRunnerDeleter;
  Ctor<commands::runner::RunnerForgetter> newRunnerForgetter;
  Ctor<commands::schedule::RunnerScheduleGetter> newRunnerScheduleGetter;
  Ctor<commands::schedule::RunnerScheduleSetter> newRunnerScheduleSetter;
  Ctor<commands::schedule::RunnerScheduleEnabler> newRunnerScheduleEnabler;
  Ctor<commands::schedule::RunnerScheduleDisabler> newRunnerScheduleDisabler;
  Ctor<commands::schedule::RunnerScheduleDeleter> newRunnerScheduleDeleter;
  Ctor<commands::cache::RunnerCacheClient> newRunnerCacheClient;
  Ctor<commands::metrics::MetricsConnectionClient> newMetricsConnectionClient;
  Ctor<commands::provider::ProviderHetznerSSHKeyLister> newProviderHetznerSSHKeyLister;
  Ctor<commands::provider::ProviderDigitalOceanSSHKeyLister> newProviderDigitalOceanSSHKeyLister;
  Ctor<commands::provider::HetznerTokenLister> newHetznerTokenLister;
  Ctor<commands::provider::DigitalOceanConnectionLister> newDigitalOceanConnectionLister;
  Ctor<commands::product::ProductLister> newProductLister;
  Ctor<commands::account::ProfileGetter> newProfileGetter;
  Ctor<commands::account::SubscriptionGetter> newSubscriptionGetter;
  Ctor<commands::account::SubscriptionPlanLister> newSubscriptionPlanLister;
  Ctor<commands::core::OrganizationLister> newOrganizationLister;
  std::function<std::shared_ptr<commands::doctor::PublicHealthChecker>()> newPublicHealthChecker;
  std::function<Result<std::shared_ptr<platform::Prompter>>(io::Reader*, io::Writer*)> newPrompter;
  std::function<bool(io::Reader*)> isTerminal;  // no default: stays empty
  std::vector<std::string> args;
  std::shared_ptr<io::Reader> stdin_;
  std::shared_ptr<io::Writer> stdout_;
  std::shared_ptr<io::Writer> stderr_;
};

// Gives every empty member but isTerminal its default; applying it twice changes nothing.
Dependencies withDefaults(Dependencies deps);
// Builds the Invocation; any failure is the one assembly error, its cause dropped.
Result<commands::core::Invocation> assemble(Dependencies deps);
// Writes the fixed start-failure envelope, falling back to one line on the error writer.
void writeAssemblyFailure(io::Writer* out, io::Writer* err);
// Assembles and runs one command; the process exit code.
int run(Dependencies deps);

}  // namespace vantrel::entry
