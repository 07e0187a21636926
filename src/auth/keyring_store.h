#pragma once
// The keyring credential store over the operating system's credential store (the Secret Service
// on Linux). Every entry uses the service name "vantrel", the credential key as account name and
// the token as secret.
#include <functional>
#include <memory>
#include <string>

#include "auth/credential_store.h"
#include "platform/keyring.h"

namespace vantrel::auth {

using KeyringBackend = platform::Keyring;

inline constexpr const char* kKeyringService = "vantrel";

class KeyringStore final : public CredentialStore, public CredentialLoader, public CredentialDeleter {
 public:
  // Use newKeyringStore.
  explicit KeyringStore(std::shared_ptr<KeyringBackend> backend) : backend_(std::move(backend)) {}

  // "keyring:vantrel".
  std::string toString() const override;
  // A failure of the backend is returned unchanged.
  Status set(const std::string& key, const std::string& token) override;
  // A not-found answer of the backend becomes the not-exist condition.
  Result<std::string> get(const std::string& key) override;
  Status remove(const std::string& key) override;

 private:
  std::shared_ptr<KeyringBackend> backend_;
};

// A backend that is missing or not the system keyring gives auth::Error type "config", code
// "CONFIG", "system keyring is required", exit 12.
Result<std::shared_ptr<KeyringStore>> newKeyringStore(std::shared_ptr<KeyringBackend> backend);

// Where the system keyring store gets its backend.
using KeyringBackendSource = std::function<Result<std::shared_ptr<KeyringBackend>>()>;
// The default source: the Secret Service backend, which connects to nothing until first used.
Result<std::shared_ptr<KeyringBackend>> systemKeyringBackend();

// The keyring store over the source's backend; a failing source gives "system keyring is
// required" like a missing backend.
Result<std::shared_ptr<KeyringStore>> newSystemKeyringStore(const KeyringBackendSource& source = systemKeyringBackend);

// No error stays none; the not-exist condition, or an error whose not-found query answers true,
// becomes the not-exist condition; anything else is returned unchanged.
ErrorPtr mapKeyringError(const ErrorPtr& err);

}  // namespace vantrel::auth
