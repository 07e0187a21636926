#pragma once
// The operating system's credential store: secrets kept under a service name and an account
// name. An interface so the credential store above it can be driven by a fake in tests.
#include <chrono>
#include <memory>
#include <string>

#include "platform/result.h"

namespace vantrel::platform {

class Keyring {
 public:
  virtual ~Keyring() = default;
  // Removes the secret; a missing one gives the not-exist condition (system_error.h).
  virtual Status remove(const std::string& service, const std::string& account) = 0;
  // The stored secret; a missing one gives the not-exist condition.
  virtual Result<std::string> get(const std::string& service, const std::string& account) = 0;
  // Whether this is the operating system's own store (false for stand-ins).
  virtual bool isSystemKeyring() const = 0;
  // Stores the secret, replacing an earlier one under the same names.
  virtual Status set(const std::string& service, const std::string& account, const std::string& secret) = 0;
};

// How long one keyring call may take before it is cancelled: a locked collection waiting for an
// unlock prompt, or a session bus that does not answer, must not hang the command.
inline constexpr std::chrono::milliseconds kKeyringCallDeadline{5000};

// The Secret Service over the session bus. Items use the schema "dev.vantrel.Credential" with
// the string attributes "service" and "account", in the default collection. Nothing connects
// to the bus before the first call.
std::shared_ptr<Keyring> newSecretServiceKeyring(std::chrono::milliseconds deadline = kKeyringCallDeadline);

}  // namespace vantrel::platform
