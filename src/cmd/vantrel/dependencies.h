#pragma once
// The start-up record: every constructor the program is assembled from, each of which may be
// left empty to take its default, and the command line with the three standard streams.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/invocation.h"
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
  // The service adapters; each is built without an HTTP client of its own.
  Ctor<commands::RunnerLister> newRunnerLister;
  Ctor<commands::RunnerGetter> newRunnerGetter;
  Ctor<commands::RunnerSSHKeyLister> newRunnerSSHKeyLister;
  Ctor<commands::RunnerMonitoringReader> newRunnerMonitoringReader;
  Ctor<commands::RunnerCreator> newRunnerCreator;
  Ctor<commands::RunnerUpdater> newRunnerUpdater;
  Ctor<commands::RunnerPauser> newRunnerPauser;
  Ctor<commands::RunnerResumer> newRunnerResumer;
  Ctor<commands::RunnerDuplicator> newRunnerDuplicator;
  Ctor<commands::RunnerDeleter> newRunnerDeleter;
  Ctor<commands::RunnerForgetter> newRunnerForgetter;
  Ctor<commands::RunnerScheduleGetter> newRunnerScheduleGetter;
  Ctor<commands::RunnerScheduleSetter> newRunnerScheduleSetter;
  Ctor<commands::RunnerScheduleEnabler> newRunnerScheduleEnabler;
  Ctor<commands::RunnerScheduleDisabler> newRunnerScheduleDisabler;
  Ctor<commands::RunnerScheduleDeleter> newRunnerScheduleDeleter;
  Ctor<commands::RunnerCacheClient> newRunnerCacheClient;
  Ctor<commands::MetricsConnectionClient> newMetricsConnectionClient;
  Ctor<commands::ProviderHetznerSSHKeyLister> newProviderHetznerSSHKeyLister;
  Ctor<commands::ProviderDigitalOceanSSHKeyLister> newProviderDigitalOceanSSHKeyLister;
  Ctor<commands::ProductLister> newProductLister;
  Ctor<commands::ProfileGetter> newProfileGetter;
  Ctor<commands::SubscriptionGetter> newSubscriptionGetter;
  Ctor<commands::SubscriptionPlanLister> newSubscriptionPlanLister;
  Ctor<commands::OrganizationLister> newOrganizationLister;
  std::function<std::shared_ptr<commands::PublicHealthChecker>()> newPublicHealthChecker;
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
Result<commands::Invocation> assemble(Dependencies deps);
// Writes the fixed start-failure envelope, falling back to one line on the error writer.
void writeAssemblyFailure(io::Writer* out, io::Writer* err);
// Assembles and runs one command; the process exit code.
int run(Dependencies deps);

}  // namespace vantrel::entry
