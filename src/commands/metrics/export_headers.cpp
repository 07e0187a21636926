/*
 * Collects export headers from the command line and builds the header set of a request.
 * headerFlagValues copies the raw flags, parseMetricsHeaderFlags turns them into checked names and
 * the values found in the environment or on stdin, and headerRequests then settles each name: a
 * found value first, a stored one next, a hidden question last. Names keep their order throughout,
 * and values are looked up by the exact spelling in that list.
 */
#include "commands/metrics/export_headers.h"

#include <algorithm>

#include "api/redact.h"
#include "commands/core/questions.h"
#include "commands/core/root.h"
#include "platform/io.h"
#include "platform/text.h"

namespace vantrel::commands::metrics {

namespace {

constexpr std::size_t kMaxNameBytes = 128;
constexpr std::size_t kMaxValueBytes = 4096;
// A value of the longest length may come with a carriage return and a line feed; one byte more
// is read so a longer input is told apart.
constexpr std::size_t kStdinAccepted = kMaxValueBytes + 2;

// The ranges are spelled out so the result does not depend on the locale. Bytes from 0x80 up match
// nothing, so a name with non-ASCII letters is refused.
bool tokenChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string valueRuleMessage(const std::string& name) {
  return "the value of header " + name + " must be printable ASCII without \", \\ and surrounding spaces";
}

// Appends a checked name, or says why it cannot be used.
Status collectName(const core::Env& env, MetricsHeaderFlags& into, const std::string& name) {
  if (!validExportHeaderName(name))
    return core::usageErr(env.id, "header names must be HTTP field names of up to 128 characters");
  // HTTP field names ignore case, so X-Key after x-key is a duplicate, even when the two come from
  // different flags: all of them collect into this one list.
  for (const std::string& seen : into.names) {
    if (platform::equalFold(seen, name)) return core::usageErr(env.id, "header " + name + " is given more than once");
  }
  into.names.push_back(name);
  return {};
}

}  // namespace

bool validExportHeaderName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return tokenChar(static_cast<unsigned char>(c)); });
}

bool validExportHeaderValue(std::string_view value) {
  // The empty test comes first because front() and back() are undefined on an empty view. Inner
  // spaces pass: "Bearer abc" is valid, " abc" is not.
  if (value.empty() || value.size() > kMaxValueBytes || value.front() == ' ' || value.back() == ' ') return false;
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
  });
}

void addMetricsHeaderFlags(cli::FlagSet& flags) {
  flags.addStringArray("header", "send header NAME, keeping its stored value or prompting for it; repeatable");
  flags.addStringArray("header-env", "send header NAME=VAR with the value of environment variable VAR; repeatable");
  flags.addString("header-stdin", "", "send header NAME with the value read from stdin");
}

HeaderFlagValues headerFlagValues(const core::Flags& flags) {
  HeaderFlagValues v{flags.list("header"), flags.list("header-env"), std::nullopt};
  // An empty name that was given stays distinct from a flag left out; it is refused later as an
  // invalid name instead of being ignored.
  if (flags.given("header-stdin")) v.headerStdin = flags.text("header-stdin");
  return v;
}

Result<MetricsHeaderFlags> parseMetricsHeaderFlags(core::Env& env, const HeaderFlagValues& given) {
  MetricsHeaderFlags out;
  out.given = given.given();
  for (const std::string& name : given.header) {
    if (Status s = collectName(env, out, name); s) return s;
  }
  for (const std::string& pair : given.headerEnv) {
    // The first '=' splits the pair; a valid header name cannot contain one. The npos test must
    // come first: npos + 1 wraps to 0, so a bare "TOKEN" would otherwise be checked whole as a
    // variable name.
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos || !core::validEnvName(pair.substr(eq + 1)))
      return core::usageErr(env.id, "--header-env takes NAME=VAR");
    const std::string name = pair.substr(0, eq);
    const std::string variable = pair.substr(eq + 1);
    if (Status s = collectName(env, out, name); s) return s;
    std::optional<std::string> value = core::lookupTokenEnv(env.inv, variable);
    if (!value) return core::usageErr(env.id, "environment variable " + variable + " is missing");
    out.values[name] = std::move(*value);
  }
  if (given.headerStdin) {
    const std::string& name = *given.headerStdin;
    if (Status s = collectName(env, out, name); s) return s;
    Result<std::string> read = core::readSecretInput(env, kStdinAccepted);
    // This bounds the raw input only. A 4096-byte value with "\r\n" is 4098 bytes and passes; 4097
    // bytes with "\n" pass here too, but fail the value rule below.
    if (!read || read->size() > kStdinAccepted) return core::usageErr(env.id, "header value is invalid");
    std::string value = std::move(*read);
    // The line feed has to go first: "abc\r\n" becomes "abc", while the reverse order would leave
    // the carriage return and fail the value rule.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    out.values[name] = std::move(value);
  }
  // Names from --header have no entry in values and are skipped; their value is settled in
  // headerRequests.
  for (const std::string& name : out.names) {
    auto it = out.values.find(name);
    if (it != out.values.end() && !validExportHeaderValue(it->second))
      return core::usageErr(env.id, valueRuleMessage(name));
  }
  return out;
}

Result<std::vector<MetricsConnectionHeaderRequest>> headerRequests(core::Env& env, const MetricsHeaderFlags& headers,
                                                                   const std::vector<MetricsConnectionHeader>* stored) {
  std::vector<MetricsConnectionHeaderRequest> out;
  out.reserve(headers.names.size());
  // Done for all found values before the loop, so they are registered before a question is asked
  // or an error returned.
  for (const auto& [name, value] : headers.values) api::keepSecret(env.context, value);
  for (const std::string& name : headers.names) {
    if (auto it = headers.values.find(name); it != headers.values.end()) {
      out.push_back({name, it->second});
      continue;
    }
    // With "X-Api-Key" stored, --header x-api-key sends "x-api-key" without a value, which keeps
    // the stored one. A null stored, as on create, leads to the question.
    if (stored && std::any_of(stored->begin(), stored->end(),
                              [&](const MetricsConnectionHeader& h) { return platform::equalFold(h.Name, name); })) {
      out.push_back({name, std::nullopt});
      continue;
    }
    Result<std::string> value = promptExportHeaderValue(env, name);
    if (!value) return value.error();
    api::keepSecret(env.context, *value);
    out.push_back({name, std::move(*value)});
  }
  return out;
}

Result<std::string> promptExportHeaderValue(core::Env& env, const std::string& name) {
  core::Questions questions(env);
  if (!questions.mayAskHidden())
    return core::usageErr(env.id, "header " + name + " has no stored value; use --header-env or --header-stdin");
  Result<platform::SecretBytes> typed = questions.hidden("Value of header " + name + ": ");
  if (!typed) return core::usageErr(env.id, "header value prompt failed");
  // An over-long line is refused by its length before its bytes are looked at.
  if (typed->overLong() || !validExportHeaderValue(typed->view()))
    return core::usageErr(env.id, valueRuleMessage(name));
  // The copy leaves SecretBytes as an ordinary string, so the caller has to register it with
  // api::keepSecret, as headerRequests does.
  return std::string(typed->view());
}

}  // namespace vantrel::commands::metrics
