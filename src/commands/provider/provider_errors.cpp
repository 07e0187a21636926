/*
 * Turns the failure of a provider listing into the CliError a command reports. The map functions
 * differ only in the error table they hand to fromTable, which looks for a ServiceError first,
 * then for a refused request, and last for an exit code in the cause chain.
 * providerHetznerCLIError finishes that last case for DigitalOcean too, not just for Hetzner.
 */
#include "commands/provider/provider_errors.h"

#include "api/error.h"
#include "commands/core/provider_flags.h"
#include "commands/core/service_error.h"
#include "commands/provider/http_provider.h"
#include "platform/exit_code.h"

namespace vantrel::commands::provider {

namespace {

core::CliErrorPtr fromTable(const std::string& id, const ErrorPtr& err, const core::ErrorTable& table) {
  ErrorPtr mapped = err;
  // An error that already holds a provider ServiceError skips the table, so its text and details
  // stay as they were set. One without an api::Error goes on unchanged to the checks below.
  if (core::findServiceError(err, kProviderErrorKind) == nullptr && findInChain<api::Error>(err) != nullptr)
    mapped = core::sanitize(table, err);
  if (const core::ServiceError* e = core::findServiceError(mapped, kProviderErrorKind)) {
    std::optional<json::Value> details;
    // With "detail" alone in the map, the provider is passed as an empty string.
    if (!e->details.empty()) {
      auto provider = e->details.find("provider");
      auto detail = e->details.find("detail");
      details = core::providerProblemDetails(std::nullopt, provider == e->details.end() ? "" : provider->second,
                                             detail == e->details.end() ? "" : detail->second);
    }
    return core::withTimeoutCause(
        std::make_shared<core::CliError>(e->exit, id, e->typ, e->code, e->text, std::move(details)), mapped);
  }
  // The API client's refusal to send what the caller gave stays the caller's usage error.
  if (api::requestRefused(mapped)) return core::cliErrorFromCause(id, exitcode::Usage, mapped);
  // With no exit code in the chain, coded is null and Compatibility is used.
  const Error* coded = firstWithExitCode(mapped);
  return providerHetznerCLIError(id, coded != nullptr ? *coded->exitCode() : exitcode::Compatibility, mapped);
}

}  // namespace

core::CliErrorPtr providerHetznerCLIError(const std::string& id, int exit, const ErrorPtr& cause) {
  switch (exit) {
    case exitcode::Authentication:
    case exitcode::Authorization:
    case exitcode::Retryable:
    case exitcode::Network:
      return core::cliErrorFromCause(id, exit, cause);
    default:
      // The cause is not passed on here, so its text doesn't reach the CliError.
      return std::make_shared<core::CliError>(exitcode::Compatibility, id, "compatibility", "INCOMPATIBLE_RESPONSE",
                                              "provider response is incompatible");
  }
}

core::CliErrorPtr mapProviderHetznerError(const std::string& id, const ErrorPtr& err) {
  return fromTable(id, err, kProviderAPIErrors);
}

core::CliErrorPtr mapProviderDigitalOceanError(const std::string& id, const ErrorPtr& err) {
  return fromTable(id, err, kProviderAPIErrors);
}

core::CliErrorPtr mapHetznerTokenError(const std::string& id, const ErrorPtr& err) {
  return fromTable(id, err, kHetznerTokenErrors);
}

core::CliErrorPtr mapDigitalOceanConnectionError(const std::string& id, const ErrorPtr& err) {
  return fromTable(id, err, kDigitalOceanConnectionErrors);
}

core::CliErrorPtr mapDigitalOceanConnectionUseError(const std::string& id, const ErrorPtr& err) {
  return fromTable(id, err, kDigitalOceanConnectionUseErrors);
}

}  // namespace vantrel::commands::provider
