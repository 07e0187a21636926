#pragma once
// Which credential store is in force, where the token comes from, and which profile and origin a
// command works with; the scoped session (scope.h) adds the organization. The session opener
// reads config.json once per command: the --api-url check, the session and the organization the
// profile stores all use that one read.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "auth/store_kind.h"
#include "commands/core/errors.h"
#include "commands/core/invocation.h"
#include "commands/core/options.h"
#include "config/profile.h"
#include "config/repository.h"
#include "output/envelope.h"
#include "platform/json.h"

namespace vantrel::commands::core {

struct Env;

struct Session {
  std::string profile;
  std::string origin;
  std::string token;  // as found, untrimmed
};

// The data a command's result starts from: the session's `profile` and `origin`, keys sorted.
json::Value sessionData(const Session& session);

// What config.json says about one profile.
struct ProfileRead {
  std::optional<vantrel::config::Profile> profile;  // absent when no profile has the name asked for
  ErrorPtr failure;                                 // the read failed
};

// A profile by exact name, or the active one for an empty name, read from the repository now.
ProfileRead readProfile(vantrel::config::Repository& repo, const std::string& name);

// The configuration reads of one command: a profile asked for again is not read again.
class SessionOpener {
 public:
  // The Invocation must outlive the opener.
  explicit SessionOpener(const Invocation& inv) : inv_(inv) {}

  // The profile of that name (the active one for an empty name). The Invocation's Config must
  // be present (requireConfig).
  const ProfileRead& profile(const std::string& name);

 private:
  const Invocation& inv_;
  std::optional<std::string> name_;
  ProfileRead read_;
};

// The configuration repository, or exit 12 "configuration is required".
Result<std::shared_ptr<vantrel::config::Repository>> requireConfig(const std::string& id, const Invocation& inv);
// A profile by exact name, or the active one for an empty name; a read failure as it is, an
// unknown name exit 12 "profile does not exist".
Result<vantrel::config::Profile> lookupProfile(vantrel::config::Repository& repo, const std::string& id,
                                               const std::string& name);
// The same through the command's one read.
Result<vantrel::config::Profile> lookupProfile(SessionOpener& sessions, const std::string& id, const std::string& name);

struct StoreKindChoice {
  std::string text;                              // the kind as given
  std::optional<vantrel::auth::StoreKind> kind;  // absent when the text names no kind
};
// --credential-store when given, else $VANTREL_CREDENTIAL_STORE trimmed when not blank, else keyring.
StoreKindChoice credentialStoreKind(const GlobalOptions& globals, const Invocation& inv);

struct SelectedStore {
  std::shared_ptr<vantrel::auth::CredentialStore> store;
  vantrel::auth::StoreKind kind;
};
Result<SelectedStore> selectCredentialStore(const GlobalOptions& globals, const std::string& id, const Invocation& inv);

struct TokenSource {
  std::shared_ptr<vantrel::auth::CredentialLoader> loader;
  std::string source;    // "environment" or the store kind
  std::string variable;  // the variable's name for "environment"
};
Result<TokenSource> credentialLoaderFor(const GlobalOptions& globals, const std::string& id, const Invocation& inv);

// The warnings for a token just stored.
std::vector<output::Warning> storeWarnings(vantrel::auth::StoreKind kind, const vantrel::auth::CredentialStore& store,
                                           const Invocation& inv);
// Gives a CREDENTIAL_STORE error without details the store's own message and hint.
void storeFailureHint(CliError& err, vantrel::auth::StoreKind kind, const Invocation& inv);
// The error path's use: the kind the command line selected, when it is valid.
CliErrorPtr storeFailureHint(const GlobalOptions& globals, const Invocation& inv, CliErrorPtr err);

// The session of the command's profile (--profile, else the active one): its origin and the
// token from the environment or the selected store. An unknown name is exit 2 "profile is not
// configured"; no token is exit 3.
Result<Session> runnerReadSession(Env& env);

}  // namespace vantrel::commands::core
