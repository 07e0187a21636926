#pragma once
// The burst-runner settings of a policy write: the tokens and values the template flags give
// (checked before the confirmation), the template of an external anchor, the provider settings
// of a managed anchor on another provider, and SSH keys given by id or name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/autoscaling/http_scaling.h"
#include "commands/core/bind.h"
#include "commands/core/link_flags.h"
#include "commands/core/session.h"

namespace vantrel::commands::autoscaling {

// The burst-runner template flags, in the order their names are listed in messages.
inline constexpr std::string_view kScalingTemplateFlags[] = {"product-id",
                                                             "location",
                                                             "gitlab-host",
                                                             "executor",
                                                             "concurrency",
                                                             "runner-token-env",
                                                             "hetzner-token-env",
                                                             "ssh-key",
                                                             "label",
                                                             "cache",
                                                             "no-cache",
                                                             "send-to",
                                                             "no-send-to",
                                                             "github-owner",
                                                             "github-repository",
                                                             "github-runner-group",
                                                             "github-token-env",
                                                             "provider",
                                                             "provider-token-env",
                                                             "digitalocean-connection",
                                                             "hetzner-token"};
// The template flags a managed anchor accepts: its burst runners copy it apart from these.
inline constexpr std::string_view kManagedBurstFlags[] = {
    "provider",      "product-id", "location", "provider-token-env", "hetzner-token-env", "digitalocean-connection",
    "hetzner-token", "ssh-key"};

// The ASCII letters of a code word given on the command line upper-cased (a preset, a rule's
// metric, an executor).
std::string upperWord(std::string_view text);

// Read once from the variables the flags name; empty when a flag was not given. At most one of
// the Hetzner and the provider token is set. With them the --cache and --send-to choices, checked
// before the question; a name among them is looked up once the session is open.
struct BurstTokens {
  std::string hetzner;
  std::string provider;
  std::string runner;
  std::string github;
  core::LinkChoice cache;
  core::LinkChoice sendTo;
};
Result<BurstTokens> scalingTemplateSecrets(core::Env& env, const core::Flags& flags);

// What the two builders read: the command, its line, the session, the stored policy (none for a
// new one), the anchor and the tokens.
struct BurstInputs {
  core::Env& env;
  const core::Flags& flags;
  const core::Session& session;
  const std::optional<ScalingPolicy>& stored;
  const ScalingAnchorRef& anchor;
  const BurstTokens& tokens;
};

// The whole template of an external anchor: what no flag changes is copied from the stored one.
Result<BurstTemplateRequest> scalingTemplate(const BurstInputs& in);
// The burst part of a managed anchor; none when no burst flag was given.
Result<std::optional<BurstProviderRequest>> scalingBurstProvider(const BurstInputs& in);

// The --ssh-key values as ids, in order: a canonical id as given, a name looked up (at most one
// key listing per run) among the keys of the account the burst runners use.
Result<std::vector<std::string>> scalingSSHKeyIDs(const BurstInputs& in, const std::string& provider,
                                                  const std::string& passedToken, const std::string& savedCredential);

}  // namespace vantrel::commands::autoscaling
