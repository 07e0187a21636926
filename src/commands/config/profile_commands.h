#pragma once
// The local profile commands: config set-api, config show, config profiles, auth profiles and
// auth use. None calls the service or needs a token.
#include <string>

#include "commands/core/bind.h"

namespace vantrel::commands::config {

void configureConfigSetAPI(core::Leaf& leaf);
void configureConfigShow(core::Leaf& leaf);
void configureConfigProfiles(core::Leaf& leaf);
void configureAuthProfiles(core::Leaf& leaf);
void configureAuthUse(core::Leaf& leaf);

struct SetAPIOptions {
  std::string profile;  // as given; required
  std::string url;
};
Result<SetAPIOptions> parseConfigSetAPI(const core::Flags& flags);

struct AuthUseOptions {
  std::string profile;
};
Result<AuthUseOptions> parseAuthUse(const core::Flags& flags);

}  // namespace vantrel::commands::config
