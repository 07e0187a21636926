/*
 * Builds the error values that the auth code returns, all through one helper that pairs a type
 * word and a code with a process exit code. A fixed text drops whatever caused the failure, while
 * usageError and authenticationError pass the caller's text through. storeWriteError works from
 * the other end: it looks at a finished failure and picks the text the user will see.
 */
#include "auth/error.h"

#include "platform/exit_code.h"

namespace vantrel::auth {

namespace {

ErrorPtr make(const char* typ, const char* code, std::string message, int exit) {
  return std::make_shared<Error>(typ, code, std::move(message), exit);
}

}  // namespace

ErrorPtr usageError(std::string message) { return make("usage", "USAGE", std::move(message), exitcode::Usage); }

ErrorPtr authenticationError(std::string message) {
  return make("authentication", "UNAUTHENTICATED", std::move(message), exitcode::Authentication);
}

ErrorPtr storeError() { return make("store", "CREDENTIAL_STORE", "credential store failed", exitcode::Config); }

ErrorPtr compatibilityError() {
  return make("compatibility", "INCOMPATIBLE_IDENTITY", "user identity is incompatible", exitcode::Compatibility);
}

ErrorPtr networkError() { return make("network", "NETWORK", "network error", exitcode::Network); }

ErrorPtr retryableError() { return make("retryable", "RETRYABLE", "request may be retried", exitcode::Retryable); }

ErrorPtr unknownOutcomeError() {
  return make("unknown_outcome", "UNKNOWN_OUTCOME", "mutation outcome is unknown; do not retry blindly",
              exitcode::UnknownOutcome);
}

// Type, code and exit code equal those of unknownOutcomeError, so only the message tells the two
// apart.
ErrorPtr cleanupUnknownOutcomeError() {
  return make("unknown_outcome", "UNKNOWN_OUTCOME", "credential cleanup outcome is unknown; do not retry blindly",
              exitcode::UnknownOutcome);
}

ErrorPtr emailNotVerifiedError() {
  return make("authorization", "EMAIL_NOT_VERIFIED",
              "your email address is not verified yet; enter the 6-digit code we emailed you in the "
              "Vantrel dashboard (Billing or Profile), then log in again",
              exitcode::Authorization);
}

// Shares its type and exit code with authenticationError; a caller that must tell a bad code from
// a bad login has to compare the code.
ErrorPtr mfaCodeRejectedError() {
  return make("authentication", "MFA_CODE_REJECTED",
              "the authenticator code is wrong or was already used; wait for the next code from your "
              "app and log in again",
              exitcode::Authentication);
}

ErrorPtr credentialFileTooLargeError(std::size_t limit) {
  return make("store", kCredentialFileTooLarge,
              "credential file would exceed " + std::to_string(limit) +
                  " bytes; log out of profiles you no longer use to make room",
              exitcode::Config);
}

// The search covers the whole chain, so a wrapped size refusal is found too and comes back with
// its wrapper intact. There is no branch for success, so pass only a real failure.
ErrorPtr storeWriteError(const ErrorPtr& failure) {
  if (const auto* own = findInChain<Error>(failure); own != nullptr && own->code() == kCredentialFileTooLarge) {
    return failure;
  }
  return storeError();
}

}  // namespace vantrel::auth
