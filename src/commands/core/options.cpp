/*
 * Registers the global flags and turns their parsed values into the GlobalOptions record. The
 * pointers kept in GlobalFlags at registration are what the later reads go through; only a
 * command's own --timeout and --profile are looked up by name. readGlobalOptions stops at the
 * first bad flag, so the order of its checks decides which error a command line with several
 * mistakes gets.
 */
#include "commands/core/options.h"

#include "cli/duration.h"
#include "commands/core/errors.h"
#include "commands/core/questions.h"
#include "commands/core/root.h"

namespace vantrel::commands::core {

namespace {

// The command's own flag of a global flag's name, when it has one and it is not the global one.
const cli::Flag* ownFlag(const cli::Command& cmd, const std::string& name) {
  auto& self = const_cast<cli::Command&>(cmd);
  // Local flags are searched first, so a local flag hides a persistent one of the same name.
  if (const cli::Flag* f = self.localFlags().lookup(name)) return f;
  return self.persistentFlags().lookup(name);
}

}  // namespace

std::string GlobalFlags::outputMode() const {
  // --agent and --json win over --output: "--output jsonl --json" gives "json".
  if (agent->boolean() || json->boolean()) return "json";
  return output->str();
}

std::string GlobalFlags::outputRequestID() const {
  const std::string& id = requestID->str();
  // This can run before the --request-id check, when another flag has already failed, so it
  // applies the rule itself and gives empty text for a bad id.
  return validRequestID(id) ? id : std::string();
}

GlobalFlags addGlobalFlags(cli::FlagSet& g) {
  GlobalFlags f;
  f.output = &g.addString("output", "human", "output format: human|json|jsonl");
  f.json = &g.addBool("json", false, "emit JSON");
  f.agent = &g.addBool("agent", false, "agent mode: JSON and non-interactive");
  f.nonInteractive = &g.addBool("non-interactive", false, "disable prompts");
  f.profile = &g.addString("profile", "", "configured API profile");
  f.org = &g.addString("org", "",
                       "organization id or name for runner, schedule, cache, metrics, subscription and provider "
                       "commands; overrides the profile's organization");
  f.tokenEnv =
      &g.addString("token-env", "",
                   "named PAT environment variable for this invocation; overrides $VANTREL_TOKEN; nothing is stored");
  f.credentialStore = &g.addString("credential-store", "keyring",
                                   "credential store: keyring|file, also via $VANTREL_CREDENTIAL_STORE; file keeps "
                                   "only a scoped, expiring PAT in a 0600 file, never your password or 2FA secret");
  f.credentialStore->candidates = {"keyring", "file"};
  f.apiURL = &g.addString("api-url", "", "API origin; must match the selected profile");
  f.timeout = &g.addDuration("timeout", std::chrono::nanoseconds(0), "maximum command duration (for example 30s)");
  f.requestID = &g.addString("request-id", "", "request ID sent to the API");
  f.noColor = &g.addBool("no-color", false, "disable color output");
  return f;
}

void addProfileFlag(cli::FlagSet& flags) { flags.addString("profile", "", "configuration profile"); }

Result<GlobalOptions> readGlobalOptions(const GlobalFlags& flags, const cli::Command& cmd, const std::string& id,
                                        const Invocation& inv) {
  auto fail = [&](const std::string& message) -> Result<GlobalOptions> { return usageErr(id, message); };
  GlobalOptions o;

  // The raw text is tested, not outputMode(), so a bad --output is refused even when --json or
  // --agent would override it.
  if (flags.output->str() != "human" && flags.output->str() != "json" && flags.output->str() != "jsonl")
    return fail("unsupported --output value");
  o.output = flags.outputMode();
  o.agent = flags.agent->boolean();
  o.nonInteractive = o.agent || flags.nonInteractive->boolean();
  o.noColor = flags.noColor->boolean();

  if (flags.tokenEnv->changed()) {
    // The name is checked before the command, so a bad name is reported as such even where the
    // flag does not apply. Asking changed() and not for non-empty text sends an explicitly empty
    // value through the check too.
    if (!validEnvName(flags.tokenEnv->str())) return fail("--token-env must name a valid environment variable");
    if (!acceptsGlobalTokenEnv(id))
      return fail(
          "global --token-env is only for authenticated API commands; use auth login --token-env to import a PAT");
  }
  o.tokenEnv = flags.tokenEnv->str();

  if (flags.org->changed()) {
    if (!acceptsGlobalOrg(id))
      return fail(
          "--org only applies to runner, schedule, cache, metrics, subscription, provider and org list commands; "
          "use org use to store one");
    o.organization = flags.org->str();
  }

  if (flags.credentialStore->changed()) {
    const std::string& kind = flags.credentialStore->str();
    if (kind != "keyring" && kind != "file") return fail("--credential-store must be keyring or file");
    // Left unset when the flag is not given, so the registered default "keyring" is not mistaken
    // for the user's choice.
    o.credentialStore = kind;
  }

  o.timeout = flags.timeout->duration();
  const cli::Flag* own = ownFlag(cmd, "timeout");
  // The pointer comparison matters when cmd is the root: its persistent flags hold the global
  // --timeout, which must not count as a flag of the command's own.
  const bool ownGiven = own != nullptr && own != flags.timeout && own->changed();
  if (ownGiven) {
    if (own->kind() == cli::FlagKind::Duration) {
      o.timeout = own->duration();
    } else {
      // An own --timeout that is not a duration flag holds plain text, so it is parsed here, and
      // text that does not parse gets the same message as a value that is not positive.
      auto parsed = cli::parseDuration(own->str());
      if (!parsed) return fail("--timeout must be a positive duration");
      o.timeout = *parsed;
    }
  }
  // Zero stands for no deadline when nothing was given, so the sign is tested only for a given
  // flag: leaving --timeout out passes, "--timeout 0s" is refused.
  if ((flags.timeout->changed() || ownGiven) && o.timeout <= std::chrono::nanoseconds(0))
    return fail("--timeout must be a positive duration");

  if (flags.requestID->changed() && !validRequestID(flags.requestID->str()))
    return fail("--request-id must be 1-128 safe characters");
  o.requestID = flags.requestID->str();

  const cli::Flag* ownProfile = const_cast<cli::Command&>(cmd).localFlags().lookup("profile");
  if (ownProfile != nullptr && ownProfile->changed()) {
    // An own --profile of another kind than string gives the empty text, which means the active
    // profile; it does not fall back to the global flag.
    o.profile = ownProfile->kind() == cli::FlagKind::String ? ownProfile->str() : std::string();
  } else {
    o.profile = flags.profile->str();
  }
  o.apiURL = flags.apiURL->str();
  // Needs o.nonInteractive as set above, which already includes --agent.
  o.mayPrompt = mayPrompt(o.nonInteractive, inv);
  return o;
}

}  // namespace vantrel::commands::core
