#include "commands/auth/auth_login.h"

#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/questions.h"
#include "commands/core/render.h"
#include "commands/core/session.h"
#include "platform/console.h"
#include "platform/trim.h"

namespace vantrel::commands::auth {

namespace {

const std::string kId = "auth.login";

Status importToken(cli::Command& cmd, const core::Invocation& inv, const core::SelectedStore& selected,
                   const std::string& profile, const std::string& origin, bool tokenStdin,
                   const std::string& tokenEnv) {
  std::vector<output::Warning> warnings;
  std::unique_ptr<io::Reader> owned;
  io::Reader* input = nullptr;
  if (tokenStdin) {
    input = &cmd.in();
    if (auto fd = input->fd(); fd && platform::isConsole(*fd)) {
      owned = std::make_unique<core::HiddenLineInput>(*fd, cmd.err());
      input = owned.get();
    }
  } else {
    auto value = core::lookupTokenEnv(inv, tokenEnv);
    if (!value || value->empty()) return core::usageErr(kId, "token environment variable is missing");
    owned = std::make_unique<io::StringReader>(std::move(*value));
    input = owned.get();
    warnings.push_back({"TOKEN_ENV", "token was read from a named environment variable"});
  }
  auto login = vantrel::auth::Login(cmd.context, input, origin, profile, selected.store.get(), inv.Verifier.get());
  if (!login) return core::mapCommandError(kId, login.error());
  for (auto& w : core::storeWarnings(selected.kind, *selected.store, inv)) warnings.push_back(std::move(w));
  return core::writeSuccess(cmd.out(), kId, authLoginData(selected.kind, *login), std::move(warnings));
}

}  // namespace

Status runAuthLogin(cli::Command& cmd, const core::Invocation& inv) {
  cli::FlagSet& own = cmd.localFlags();
  const std::string profile(platform::trimSpace(core::flagString(cmd, "profile")));
  const bool tokenStdin = own.lookup("token-stdin")->boolean();
  const std::string tokenEnv(platform::trimSpace(own.lookup("token-env")->str()));
  const cli::Flag& scope = *own.lookup("scope");
  const bool nonInteractive = core::flagBool(cmd, "agent") || core::flagBool(cmd, "non-interactive");
  const bool importing = tokenStdin || !tokenEnv.empty();

  if (tokenStdin && !tokenEnv.empty())
    return core::usageErr(kId, "--token-stdin and --token-env are mutually exclusive");
  if (profile.empty()) return core::usageErr(kId, "profile is required");
  if (importing && scope.changed()) {
    return core::usageErr(kId,
                          "--scope cannot be used when importing a token; imported token scopes are server-defined");
  }
  if (scope.changed() && scope.list().empty()) return core::usageErr(kId, "scope must not be blank");
  auto scopes = normalizeAuthLoginScopes(kId, scope.list());
  if (!scopes) return scopes.error();
  if (!importing && nonInteractive)
    return core::usageErr(kId, "interactive login is unavailable in non-interactive mode");
  auto origin = originForProfile(inv.Config.get(), profile, kId);
  if (!origin) return origin.error();
  auto selected = core::selectCredentialStore(cmd, kId, inv);
  if (!selected) return selected.error();

  if (importing) return importToken(cmd, inv, *selected, profile, *origin, tokenStdin, tokenEnv);
  auto login = performInteractiveAuthLogin(cmd.context, selected->store, selected->kind, kId, inv,
                                           LoginTarget{profile, *origin, std::move(*scopes)});
  if (!login) return login.error();
  return core::writeSuccess(cmd.out(), kId, authLoginData(selected->kind, login->result), std::move(login->warnings));
}

void configureAuthLogin(cli::Command& leaf, const core::Invocation& inv) {
  leaf.longHelp =
      "Log in interactively, or import a PAT from stdin or a named environment variable.\n\n"
      "The CLI stores only a scoped, expiring personal access token (PAT), never your password or 2FA secret. "
      "It uses the system keyring by default; on headless systems without one, pass --credential-store file "
      "(or set VANTREL_CREDENTIAL_STORE=file) to keep the PAT in a 0600 file under the user config directory. "
      "Revoke the PAT in the dashboard or with `vantrel auth logout --revoke`.";
  cli::FlagSet& flags = leaf.localFlags();
  flags.addString("profile", "", "configuration profile");
  flags.addBool("token-stdin", false, "read token from stdin");
  flags.addString("token-env", "", "read token from a named environment variable");
  flags.addStringSlice("scope", "additional PAT scope (repeatable; interactive login only)");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runAuthLogin(cmd, inv); };
}

}  // namespace vantrel::commands::auth
