#pragma once
// Which Metrics connection a command acts on: named by exactly one of --id and --name, or by the
// name a runner's --send-to gives. Names are looked up in one listing inside the session.
#include <optional>
#include <string>

#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/link_flags.h"
#include "commands/core/session.h"
#include "commands/metrics/metrics_records.h"
#include "platform/error.h"
#include "platform/result.h"

namespace vantrel::commands::metrics {

// --id and --name as given.
struct MetricsSelector {
  std::string id;
  std::string name;
};

// Exactly one of the two, a canonical id or a single-line name: else the usage error "exactly
// one valid --id or --name is required". Sends nothing.
Result<MetricsSelector> readMetricsSelector(const core::Flags& flags);

// The connection of the selector: by id through Get, else by name. No client is exit 12.
Result<MetricsConnection> selectedMetricsConnection(core::Env& env, const core::Session& session,
                                                    const MetricsSelector& selector);

// One listing; the first connection named exactly so, else the first whose name matches without
// regard to case (so "PROD" never picks "prod" when "PROD" exists); none is exit 5. The
// Invocation must have a Metrics connection client.
Result<MetricsConnection> resolveMetricsConnection(core::Env& env, const core::Session& session,
                                                   const std::string& name);

// The Metrics connection of a runner: --send-to and --no-send-to (registered with --dashboard).
inline constexpr core::LinkFlags kRunnerSendToFlags{"send-to", "no-send-to", "a Metrics connection id or name"};
// Absent: neither flag, leave the connection; empty: --no-send-to, send to none; else the id: a
// canonical id as given without any request, a name looked up through resolveMetricsConnection.
Result<std::optional<std::string>> runnerMetricsConnectionID(core::Env& env, const core::Session& session,
                                                             const core::LinkChoice& choice);

// A not-found answer is exit 5 "Metrics connection was not found" whatever its code; a bare 403
// to a create or update (`change`) is SUBSCRIPTION_REQUIRED; a known code is the generic error of
// its exit with that code and its text (type conflict for 6, validation for 7), with the runners
// for the codes that carry them; everything else reads as a failed runner mutation without an
// idempotency key, and an error without an exit is exit 12.
core::CliErrorPtr mapMetricsError(const std::string& id, const ErrorPtr& err, bool change = false);

// Exit 12 "Metrics connection adapter is unavailable".
core::CliErrorPtr unavailableMetrics(const std::string& id);
// Exit 5, not_found, NOT_FOUND, "Metrics connection was not found".
core::CliErrorPtr metricsNotFound(const std::string& id);

}  // namespace vantrel::commands::metrics
