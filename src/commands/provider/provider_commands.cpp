/*
 * Runs the provider commands, from flags to printed JSON. Parsing settles where the credential
 * comes from, and the run functions choose the route by it: a saved id goes to the
 * saved-credential lister, anything else has a cloud token read and handed to the lister in the
 * Invocation. Each run resolves the session first or, with a cloud token, right after reading that
 * token, then makes one lister call and either maps its error or writes the result with the
 * session's profile and origin.
 */
#include "commands/provider/provider_commands.h"

#include <vector>

#include "api/redact.h"
#include "commands/core/provider_flags.h"
#include "commands/core/questions.h"
#include "commands/core/render.h"
#include "commands/core/root.h"
#include "commands/core/scope.h"
#include "commands/provider/http_provider.h"
#include "commands/provider/provider_errors.h"
#include "platform/trim.h"

namespace vantrel::commands::provider {

namespace {

// Limits the token itself, whichever source it comes from; the input limit below also leaves room
// for a line ending.
constexpr std::size_t kMaxCloudTokenBytes = 8192;
// A token and its line ending: LF, or CR LF less one byte; more is refused.
constexpr std::size_t kMaxCloudTokenInput = kMaxCloudTokenBytes + 1;

// One SSH-key command: its saved-credential flag and texts, its slot and its error mappers.
struct KeyCommand {
  // Written without dashes, as the flag lookups expect; it must equal the name under which the
  // flag is registered.
  const char* savedFlag;
  const char* replacesMessage;
  const char* badIdMessage;
};

constexpr KeyCommand kHetznerKeys{
    "hetzner-token", "--hetzner-token replaces the token; it cannot be combined with --token-env or --token-stdin",
    "--hetzner-token must be the id of a saved token; see provider hetzner tokens"};
constexpr KeyCommand kDigitalOceanKeys{
    "digitalocean-connection",
    "--digitalocean-connection replaces the token; it cannot be combined with --token-env or --token-stdin",
    "--digitalocean-connection must be a connection id; see provider digitalocean connections"};

// The result encodes the source by which string is filled: savedId for a saved credential,
// variable for an environment variable, and neither for standard input.
Result<ProviderSSHKeysOptions> parseKeys(const core::Flags& flags, const KeyCommand& command) {
  ProviderSSHKeysOptions o;
  if (flags.given(command.savedFlag)) {
    // Tests whether the flags were given, not their values, so even --token-stdin=false is refused
    // beside a saved credential.
    if (flags.given("token-env") || flags.given("token-stdin")) return flags.usage(command.replacesMessage);
    o.savedId = flags.text(command.savedFlag);
    // The run functions take an empty savedId to mean a cloud token, so the id is checked before
    // the options leave here.
    if (!runner::validRunnerID(o.savedId)) return flags.usage(command.badIdMessage);
    return o;
  }
  // Equal sides mean both sources or neither. With --token-stdin alone it is true against false,
  // which passes; with both flags it is true against true, which is refused. An explicit
  // --token-stdin=false beside --token-env also passes.
  if (flags.boolean("token-stdin") == flags.given("token-env"))
    return flags.usage("exactly one of --token-stdin or --token-env is required");
  if (flags.given("token-env")) {
    o.variable = flags.text("token-env");
    if (!core::validEnvName(o.variable)) return flags.usage("provider token environment variable is invalid");
  }
  return o;
}

// The cloud token from its variable, untrimmed, or from standard input without its line ending.
Result<std::string> readCloudToken(const ProviderSSHKeysOptions& o, core::Env& env) {
  std::string token;
  if (!o.variable.empty()) {
    auto value = core::lookupTokenEnv(env.inv, o.variable);
    if (!value) return core::usageErr(env.id, "provider token environment variable is missing");
    token = std::move(*value);
  } else {
    // The size is compared again after reading, so an input over the limit is refused rather than
    // used in part.
    auto read = core::readSecretInput(env, kMaxCloudTokenInput);
    if (!read || read->size() > kMaxCloudTokenInput) return core::usageErr(env.id, "provider token is invalid");
    token = std::move(*read);
    // Takes off one line ending at most. "abc\r\n" becomes "abc", but "abc\n\n" keeps a line feed
    // and a lone final CR stays, and the check below refuses both.
    if (!token.empty() && token.back() == '\n') {
      token.pop_back();
      if (!token.empty() && token.back() == '\r') token.pop_back();
    }
  }
  // Applies to both sources. A variable's value is not trimmed, so one that ends in a line feed
  // fails here.
  if (!validProviderHetznerToken(token)) return core::usageErr(env.id, "provider token is invalid");
  // Registered with the context before the token is returned, and so before any request can use
  // it.
  api::keepSecret(env.context, token);
  return token;
}

// Shared by both clouds and both credential routes, so their output has one shape. The session's
// token is left out.
Status writeKeys(core::Env& env, const core::Session& session, const std::vector<SafeSSHKey>& keys) {
  return core::writeSuccess(env.out, env.id,
                            json::sortedObject({{"profile", session.profile},
                                                {"origin", session.origin},
                                                {"sshKeys", json::toValue(keys, runner::kSafeSSHKeyFields)}}));
}

using Mapper = core::CliErrorPtr (*)(const std::string&, const ErrorPtr&);

// The listing by a cloud token.
Status runByCloudToken(const ProviderSSHKeysOptions& o, core::Env& env, ProviderSSHKeyLister* lister, Mapper map) {
  // The cloud token is read and checked before the session is resolved, so a bad token is reported
  // first.
  auto cloudToken = readCloudToken(o, env);
  if (!cloudToken) return cloudToken.error();
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  // Unlike the saved-credential listers, this one has no default made on demand: an empty slot in
  // the Invocation is a configuration error.
  if (lister == nullptr) return core::configErr(env.id, "provider lister is unavailable");
  auto keys = lister->List(env.context, session->origin, session->token, *cloudToken);
  if (!keys) return map(env.id, keys.error());
  return writeKeys(env, *session, *keys);
}

}  // namespace

// Checks tokens of both clouds, despite its name. Surrounding space is found by comparing lengths:
// " abc" has 4 bytes and trims to 3, so it is refused. A leading brace or bracket suggests a JSON
// document instead of a bare token. The test for empty must come first, as front() needs a
// character.
bool validProviderHetznerToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxCloudTokenBytes) return false;
  if (platform::trimSpace(token).size() != token.size()) return false;
  if (token.find_first_of("\r\n") != std::string_view::npos) return false;
  return token.front() != '{' && token.front() != '[';
}

