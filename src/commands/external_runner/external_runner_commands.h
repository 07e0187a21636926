#pragma once
// The external-runner commands: list, get, create, update, delete and install-command. They work
// in the profile's organization (the global --org and --token-env are refused) through the
// Invocation's ExternalRunners client.
#include <optional>
#include <string>
#include <vector>

#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/external_runner/external_runner_records.h"
#include "platform/result.h"

namespace vantrel::commands::external_runner {

// One external runner named by exactly one of --id and --name.
struct ExternalRunnerSelector {
  std::string id;
  std::string name;
};
Result<ExternalRunnerSelector> parseExternalRunnerSelector(const core::Flags& flags);

struct ExternalRunnerDeleteOptions {
  ExternalRunnerSelector selector;
  bool yes = false;
  std::string confirm;
};

Result<ExternalRunnerDeleteOptions> parseExternalRunnerDelete(const core::Flags& flags);

Status runExternalRunnerList(const core::NoOptions& options, core::Env& env);
Status runExternalRunnerGet(const ExternalRunnerSelector& options, core::Env& env);
Status runExternalRunnerDelete(const ExternalRunnerDeleteOptions& options, core::Env& env);
Status runExternalRunnerInstallCommand(const ExternalRunnerSelector& options, core::Env& env);

void configureExternalRunnerList(core::Leaf& leaf);
void configureExternalRunnerGet(core::Leaf& leaf);
void configureExternalRunnerDelete(core::Leaf& leaf);
void configureExternalRunnerInstallCommand(core::Leaf& leaf);

}  // namespace vantrel::commands::external_runner
