#pragma once
// `runner update`: read, merge and write. The runner is read as the service holds it, the fields
// the flags name are replaced, and the whole record goes back in one PUT. Changes that make the
// service recreate an active runner's VM need the paid-resource confirmation.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/core/link_flags.h"
#include "commands/core/setting_flags.h"
#include "commands/runner/runner_mutation_finish.h"
#include "commands/runner/runner_mutation_records.h"
#include "commands/runner/runner_records.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// clang-format off
// At least one of these must be given.
inline constexpr std::array<std::string_view, 20> kRunnerUpdateFlags = {
    "name", "product-id", "gitlab-host", "concurrency", "executor", "ssh-key-id", "label",
    "runner-token-env", "hetzner-token-env", "provider-token-env", "digitalocean-connection", "hetzner-token",
    "github-token-env", "cache", "no-cache", "dashboard", "send-to", "no-send-to", "watchdog", "watchdog-timeout"};
// Any of these recreates an active runner's VM; on a GitHub runner --label does too.
inline constexpr std::array<std::string_view, 11> kVMRecreatingFlags = {
    "product-id", "gitlab-host", "runner-token-env", "concurrency", "executor", "ssh-key-id",
    "cache", "no-cache", "dashboard", "send-to", "no-send-to"};
// clang-format on

// The secrets and saved-credential ids of an update, each absent when its flag was not given.
struct RunnerUpdateSecrets {
  std::optional<std::string> runnerToken;
  std::optional<std::string> hetznerToken;
  std::optional<std::string> providerToken;
  std::optional<std::string> githubToken;
  std::optional<std::string> digitalOceanConnectionID;
  std::optional<std::string> hetznerTokenID;
};

struct RunnerUpdateOptions {
  std::string id;
  // The settings a flag names; absent ones keep the runner's.
  std::optional<std::string> name, productID, gitlabHost, executor;
  std::optional<std::int64_t> concurrency;
  std::optional<std::vector<std::string>> sshKeyIDs, labels;
  RunnerUpdateSecrets secrets;
  std::optional<bool> dashboard;
  core::WatchdogSetting watchdog;
  core::LinkChoice cache, sendTo;
  std::vector<std::string> gitlabOnly;  // the GitLab-only flags given, for the check after the read
  bool recreatesVM = false;
  bool yes = false;
  MutationWait wait;
};

// Every check that needs neither the service nor the stored runner, in order; the variables the
// flags name are read here.
Result<RunnerUpdateOptions> parseRunnerUpdate(const core::Flags& flags);
// The checks that need the stored runner: the saved credential and token flags against its
// provider, the platform's own flags and GitHub's shape.
Status validateRunnerUpdatePlatform(const std::string& id, const RunnerUpdateOptions& o, const SafeRunner& runner);
// The request: the stored runner with the flags' values and secrets in place, before the
// toggles, the watchdog and the cache and connection ids.
RunnerUpdateRequest mergeRunnerUpdate(const RunnerUpdateOptions& o, const SafeRunner& runner);
Status runRunnerUpdate(const RunnerUpdateOptions& options, core::Env& env);
void configureRunnerUpdate(core::Leaf& leaf);

}  // namespace vantrel::commands::runner
