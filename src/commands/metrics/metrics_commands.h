#pragma once
// The Metrics connection commands: list, get, create, update and delete. Changing a connection's
// endpoint or headers, or deleting it, makes the service recreate the VMs of the active runners
// that use it, which the service asks to be confirmed.
#include <string>

#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/metrics/export_headers.h"
#include "commands/metrics/metrics_select.h"
#include "platform/result.h"

namespace vantrel::commands::metrics {

struct MetricsCreateOptions {
  std::string name;
  std::string endpoint;
  HeaderFlagValues headers;
};

struct MetricsUpdateOptions {
  MetricsSelector selector;
  std::optional<std::string> newName;
  std::optional<std::string> endpoint;
  HeaderFlagValues headers;
  bool noHeaders = false;
  bool yes = false;
};

struct MetricsDeleteOptions {
  MetricsSelector selector;
  bool yes = false;
};

// --endpoint when given: it must be single-line text beginning with "https://".
Result<std::optional<std::string>> metricsEndpointFlag(const core::Flags& flags);

Result<MetricsCreateOptions> parseMetricsCreate(const core::Flags& flags);
Result<MetricsUpdateOptions> parseMetricsUpdate(const core::Flags& flags);
Result<MetricsDeleteOptions> parseMetricsDelete(const core::Flags& flags);

Status runMetricsList(const core::NoOptions& options, core::Env& env);
Status runMetricsGet(const MetricsSelector& options, core::Env& env);
Status runMetricsCreate(const MetricsCreateOptions& options, core::Env& env);
Status runMetricsUpdate(const MetricsUpdateOptions& options, core::Env& env);
Status runMetricsDelete(const MetricsDeleteOptions& options, core::Env& env);

void configureMetricsList(core::Leaf& leaf);
void configureMetricsGet(core::Leaf& leaf);
void configureMetricsCreate(core::Leaf& leaf);
void configureMetricsUpdate(core::Leaf& leaf);
void configureMetricsDelete(core::Leaf& leaf);

}  // namespace vantrel::commands::metrics
