/*
 * Registers and reads the flags that choose a cloud and the source of its credential, and builds
 * the provider names and problem details shown to the user. The readers return empty text for a
 * credential flag that was not given and a usage error for a bad value or a forbidden combination.
 * Text from a provider goes through cleanProblemDetail before it enters the details object.
 */
#include "commands/core/provider_flags.h"

#include "platform/text.h"
#include "platform/trim.h"
#include "platform/wire_values.h"

namespace vantrel::commands::core {

namespace {

constexpr std::size_t kMaxDetailCharacters = 300;

bool given(const Flags& flags, std::string_view name) { return flags.given(name); }

bool tokenEnvGiven(const Flags& flags) {
  return given(flags, "provider-token-env") || given(flags, "hetzner-token-env");
}

}  // namespace

void addProviderFlag(cli::FlagSet& flags, const std::string& def, const std::string& help) {
  flags.addString("provider", def, help).candidates = {"hetzner", "digitalocean"};
}

void addDigitalOceanConnectionFlag(cli::FlagSet& flags, const std::string& help) {
  flags.addString("digitalocean-connection", "", help);
}

void addHetznerTokenFlag(cli::FlagSet& flags, const std::string& help) { flags.addString("hetzner-token", "", help); }

Result<std::string> parseProviderFlag(const Flags& flags, const std::string& def) {
  if (!given(flags, "provider")) return def;
  std::string value(platform::trimSpace(flags.text("provider")));
  for (char& c : value) {
    // Only ASCII letters are folded, which is enough for the two accepted names: " Hetzner "
    // becomes "hetzner".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (value != "hetzner" && value != "digitalocean") return flags.usage("--provider must be hetzner or digitalocean");
  return value;
}

Result<std::string> providerTokenEnvFlag(const Flags& flags, const std::string& provider) {
  const bool hetzner = given(flags, "hetzner-token-env");
  const bool other = given(flags, "provider-token-env");
  // Tested before the provider, so giving both flags is reported as a conflict whatever the cloud
  // is.
  if (hetzner && other) return flags.usage("--hetzner-token-env and --provider-token-env are mutually exclusive");
  if (hetzner && provider != "hetzner") {
    return flags.usage("--hetzner-token-env is only for Hetzner; use --provider-token-env for " +
                       providerName(provider));
  }
  // The result is the flag's name, not the variable's; the caller still has to read the flag to
  // learn which variable holds the token.
  if (hetzner) return std::string("hetzner-token-env");
  if (other) return std::string("provider-token-env");
  return std::string();
}

Result<std::string> digitalOceanConnectionFlag(const Flags& flags) {
  if (!given(flags, "digitalocean-connection")) return std::string();
  const std::string& id = flags.text("digitalocean-connection");
  // The id's form is checked before the combination, so a malformed id is reported first even when
  // a token variable flag was given as well.
  if (!platform::isCanonicalID(id))
    return flags.usage("--digitalocean-connection must be a connection id; see provider digitalocean connections");
  if (tokenEnvGiven(flags)) {
    return flags.usage(
        "--digitalocean-connection replaces the token; it cannot be combined with --provider-token-env or "
        "--hetzner-token-env");
  }
  return id;
}

Result<std::string> hetznerTokenFlag(const Flags& flags) {
  if (!given(flags, "hetzner-token")) return std::string();
  const std::string& id = flags.text("hetzner-token");
  if (!platform::isCanonicalID(id))
    return flags.usage("--hetzner-token must be the id of a saved token; see provider hetzner tokens");
  // The conflict with --digitalocean-connection is tested only here, so a command that takes both
  // flags must call this function to have the pair refused.
  if (tokenEnvGiven(flags) || given(flags, "digitalocean-connection")) {
    return flags.usage(
        "--hetzner-token replaces the token; it cannot be combined with --hetzner-token-env, --provider-token-env or "
        "--digitalocean-connection");
  }
  return id;
}

bool validProviderName(std::string_view provider) {
  // The empty test comes first because provider[0] is read after it.
  if (provider.empty() || provider.size() > 32 || provider[0] < 'a' || provider[0] > 'z') return false;
  for (char c : provider) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string providerName(std::string_view provider) {
  if (provider.empty() || provider == "hetzner") return "Hetzner";
  if (provider == "digitalocean") return "DigitalOcean";
  return std::string(provider);
}

std::string providerLabel(std::string_view provider) {
  // Empty text is not a valid name, so it gives "the cloud provider" here, although providerName
  // alone would give "Hetzner".
  return validProviderName(provider) ? providerName(provider) : "the cloud provider";
}

std::string cleanProblemDetail(std::string_view detail) {
  std::string out;
  std::size_t kept = 0;
  bool blankPending = false;
  for (std::size_t i = 0; i < detail.size();) {
    const std::size_t start = i;
    const char32_t r = platform::nextRune(detail, i);
    if (platform::isWhiteSpace(r)) {
      // White space is only remembered and is written before the next printable character. Leading
      // white space is dropped because out is still empty, and trailing white space because
      // nothing follows it: "  a \n b " becomes "a b".
      blankPending = !out.empty();
      continue;
    }
    // Unprintable characters go before the words are joined, so they never leave a blank behind.
    if (!platform::isPrintable(r)) continue;
    if (blankPending) {
      // The joining blank counts toward the 300 characters. The dots are added only when another
      // printable character follows, so a text of exactly 300 stays as it is and one of 301 gives
      // its first 300 and "...".
      if (kept == kMaxDetailCharacters) return out + "...";
      out += ' ';
      ++kept;
      blankPending = false;
    }
    if (kept == kMaxDetailCharacters) return out + "...";
    // U+FFFD from bytes other than its own encoding marks input that could not be decoded; the
    // replacement character is written instead of those bytes, so the output stays valid UTF-8.
    if (r == 0xFFFD && detail.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(detail.substr(start, i - start));
    }
    ++kept;
  }
  return out;
}

json::Value providerProblemDetails(std::optional<json::Value> details, std::string_view provider,
                                   std::string_view detail) {
  // Details that are present but not a JSON object are replaced by a new object, since the keys
  // below need one.
  json::Value out = details && details->is_object() ? std::move(*details) : json::Value::object();
  // Overwrites a "provider" already in the details; with an invalid name the existing value stays.
  if (validProviderName(provider)) out["provider"] = std::string(provider);
  std::string cleaned = cleanProblemDetail(detail);
  if (!cleaned.empty()) out["detail"] = std::move(cleaned);
  return out;
}

}  // namespace vantrel::commands::core