Result<ProviderSSHKeysOptions> parseProviderHetznerSSHKeys(const core::Flags& flags) {
  return parseKeys(flags, kHetznerKeys);
}

Result<ProviderSSHKeysOptions> parseProviderDigitalOceanSSHKeys(const core::Flags& flags) {
  return parseKeys(flags, kDigitalOceanKeys);
}

// Only the cloud-token route reads standard input or a variable. The lister is passed as a plain
// pointer that the Invocation keeps owning during the call.
Status runProviderHetznerSSHKeys(const ProviderSSHKeysOptions& o, core::Env& env) {
  if (o.savedId.empty())
    return runByCloudToken(o, env, env.inv.ProviderHetznerSSHKeyLister.get(), mapProviderHetznerError);
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto keys = hetznerTokenLister(env.inv)->TokenSSHKeys(env.context, session->origin, session->token, o.savedId);
  if (!keys) return mapHetznerTokenError(env.id, keys.error());
  return writeKeys(env, *session, *keys);
}

Status runProviderDigitalOceanSSHKeys(const ProviderSSHKeysOptions& o, core::Env& env) {
  if (o.savedId.empty())
    return runByCloudToken(o, env, env.inv.ProviderDigitalOceanSSHKeyLister.get(), mapProviderDigitalOceanError);
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto keys =
      digitalOceanConnectionLister(env.inv)->ConnectionSSHKeys(env.context, session->origin, session->token, o.savedId);
  // Uses the mapper for a single connection, not the one for the connection list, since the id
  // itself can be the cause of the failure.
  if (!keys) return mapDigitalOceanConnectionUseError(env.id, keys.error());
  return writeKeys(env, *session, *keys);
}

// Shares its error mapper with the saved-token branch of the key command, as both calls report
// through the same table.
Status runProviderHetznerTokens(const core::NoOptions&, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto tokens = hetznerTokenLister(env.inv)->ListTokens(env.context, session->origin, session->token);
  if (!tokens) return mapHetznerTokenError(env.id, tokens.error());
  return core::writeSuccess(env.out, env.id,
                            json::sortedObject({{"profile", session->profile},
                                                {"origin", session->origin},
                                                {"tokens", json::toValue(*tokens, kSafeHetznerTokenFields)}}));
}

Status runProviderDigitalOceanConnections(const core::NoOptions&, core::Env& env) {
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  auto connections =
      digitalOceanConnectionLister(env.inv)->ListConnections(env.context, session->origin, session->token);
  if (!connections) return mapDigitalOceanConnectionError(env.id, connections.error());
  return core::writeSuccess(
      env.out, env.id,
      json::sortedObject({{"profile", session->profile},
                          {"origin", session->origin},
                          {"connections", json::toValue(*connections, kSafeDigitalOceanConnectionFields)}}));
}

namespace {

// These names are looked up again as text in parseKeys, so a flag has to be renamed in both
// places.
void addProviderSSHKeyFlags(cli::FlagSet& flags) {
  core::addProfileFlag(flags);
  flags.addBool("token-stdin", false, "read provider token from stdin");
  flags.addString("token-env", "", "read provider token from a named environment variable");
}

}  // namespace

// The saved-token flag is added apart from the shared ones because its name differs by cloud;
// parseKeys finds it through kHetznerKeys.
void configureProviderHetznerSSHKeys(core::Leaf& leaf) {
  addProviderSSHKeyFlags(leaf.flags());
  core::addHetznerTokenFlag(leaf.flags(),
                            "saved Hetzner token id instead of a token (see provider hetzner tokens); lists its "
                            "project's keys");
  leaf.bind(parseProviderHetznerSSHKeys, runProviderHetznerSSHKeys);
}

void configureProviderDigitalOceanSSHKeys(core::Leaf& leaf) {
  addProviderSSHKeyFlags(leaf.flags());
  core::addDigitalOceanConnectionFlag(leaf.flags(),
                                      "DigitalOcean connection id instead of a token (see provider digitalocean "
                                      "connections); lists the connected team's keys");
  leaf.bind(parseProviderDigitalOceanSSHKeys, runProviderDigitalOceanSSHKeys);
}

// Takes no options beyond the profile, which scopedSession deals with, so the parser bound here is
// the empty one.
void configureProviderHetznerTokens(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runProviderHetznerTokens);
}

void configureProviderDigitalOceanConnections(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runProviderDigitalOceanConnections);
}

}  // namespace vantrel::commands::provider
