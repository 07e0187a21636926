#pragma once
// The error of every operation of the auth package: a type word, a code, a message and the exit
// code it stands for. It never carries its cause; only a time-out marker may wrap it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace vantrel::auth {

class Error final : public vantrel::Error {
 public:
  Error(std::string typ, std::string code, std::string message, int exit)
      : typ_(std::move(typ)), code_(std::move(code)), message_(std::move(message)), exit_(exit) {}

  std::string message() const override { return message_; }
  std::optional<int> exitCode() const override { return exit_; }
  const std::string& type() const { return typ_; }
  const std::string& code() const { return code_; }

 private:
  std::string typ_;
  std::string code_;
  std::string message_;
  int exit_;
};

// The shared kinds, one constructor each.
ErrorPtr usageError(std::string message);
ErrorPtr authenticationError(std::string message = "authentication failed");
ErrorPtr storeError();
ErrorPtr compatibilityError();
ErrorPtr networkError();
ErrorPtr retryableError();
ErrorPtr unknownOutcomeError();
ErrorPtr cleanupUnknownOutcomeError();
ErrorPtr emailNotVerifiedError();
ErrorPtr mfaCodeRejectedError();

// A write the file store refused because the credential file would grow past the size its
// readers accept. Unlike other store failures it reaches the user with its own text.
inline constexpr const char* kCredentialFileTooLarge = "CREDENTIAL_FILE_TOO_LARGE";
ErrorPtr credentialFileTooLargeError(std::size_t limit);
// What a caller reports for a failed write to a credential store: the store kind, or the store's
// own refusal when it is one the user can act on (credentialFileTooLargeError).
ErrorPtr storeWriteError(const ErrorPtr& failure);

}  // namespace vantrel::auth
