/*
 * Settles which profile, credential store and token a command works with. runnerReadSession takes
 * the steps in order: the repository must be present, the profile is read, a token source is
 * chosen, and the token is loaded under a key made from the profile's origin and name. Profile
 * reads go through SessionOpener, which keeps its last result so that later steps see the same
 * configuration. Environment tokens are tried before a store is selected, so a command that has
 * one does not depend on a working store.
 */
#include "commands/core/session.h"

#include "auth/file_store.h"
#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "platform/trim.h"

namespace vantrel::commands::core {

namespace {

// A token from the environment, for this one process; nothing is stored.
class TransientCredential final : public auth::CredentialLoader {
 public:
  explicit TransientCredential(std::string token) : token_(std::move(token)) {}
  // The key is ignored: the one token answers for whichever origin and profile is asked for.
  Result<std::string> get(const std::string&) override { return token_; }
  // A fixed label, so printing the loader does not show the token.
  std::string toString() const override { return "ephemeral-credential"; }

 private:
  std::string token_;
};

bool blank(const std::string& s) { return platform::trimSpace(s).empty(); }

std::string fileStorePath(const Invocation& inv) {
  // The cast gives null both for an absent store and for one of another type; either way the
  // fallback path is reported.
  if (auto* fs = dynamic_cast<auth::FileStore*>(inv.FileStore.get())) return fs->path();
  return std::string(auth::kCredentialFileFallback);
}

}  // namespace

Result<std::shared_ptr<config::Repository>> requireConfig(const std::string& id, const Invocation& inv) {
  if (!inv.Config) return ErrorPtr(configErr(id, "configuration is required"));
  return inv.Config;
}

ProfileRead readProfile(config::Repository& repo, const std::string& name) {
  ProfileRead read;
  if (name.empty()) {
    auto active = repo.show();
    if (active) {
      read.profile = std::move(*active);
    } else {
      read.failure = active.error();
    }
    return read;
  }
  auto profiles = repo.list();
  if (!profiles) {
    read.failure = profiles.error();
    return read;
  }
  // The first exact match wins. With no match both profile and failure stay unset, and callers
  // read that pair as an unknown name and pick their own error for it.
  for (auto& p : *profiles) {
    if (p.Name == name) {
      read.profile = std::move(p);
      break;
    }
  }
  return read;
}

// Only the last name is remembered: asking for A, then B, then A reads three times. The returned
// reference is to read_, so a call with another name changes what an earlier caller's reference
// shows.
const ProfileRead& SessionOpener::profile(const std::string& name) {
  if (name_ && *name_ == name) return read_;
  // Set before the read, so a failed read is remembered too and the same name gets the same
  // failure again.
  name_ = name;
  if (!inv_.Config) {
    read_ = ProfileRead{std::nullopt, makeError("configuration is required")};
  } else {
    read_ = readProfile(*inv_.Config, name);
  }
  return read_;
}

namespace {

Result<config::Profile> profileOrDoesNotExist(const ProfileRead& read, const std::string& id) {
  // The failure is tested first because a failed read has no profile either; the other order would
  // report it as a missing profile.
  if (read.failure) return read.failure;
  if (!read.profile) return ErrorPtr(configErr(id, "profile does not exist"));
  return *read.profile;
}

}  // namespace

Result<config::Profile> lookupProfile(config::Repository& repo, const std::string& id, const std::string& name) {
  return profileOrDoesNotExist(readProfile(repo, name), id);
}

Result<config::Profile> lookupProfile(SessionOpener& sessions, const std::string& id, const std::string& name) {
  return profileOrDoesNotExist(sessions.profile(name), id);
}

StoreKindChoice credentialStoreKind(const GlobalOptions& globals, const Invocation& inv) {
  StoreKindChoice choice;
  // A given flag is final: its text is neither trimmed nor tested for blank, so even an empty
  // value does not fall through to the environment. A blank variable, by contrast, counts as
  // unset.
  if (globals.credentialStore) {
    choice.text = *globals.credentialStore;
  } else if (auto env = lookupTokenEnv(inv, "VANTREL_CREDENTIAL_STORE"); env && !blank(*env)) {
    choice.text = std::string(platform::trimSpace(*env));
  } else {
    choice.text = std::string(auth::kKeyringStoreKind);
  }
  choice.kind = auth::parseStoreKind(choice.text);
  return choice;
}

Result<SelectedStore> selectCredentialStore(const GlobalOptions& globals, const std::string& id,
                                            const Invocation& inv) {
  StoreKindChoice choice = credentialStoreKind(globals, inv);
  if (!choice.kind) return ErrorPtr(usageErr(id, "VANTREL_CREDENTIAL_STORE must be keyring or file"));
  auto store = *choice.kind == auth::StoreKind::File ? inv.FileStore : inv.Store;
  if (!store) return ErrorPtr(configErr(id, "credential store is unavailable"));
  return SelectedStore{store, *choice.kind};
}

Result<TokenSource> credentialLoaderFor(const GlobalOptions& globals, const std::string& id, const Invocation& inv) {
  const std::string& name = globals.tokenEnv;
  // Naming a variable is a demand, not a preference: when it is missing or blank the command stops
  // here instead of trying VANTREL_TOKEN or a store.
  if (!name.empty()) {
    auto value = lookupTokenEnv(inv, name);
    if (!value || blank(*value)) return ErrorPtr(usageErr(id, "token environment variable is missing"));
    return TokenSource{std::make_shared<TransientCredential>(*value), "environment", name};
  }
  // Trimming serves only the blank test; the loader gets the value as found. A variable holding
  // just spaces counts as unset and the store is used.
  if (auto value = lookupTokenEnv(inv, "VANTREL_TOKEN"); value && !blank(*value)) {
    return TokenSource{std::make_shared<TransientCredential>(*value), "environment", "VANTREL_TOKEN"};
  }
  auto selected = selectCredentialStore(globals, id, inv);
  if (!selected) return selected.error();
  // Stores are held by their CredentialStore interface, while reading goes through
  // CredentialLoader. The cast shares ownership with the store and gives null when the store
  // cannot be read this way.
  auto loader = std::dynamic_pointer_cast<auth::CredentialLoader>(selected->store);
  if (!loader) return ErrorPtr(configErr(id, "credential store is unavailable"));
  return TokenSource{loader, std::string(auth::storeKindName(selected->kind)), ""};
}

std::vector<output::Warning> storeWarnings(auth::StoreKind kind, const auth::CredentialStore& store,
                                           const Invocation& inv) {
  std::vector<output::Warning> warnings;
  if (kind == auth::StoreKind::File) {
    std::string path(auth::kCredentialFileFallback);
    if (auto* fs = dynamic_cast<const auth::FileStore*>(&store)) path = fs->path();
    warnings.push_back(
        {"FILE_CREDENTIAL_STORE", "Stored only a scoped, expiring personal access token in " + path +
                                      " (mode 0600); your password and 2FA secret are never stored. Revoke it in the "
                                      "dashboard or with `vantrel auth logout --revoke`."});
  }
  // The same test as in credentialLoaderFor, so the warning appears when that function would pass
  // over the store for this variable.
  if (auto token = lookupTokenEnv(inv, "VANTREL_TOKEN"); token && !blank(*token)) {
    warnings.push_back(
        {"TOKEN_ENV_OVERRIDES_STORE", "VANTREL_TOKEN is set; API commands use it instead of the stored credential."});
  }
  return warnings;
}

void storeFailureHint(CliError& err, auth::StoreKind kind, const Invocation& inv) {
  if (err.code != "CREDENTIAL_STORE") return;
  // Details that already say something are kept, along with their message. Details that are
  // absent, empty or not an object are replaced below.
  if (err.details && err.details->is_object() && !err.details->empty()) return;
  err.setMessage(std::string(auth::storeUnusableMessage(kind)));
  json::Value details = json::Value::object();
  if (kind == auth::StoreKind::File) {
    details = json::sortedObject({{"credentialStore", "file"},
                                  {"path", fileStorePath(inv)},
                                  {"hint", std::string(auth::storeUnusableHint(kind))}});
  } else {
    details =
        json::sortedObject({{"credentialStore", "keyring"}, {"hint", std::string(auth::storeUnusableHint(kind))}});
  }
  err.details = std::move(details);
}

CliErrorPtr storeFailureHint(const GlobalOptions& globals, const Invocation& inv, CliErrorPtr err) {
  StoreKindChoice choice = credentialStoreKind(globals, inv);
  // An unparsable kind has no message or hint of its own, so the error goes back unchanged.
  if (choice.kind) storeFailureHint(*err, *choice.kind, inv);
  return err;
}

Result<Session> runnerReadSession(Env& env) {
  const std::string& id = env.id;
  auto repo = requireConfig(id, env.inv);
  if (!repo) return repo.error();
  // This refers into the opener's cache, as does `profile` below, so no other name may be asked of
  // the opener before the Session is built.
  const ProfileRead& read = env.sessions.profile(env.globals.profile);
  if (read.failure) return ErrorPtr(mapCommandError(id, read.failure));
  if (!read.profile) return ErrorPtr(usageErr(id, "profile is not configured"));
  const config::Profile& profile = *read.profile;
  auto source = credentialLoaderFor(env.globals, id, env.inv);
  if (!source) return source.error();
  auto token = source->loader->get(auth::credentialKey(profile.Origin, profile.Name));
  if (!token) {
    // No stored token means the user has to log in; another store failure is reported as a
    // configuration problem instead.
    if (auth::isNotExist(token.error())) return ErrorPtr(cliErrorFromExit(id, exitcode::Authentication));
    return ErrorPtr(cliErrorFromExit(id, exitcode::Config));
  }
  // A blank token is treated like a missing one, before it can reach a request.
  if (blank(*token)) return ErrorPtr(cliErrorFromExit(id, exitcode::Authentication));
  api::keepSecret(env.context, *token);
  return Session{profile.Name, profile.Origin, *token};
}

json::Value sessionData(const Session& session) {
  return json::sortedObject({{"profile", session.profile}, {"origin", session.origin}});
}

}  // namespace vantrel::commands::core
