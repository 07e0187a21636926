#include "commands/core/session.h"

#include "auth/file_store.h"
#include "commands/core/flags.h"
#include "platform/trim.h"

namespace vantrel::commands::core {

namespace {

// A token from the environment, for this one process; nothing is stored.
class TransientCredential final : public auth::CredentialLoader {
 public:
  explicit TransientCredential(std::string token) : token_(std::move(token)) {}
  Result<std::string> get(const std::string&) override { return token_; }
  std::string toString() const override { return "ephemeral-credential"; }

 private:
  std::string token_;
};

bool blank(const std::string& s) { return platform::trimSpace(s).empty(); }

std::string fileStorePath(const Invocation& inv) {
  if (auto* fs = dynamic_cast<auth::FileStore*>(inv.FileStore.get())) return fs->path();
  return std::string(auth::kCredentialFileFallback);
}

}  // namespace

Result<std::shared_ptr<config::Repository>> requireConfig(const std::string& id, const Invocation& inv) {
  if (!inv.Config) return ErrorPtr(configErr(id, "configuration is required"));
  return inv.Config;
}

Result<config::Profile> lookupProfile(config::Repository& repo, const std::string& id, const std::string& name) {
  if (name.empty()) return repo.show();
  auto profiles = repo.list();
  if (!profiles) return profiles.error();
  for (const auto& p : *profiles)
    if (p.Name == name) return p;
  return ErrorPtr(configErr(id, "profile does not exist"));
}

StoreKindChoice credentialStoreKind(cli::Command& cmd, const Invocation& inv) {
  StoreKindChoice choice;
  cli::Flag* given = globalFlag(cmd, "credential-store");
  if (given && given->changed()) {
    choice.text = given->str();
  } else if (auto env = lookupTokenEnv(inv, "VANTREL_CREDENTIAL_STORE"); env && !blank(*env)) {
    choice.text = std::string(platform::trimSpace(*env));
  } else {
    choice.text = std::string(auth::kKeyringStoreKind);
  }
  choice.kind = auth::parseStoreKind(choice.text);
  return choice;
}

Result<SelectedStore> selectCredentialStore(cli::Command& cmd, const std::string& id, const Invocation& inv) {
  StoreKindChoice choice = credentialStoreKind(cmd, inv);
  if (!choice.kind) return ErrorPtr(usageErr(id, "VANTREL_CREDENTIAL_STORE must be keyring or file"));
  auto store = *choice.kind == auth::StoreKind::File ? inv.FileStore : inv.Store;
  if (!store) return ErrorPtr(configErr(id, "credential store is unavailable"));
  return SelectedStore{store, *choice.kind};
}

Result<TokenSource> credentialLoaderFor(cli::Command& cmd, const std::string& id, const Invocation& inv) {
  cli::Flag* tokenEnv = globalFlag(cmd, "token-env");
  std::string name = tokenEnv ? tokenEnv->str() : "";
  if (!name.empty()) {
    auto value = lookupTokenEnv(inv, name);
    if (!value || blank(*value)) return ErrorPtr(usageErr(id, "token environment variable is missing"));
    return TokenSource{std::make_shared<TransientCredential>(*value), "environment", name};
  }
  if (auto value = lookupTokenEnv(inv, "VANTREL_TOKEN"); value && !blank(*value)) {
    return TokenSource{std::make_shared<TransientCredential>(*value), "environment", "VANTREL_TOKEN"};
  }
  auto selected = selectCredentialStore(cmd, id, inv);
  if (!selected) return selected.error();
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
  if (auto token = lookupTokenEnv(inv, "VANTREL_TOKEN"); token && !blank(*token)) {
    warnings.push_back(
        {"TOKEN_ENV_OVERRIDES_STORE", "VANTREL_TOKEN is set; API commands use it instead of the stored credential."});
  }
  return warnings;
}

void storeFailureHint(CliError& err, auth::StoreKind kind, const Invocation& inv) {
  if (err.code != "CREDENTIAL_STORE") return;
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

CliErrorPtr storeFailureHint(cli::Command& cmd, const Invocation& inv, CliErrorPtr err) {
  StoreKindChoice choice = credentialStoreKind(cmd, inv);
  if (choice.kind) storeFailureHint(*err, *choice.kind, inv);
  return err;
}

Result<Session> runnerReadSession(cli::Command& cmd, const std::string& id, const Invocation& inv) {
  auto repo = requireConfig(id, inv);
  if (!repo) return repo.error();
  std::string wanted = flagString(cmd, "profile");
  config::Profile profile;
  if (!wanted.empty()) {
    auto profiles = (*repo)->list();
    if (!profiles) return ErrorPtr(mapCommandError(id, profiles.error()));
    bool found = false;
    for (const auto& p : *profiles) {
      if (p.Name == wanted) {
        profile = p;
        found = true;
        break;
      }
    }
    if (!found) return ErrorPtr(usageErr(id, "profile is not configured"));
  } else {
    auto active = (*repo)->show();
    if (!active) return ErrorPtr(mapCommandError(id, active.error()));
    profile = *active;
  }
  auto source = credentialLoaderFor(cmd, id, inv);
  if (!source) return source.error();
  auto token = source->loader->get(auth::credentialKey(profile.Origin, profile.Name));
  if (!token) {
    if (auth::isNotExist(token.error())) return ErrorPtr(cliErrorFromExit(id, exitcode::Authentication));
    return ErrorPtr(cliErrorFromExit(id, exitcode::Config));
  }
  if (blank(*token)) return ErrorPtr(cliErrorFromExit(id, exitcode::Authentication));
  return Session{profile.Name, profile.Origin, *token};
}

}  // namespace vantrel::commands::core
