#pragma once
// The HTTP headers a Metrics connection sends with the exported metrics. Their values are secrets:
// no flag carries one; a value comes from a named environment variable, standard input or a
// question without echo, is never shown, and the service never returns it. A header named
// without a value keeps the value the service stored for it.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/metrics/metrics_records.h"
#include "platform/result.h"

namespace vantrel::commands::metrics {

// 1 to 128 bytes of HTTP field-name token characters.
bool validExportHeaderName(std::string_view name);
// 1 to 4096 bytes from 0x20 to 0x7E without '"' and '\', and no blank at either end.
bool validExportHeaderValue(std::string_view value);

// --header, --header-env and --header-stdin, in this order.
void addMetricsHeaderFlags(cli::FlagSet& flags);

// The header flags as given, for the run step to read (the values need the environment and
// standard input).
struct HeaderFlagValues {
  std::vector<std::string> header;         // --header NAME, each occurrence one name
  std::vector<std::string> headerEnv;      // --header-env NAME=VAR
  std::optional<std::string> headerStdin;  // --header-stdin NAME, when given
  bool given() const { return !header.empty() || !headerEnv.empty() || headerStdin.has_value(); }
};
HeaderFlagValues headerFlagValues(const core::Flags& flags);

// The header flags read and checked: the names in the order of collection (every --header, then
// every --header-env, then --header-stdin) and the values found for them, keyed by the name as
// written. A --header name has no value here.
struct MetricsHeaderFlags {
  bool given = false;
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
};

// Checks the names (unique without regard to case), looks the variables up and reads standard
// input only for --header-stdin (at most 4098 bytes; one trailing line feed, then one carriage
// return, removed); then every value must meet the value rule. The first failure is the usage
// error; no message holds a value.
Result<MetricsHeaderFlags> parseMetricsHeaderFlags(core::Env& env, const HeaderFlagValues& given);

// The request's whole header set, one entry per name in order: with the value found for it;
// without one when `stored` (the headers the connection stores now; none on create) has the name
// without regard to case; else the value is asked for without echo. Sent under the name as the
// user wrote it.
Result<std::vector<MetricsConnectionHeaderRequest>> headerRequests(core::Env& env, const MetricsHeaderFlags& headers,
                                                                   const std::vector<MetricsConnectionHeader>* stored);

// "Value of header NAME: " asked without echo; refused without a console, with --agent or with
// --non-interactive. The typed value is not trimmed and must meet the value rule.
Result<std::string> promptExportHeaderValue(core::Env& env, const std::string& name);

}  // namespace vantrel::commands::metrics
