/*
 * Checks the flags of the login command, then gets a token in one of two ways: it imports one from
 * standard input or a named environment variable, or hands over to the shared interactive login.
 * Parsing settles which way applies, and the runner relies on those checks without repeating them.
 * Both ways first resolve the profile's origin and select the credential store, and both end in
 * the same result data with their warnings attached.
 */
#include "commands/auth/auth_login.h"

#include "commands/core/errors.h"
#include "commands/core/questions.h"
#include "commands/core/render.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::auth {

namespace {

Status importToken(const AuthLoginOptions& o, core::Env& env, const core::SelectedStore& selected,
                   const std::string& origin) {
  std::vector<output::Warning> warnings;
  // Owns whichever reader is chosen below. Login receives a bare pointer to it, so it has to live
  // in this scope until that call returns.
  std::unique_ptr<io::Reader> owned;
  if (o.tokenStdin) {
    owned = std::make_unique<core::SecretInput>(env.in, env.err);
  } else {
    auto value = core::lookupTokenEnv(env.inv, o.tokenEnv);
    // An unset variable and one set to an empty string give the same usage error.
    if (!value || value->empty()) return core::usageErr(env.id, "token environment variable is missing");
    owned = std::make_unique<io::StringReader>(std::move(*value));
    warnings.push_back({"TOKEN_ENV", "token was read from a named environment variable"});
  }
  auto login =
      vantrel::auth::Login(env.context, owned.get(), origin, o.profile, selected.store.get(), env.inv.Verifier.get());
  // Login's own errors still need mapping to command errors here, unlike those of the interactive
  // path, which arrive already mapped.
  if (!login) return core::mapCommandError(env.id, login.error());
  // Added after the login has succeeded, so the TOKEN_ENV warning, if present, comes before the
  // store's warnings.
  for (auto& w : core::storeWarnings(selected.kind, *selected.store, env.inv)) warnings.push_back(std::move(w));
  return core::writeSuccess(env.out, env.id, authLoginData(selected.kind, *login), std::move(warnings));
}

}  // namespace

Result<AuthLoginOptions> parseAuthLogin(const core::Flags& flags) {
  AuthLoginOptions o;
  o.profile = std::string(platform::trimSpace(flags.globals().profile));
  o.tokenStdin = flags.boolean("token-stdin");
  o.tokenEnv = std::string(platform::trimSpace(flags.text("token-env")));
  // Kept apart from the list itself, because a flag that was given can still leave an empty list,
  // and that must be refused rather than read as no flag.
  const bool scopeGiven = flags.given("scope");
  const std::vector<std::string>& scopes = flags.list("scope");

  // Comes first because importing() is true for either source and could not tell that both were
  // given.
  if (o.tokenStdin && !o.tokenEnv.empty()) return flags.usage("--token-stdin and --token-env are mutually exclusive");
  if (o.profile.empty()) return flags.usage("profile is required");
  if (o.importing() && scopeGiven)
    return flags.usage("--scope cannot be used when importing a token; imported token scopes are server-defined");
  if (scopeGiven && scopes.empty()) return flags.usage("scope must not be blank");
  // Runs for imports too. Their list is empty by now, so it yields just the defaults, which
  // importToken does not use.
  auto normalized = normalizeAuthLoginScopes(flags.id(), scopes);
  if (!normalized) return normalized.error();
  o.scopes = std::move(*normalized);
  // Only an interactive login needs prompts, so an import passes in non-interactive mode.
  if (!o.importing() && flags.globals().nonInteractive)
    return flags.usage("interactive login is unavailable in non-interactive mode");
  return o;
}

Status runAuthLogin(const AuthLoginOptions& o, core::Env& env) {
  // The origin is resolved before a store is selected, so an unknown profile is reported without
  // touching any store.
  auto origin = originForProfile(env, o.profile);
  if (!origin) return origin.error();
  auto selected = core::selectCredentialStore(env.globals, env.id, env.inv);
  if (!selected) return selected.error();

  if (o.importing()) return importToken(o, env, *selected, *origin);
  auto login = performInteractiveAuthLogin(env.context, selected->store, selected->kind, env.id, env.inv,
                                           LoginTarget{o.profile, *origin, o.scopes});
  // Returned unchanged because performInteractiveAuthLogin has already turned it into a command
  // error of this id.
  if (!login) return login.error();
  return core::writeSuccess(env.out, env.id, authLoginData(selected->kind, login->result), std::move(login->warnings));
}

void configureAuthLogin(core::Leaf& leaf) {
  leaf.command().longHelp =
      "Log in interactively, or import a PAT from stdin or a named environment variable.\n\n"
      "The CLI stores only a scoped, expiring personal access token (PAT), never your password or 2FA secret. "
      "It uses the system keyring by default; on headless systems without one, pass --credential-store file "
      "(or set VANTREL_CREDENTIAL_STORE=file) to keep the PAT in a 0600 file under the user config directory. "
      "Revoke the PAT in the dashboard or with `vantrel auth logout --revoke`.";
  cli::FlagSet& flags = leaf.flags();
  core::addProfileFlag(flags);
  flags.addBool("token-stdin", false, "read token from stdin");
  flags.addString("token-env", "", "read token from a named environment variable");
  flags.addStringSlice("scope", "additional PAT scope (repeatable; interactive login only)");
  // The parser's AuthLoginOptions is the runner's input, so a new flag needs a line above, a field
  // in that struct and a read in parseAuthLogin.
  leaf.bind(parseAuthLogin, runAuthLogin);
}

}  // namespace vantrel::commands::auth
