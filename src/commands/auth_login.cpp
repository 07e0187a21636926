/*
 * Logs a profile in by one of two routes: importing a token from standard input or a named
 * environment variable, or an interactive login with optional extra scopes. The flags are checked
 * first, then the profile's origin and the credential store are resolved, and only then is the
 * route taken, so a wrong flag combination is reported before either lookup. An import wraps its
 * token source in a reader and hands that to auth::Login; at a console the hidden-line reader
 * takes the place of the raw stream.
 */
#include "commands/auth_login.h"

#include "commands/errors.h"
#include "commands/flags.h"
#include "commands/render.h"
#include "commands/session.h"
#include "platform/console.h"
#include "platform/trim.h"

namespace vantrel::commands {

namespace {

const std::string kId = "auth.login";

// A token typed at the console: one line read without echo, served as that line and a line feed
// so the import's line rule applies unchanged. The typed bytes are wiped with the reader.
class HiddenLineInput final : public io::Reader {
 public:
  HiddenLineInput(int fd, io::Writer& prompts) : fd_(fd), prompts_(prompts) {}

  Result<std::size_t> read(char* buf, std::size_t n) override {
    if (!loaded_) {
      // Set before the line is read, so a failed or over-long line is not asked for a second time
      // when the caller reads again.
      loaded_ = true;
      auto line = platform::readHiddenLine(fd_);
      // The console showed no line feed while echo was off.
      (void)prompts_.write("\n");
      if (!line) return line.error();
      if (line->overLong()) return makeError("token line is too long");
      line_ = std::move(*line);
    }
    const std::string_view text = line_.view();
    std::size_t given = 0;
    // The position may equal the text's length once, and that step yields the line feed; beyond it
    // the result is 0, the end of input. With `abc` and n of 2 the calls give `ab`, then `c` and
    // the line feed, then 0.
    while (given < n && pos_ <= text.size()) {
      buf[given++] = pos_ < text.size() ? text[pos_] : '\n';
      ++pos_;
    }
    return given;
  }

 private:
  int fd_;
  io::Writer& prompts_;
  bool loaded_ = false;
  platform::SecretBytes line_;
  std::size_t pos_ = 0;
};

Status importToken(cli::Command& cmd, const Invocation& inv, const SelectedStore& selected, const std::string& profile,
                   const std::string& origin, bool tokenStdin, const std::string& tokenEnv) {
  std::vector<output::Warning> warnings;
  // Keeps a reader made here alive until the login has consumed it. `input` stays a plain pointer
  // because the command's own stream must not be freed here.
  std::unique_ptr<io::Reader> owned;
  io::Reader* input = nullptr;
  if (tokenStdin) {
    input = &cmd.in();
    // Piped input has no echo to suppress and goes through unchanged.
    if (auto fd = input->fd(); fd && platform::isConsole(*fd)) {
      owned = std::make_unique<HiddenLineInput>(*fd, cmd.err());
      input = owned.get();
    }
  } else {
    auto value = lookupTokenEnv(inv, tokenEnv);
    if (!value || value->empty()) return usageErr(kId, "token environment variable is missing");
    owned = std::make_unique<io::StringReader>(std::move(*value));
    input = owned.get();
    warnings.push_back({"TOKEN_ENV", "token was read from a named environment variable"});
  }
  auto login = auth::Login(cmd.context, input, origin, profile, selected.store.get(), inv.Verifier.get());
  if (!login) return mapCommandError(kId, login.error());
  // Store warnings are gathered only once the login has succeeded, and follow the TOKEN_ENV
  // warning in the output.
  for (auto& w : storeWarnings(selected.kind, *selected.store, inv)) warnings.push_back(std::move(w));
  return writeSuccess(cmd.out(), kId, authLoginData(selected.kind, *login), std::move(warnings));
}

}  // namespace

Status runAuthLogin(cli::Command& cmd, const Invocation& inv) {
  cli::FlagSet& own = cmd.localFlags();
  const std::string profile(platform::trimSpace(flagString(cmd, "profile")));
  // The lookups here are dereferenced without a check, so configureAuthLogin must have registered
  // these flags on the command first.
  const bool tokenStdin = own.lookup("token-stdin")->boolean();
  const std::string tokenEnv(platform::trimSpace(own.lookup("token-env")->str()));
  const cli::Flag& scope = *own.lookup("scope");
  const bool nonInteractive = flagBool(cmd, "agent") || flagBool(cmd, "non-interactive");
  const bool importing = tokenStdin || !tokenEnv.empty();

  if (tokenStdin && !tokenEnv.empty()) return usageErr(kId, "--token-stdin and --token-env are mutually exclusive");
  if (profile.empty()) return usageErr(kId, "profile is required");
  if (importing && scope.changed()) {
    return usageErr(kId, "--scope cannot be used when importing a token; imported token scopes are server-defined");
  }
  if (scope.changed() && scope.list().empty()) return usageErr(kId, "scope must not be blank");
  // Runs for an import too, although only the interactive route uses the result.
  auto scopes = normalizeAuthLoginScopes(kId, scope.list());
  if (!scopes) return scopes.error();
  // An import needs no questions, so non-interactive mode rules out only the other route.
  if (!importing && nonInteractive) return usageErr(kId, "interactive login is unavailable in non-interactive mode");
  auto origin = originForProfile(inv.Config.get(), profile, kId);
  if (!origin) return origin.error();
  auto selected = selectCredentialStore(cmd, kId, inv);
  if (!selected) return selected.error();

  if (importing) return importToken(cmd, inv, *selected, profile, *origin, tokenStdin, tokenEnv);
  auto login = performInteractiveAuthLogin(cmd.context, selected->store, selected->kind, kId, inv,
                                           LoginTarget{profile, *origin, std::move(*scopes)});
  if (!login) return login.error();
  return writeSuccess(cmd.out(), kId, authLoginData(selected->kind, login->result), std::move(login->warnings));
}

void configureAuthLogin(cli::Command& leaf, const Invocation& inv) {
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
  // The invocation is captured by value because the handler runs after this function has returned,
  // when the caller's reference may no longer be valid.
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runAuthLogin(cmd, inv); };
}

}  // namespace vantrel::commands
