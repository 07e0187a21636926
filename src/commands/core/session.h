#pragma once
// Which credential store is in force, where the token comes from, and which profile and origin a
// command works with; the scoped session adds the organization.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "auth/store_kind.h"
#include "cli/command.h"
#include "commands/core/errors.h"
#include "commands/core/invocation.h"
#include "config/profile.h"
#include "config/repository.h"
#include "output/envelope.h"

namespace vantrel::commands::core {

struct Session {
  std::string profile;
  std::string origin;
  std::string token;  // as found, untrimmed
};

// The configuration repository, or exit 12 "configuration is required".
Result<std::shared_ptr<vantrel::config::Repository>> requireConfig(const std::string& id, const Invocation& inv);
// A profile by exact name, or the active one for an empty name.
Result<vantrel::config::Profile> lookupProfile(vantrel::config::Repository& repo, const std::string& id,
                                               const std::string& name);

struct StoreKindChoice {
  std::string text;                              // the kind as given
  std::optional<vantrel::auth::StoreKind> kind;  // absent when the text names no kind
};
StoreKindChoice credentialStoreKind(cli::Command& cmd, const Invocation& inv);

struct SelectedStore {
  std::shared_ptr<vantrel::auth::CredentialStore> store;
  vantrel::auth::StoreKind kind;
};
Result<SelectedStore> selectCredentialStore(cli::Command& cmd, const std::string& id, const Invocation& inv);

struct TokenSource {
  std::shared_ptr<vantrel::auth::CredentialLoader> loader;
  std::string source;    // "environment" or the store kind
  std::string variable;  // the variable's name for "environment"
};
Result<TokenSource> credentialLoaderFor(cli::Command& cmd, const std::string& id, const Invocation& inv);

// The warnings for a token just stored.
std::vector<output::Warning> storeWarnings(vantrel::auth::StoreKind kind, const vantrel::auth::CredentialStore& store,
                                           const Invocation& inv);
// Gives a CREDENTIAL_STORE error without details the store's own message and hint.
void storeFailureHint(CliError& err, vantrel::auth::StoreKind kind, const Invocation& inv);
// The error path's use: the selected kind from the command line, when it is valid.
CliErrorPtr storeFailureHint(cli::Command& cmd, const Invocation& inv, CliErrorPtr err);

Result<Session> runnerReadSession(cli::Command& cmd, const std::string& id, const Invocation& inv);

}  // namespace vantrel::commands::core
