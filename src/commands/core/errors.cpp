/*
 * Builds the command errors and reduces any failure to one of them. The mapping goes from the most
 * specific kind to the least: a command error in the chain, then configuration, then selected
 * authentication errors, then whatever carries an exit code, and last plain text as a usage error.
 * Changing that order changes which text and exit code the user gets.
 */
#include "commands/core/errors.h"

#include "api/error.h"
#include "api/redact.h"
#include "auth/error.h"
#include "config/error.h"

namespace vantrel::commands::core {

namespace {

struct Generic {
  const char* typ;
  const char* code;
  const char* message;
};

// The texts are fixed per exit code, so nothing from the underlying cause reaches the user this
// way. An unlisted code keeps its number in the caller but is described as a plain "ERROR".
Generic genericEntry(int exit) {
  // clang-format off
  switch (exit) {
    case exitcode::Usage: return {"usage", "USAGE", "invalid command input"};
    case exitcode::Authentication: return {"authentication", "UNAUTHENTICATED", "authentication failed"};
    case exitcode::Authorization: return {"authorization", "FORBIDDEN", "authorization failed"};
    case exitcode::Retryable: return {"retryable", "RETRYABLE", "request may be retried"};
    case exitcode::Network: return {"network", "NETWORK", "network error"};
    case exitcode::UnknownOutcome:
      return {"unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly"};
    case exitcode::Partial:
      return {"partial", "REVOCATION_UNCONFIRMED", "revocation or local removal was not confirmed"};
    case exitcode::Config: return {"store", "CREDENTIAL_STORE", "credential store failed"};
    case exitcode::Compatibility:
      return {"compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible"};
    default: return {"error", "ERROR", "command failed"};
  }
  // clang-format on
}

}  // namespace

CliErrorPtr usageErr(const std::string& command, const std::string& message) {
  return std::make_shared<CliError>(exitcode::Usage, command, "usage", "USAGE", message);
}

CliErrorPtr configErr(const std::string& command, const std::string& message) {
  return std::make_shared<CliError>(exitcode::Config, command, "config", "CONFIG", message);
}

CliErrorPtr cliErrorFromExit(const std::string& command, int exit) {
  Generic g = genericEntry(exit);
  return std::make_shared<CliError>(exit, command, g.typ, g.code, g.message);
}

// Changes the given error in place and returns the same pointer, so a caller must pass one it
// owns. A null error passes through.
CliErrorPtr withTimeoutCause(CliErrorPtr err, const ErrorPtr& cause) {
  if (!err) return err;
  if (err->exit == exitcode::Network && cause && chainTimedOut(cause)) {
    // Only the type, code and text change; the exit stays Network, so scripts that test the exit
    // code see no difference.
    err->typ = "timeout";
    err->code = "TIMEOUT";
    err->setMessage(kTimeoutMessage);
  }
  return err;
}

CliErrorPtr cliErrorFromCause(const std::string& command, int exit, const ErrorPtr& cause) {
  if (exit == exitcode::Usage) {
    if (const auto* refused = api::requestRefused(cause)) return usageErr(command, refused->message());
  }
  return withTimeoutCause(cliErrorFromExit(command, exit), cause);
}

CliErrorPtr writtenErr(const std::string& command, int exit) {
  // The texts stay empty because Execute returns the exit code of a written error before it reads
  // them.
  auto e = std::make_shared<CliError>();
  e->exit = exit;
  e->command = command;
  e->written = true;
  return e;
}

CliErrorPtr notImplementedErr(const std::string& command) {
  return std::make_shared<CliError>(exitcode::Compatibility, command, "compatibility", "NOT_IMPLEMENTED",
                                    command + " is not implemented");
}

CliErrorPtr mapCommandError(const std::string& command, const ErrorPtr& err, const api::Redactor& redactor) {
  if (!err) return nullptr;
  if (auto* cli = findInChain<CliError>(err)) {
    // The copy keeps the time-out rewrite away from the error still held in the chain.
    return withTimeoutCause(std::make_shared<CliError>(*cli), err);
  }
  if (auto* cfg = findInChain<config::Error>(err)) {
    return configErr(command, cfg->message());
  }
  if (auto* au = findInChain<auth::Error>(err)) {
    int exit = au->exitCode().value_or(exitcode::Internal);
    const std::string& code = au->code();
    // These cases keep their own code and message, which the generic entry would lose. Another
    // authentication error, say one with exit Authentication and a different code, falls through
    // and is reported as "UNAUTHENTICATED".
    if (exit == exitcode::Partial || code == "EMAIL_NOT_VERIFIED" || code == "TOO_MANY_TOTP_FAILURES" ||
        code == "MFA_CODE_REJECTED" || code == auth::kCredentialFileTooLarge) {
      return std::make_shared<CliError>(exit, command, au->type(), code, au->message());
    }
  }
  if (auto* coded = firstWithExitCode(err)) {
    // The whole chain is passed, not just the part with the exit code, so a time-out or a refused
    // request elsewhere in it is still found.
    return cliErrorFromCause(command, *coded->exitCode(), err);
  }
  // The parser's refusals echo what was typed; a token pasted as an argument must not be shown.
  return usageErr(command, redactor.apply(err->message()));
}

}  // namespace vantrel::commands::core
