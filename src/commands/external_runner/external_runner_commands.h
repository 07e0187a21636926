#pragma once
// The external-runner commands: list, get, create, update, delete and install-command. They work
// in the profile's organization (the global --org and --token-env are refused) through the
// Invocation's ExternalRunners client.
#include <optional>
#include <string>
#include <vector>

#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/core/link_flags.h"
#include "commands/external_runner/external_runner_records.h"
#include "platform/result.h"

namespace vantrel::commands::external_runner {

// One external runner named by exactly one of --id and --name.
struct ExternalRunnerSelector {
  std::string id;
  std::string name;
};
Result<ExternalRunnerSelector> parseExternalRunnerSelector(const core::Flags& flags);

// The settings a create or update sends: the request without its Metrics connection, which the
// run step resolves from `sendTo`.
struct ExternalRunnerSettings {
  ExternalRunnerRequest request;
  core::LinkChoice sendTo;  // --send-to or --no-send-to
};
Result<ExternalRunnerSettings> parseExternalRunnerSettings(const core::Flags& flags);

struct ExternalRunnerCreateOptions {
  ExternalRunnerSettings settings;  // its request holds the name
};
struct ExternalRunnerUpdateOptions {
  ExternalRunnerSelector selector;
  ExternalRunnerSettings settings;  // only what the flags gave
};
struct ExternalRunnerDeleteOptions {
  ExternalRunnerSelector selector;
  bool yes = false;
  std::string confirm;
};

Result<ExternalRunnerCreateOptions> parseExternalRunnerCreate(const core::Flags& flags);
Result<ExternalRunnerUpdateOptions> parseExternalRunnerUpdate(const core::Flags& flags);
Result<ExternalRunnerDeleteOptions> parseExternalRunnerDelete(const core::Flags& flags);

Status runExternalRunnerList(const core::NoOptions& options, core::Env& env);
Status runExternalRunnerGet(const ExternalRunnerSelector& options, core::Env& env);
Status runExternalRunnerCreate(const ExternalRunnerCreateOptions& options, core::Env& env);
Status runExternalRunnerUpdate(const ExternalRunnerUpdateOptions& options, core::Env& env);
Status runExternalRunnerDelete(const ExternalRunnerDeleteOptions& options, core::Env& env);
Status runExternalRunnerInstallCommand(const ExternalRunnerSelector& options, core::Env& env);

void configureExternalRunnerList(core::Leaf& leaf);
void configureExternalRunnerGet(core::Leaf& leaf);
void configureExternalRunnerCreate(core::Leaf& leaf);
void configureExternalRunnerUpdate(core::Leaf& leaf);
void configureExternalRunnerDelete(core::Leaf& leaf);
void configureExternalRunnerInstallCommand(core::Leaf& leaf);

}  // namespace vantrel::commands::external_runner
