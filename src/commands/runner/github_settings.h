#pragma once
// The settings of a runner that belong to one CI platform only, and GitHub's rules for its own:
// the user or organization a runner registers with, optionally one repository or a runner group,
// the shape GitHub puts on concurrency and labels, and the fine-grained token.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core/flags.h"
#include "commands/core/invocation.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// Flags only GitHub runners take, and flags only GitLab runners take, in the order refusals name
// them.
inline constexpr std::array<std::string_view, 4> kGitHubOnlyFlags = {"github-owner", "github-repository",
                                                                     "github-runner-group", "github-token-env"};
inline constexpr std::array<std::string_view, 5> kGitLabOnlyFlags = {"gitlab-host", "executor", "runner-token-env",
                                                                     "cache", "no-cache"};

// Flags as refusals name them: "--a, --b".
std::string joinedFlags(const std::vector<std::string>& flags);

// Where a GitHub runner registers: an empty repository is an organization runner, an empty
// group the organization's default group.
struct GitHubScopeSettings {
  std::string owner;
  std::string repository;
  std::string runnerGroup;
};

// --github-owner, --github-repository and --github-runner-group, each trimmed; the owner is
// required, a group only without a repository.
Result<GitHubScopeSettings> parseGitHubScopeFlags(const core::Flags& flags);

// Concurrency 1 to 32; each label at most 256 bytes, without a comma or a control character.
Status validateGitHubRunnerShape(const std::string& id, std::int64_t concurrency,
                                 const std::vector<std::string>& labels);

// The token in the variable `name`: the secret rule with the label "GitHub token", then GitHub's
// own pattern (20 to 255 ASCII letters, digits and "_"). Returned unchanged, never shown.
Result<std::string> githubTokenFromEnvironment(const core::Flags& flags, const std::string& name);

// Whether the text holds a control character (U+0000 to U+001F, U+007F to U+009F).
bool hasControlCharacter(std::string_view text);

}  // namespace vantrel::commands::runner
