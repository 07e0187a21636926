#pragma once
// The provider listers' failures as the commands report them. Each mapper takes a lister's
// ServiceError as it is, and reads any other failure (an API error of a lister made elsewhere)
// through the same table its call uses; what no table knows ends as the exit code it carries:
// 3, 4, 8 and 9 as the generic errors, anything else "provider response is incompatible".
#include <string>

#include "commands/core/errors.h"
#include "platform/error.h"

namespace vantrel::commands::provider {

// The listing by a Hetzner token, and the last step of every other mapper.
core::CliErrorPtr mapProviderHetznerError(const std::string& id, const ErrorPtr& err);
// The listing by a DigitalOcean token: its problem codes with their own texts and details.
core::CliErrorPtr mapProviderDigitalOceanError(const std::string& id, const ErrorPtr& err);
// Saved Hetzner tokens and their keys.
core::CliErrorPtr mapHetznerTokenError(const std::string& id, const ErrorPtr& err);
// The connection list.
core::CliErrorPtr mapDigitalOceanConnectionError(const std::string& id, const ErrorPtr& err);
// The keys of one connection: a connection that is not there or has to be connected again.
core::CliErrorPtr mapDigitalOceanConnectionUseError(const std::string& id, const ErrorPtr& err);

// The command error of an exit code: the generic one for 3, 4, 8 and 9 (with the time-out of the
// cause), exit 13 "provider response is incompatible" for any other.
core::CliErrorPtr providerHetznerCLIError(const std::string& id, int exit, const ErrorPtr& cause);

}  // namespace vantrel::commands::provider
