/*
 * Passes token operations on to a keyring backend under one fixed service name.
 * newSystemKeyringStore asks its source for a backend and leaves the fitness test to
 * newKeyringStore; a failure at either step gives the same config error, without the cause. get
 * and remove send backend failures through mapKeyringError, so a missing secret can be tested with
 * isNotExist.
 */
#include "auth/keyring_store.h"

#include "auth/error.h"
#include "platform/exit_code.h"

namespace vantrel::auth {

namespace {

ErrorPtr keyringRequired() {
  return std::make_shared<Error>("config", "CONFIG", "system keyring is required", exitcode::Config);
}

}  // namespace

std::string KeyringStore::toString() const { return std::string("keyring:") + kKeyringService; }

Status KeyringStore::set(const std::string& key, const std::string& token) {
  return backend_->set(kKeyringService, key, token);
}

Result<std::string> KeyringStore::get(const std::string& key) {
  auto secret = backend_->get(kKeyringService, key);
  if (!secret) return mapKeyringError(secret.error());
  return secret;
}

// Success passes through the mapping too, since it returns null for null.
Status KeyringStore::remove(const std::string& key) { return mapKeyringError(backend_->remove(kKeyringService, key)); }

Result<std::shared_ptr<KeyringStore>> newKeyringStore(std::shared_ptr<KeyringBackend> backend) {
  if (!backend || !backend->isSystemKeyring()) return keyringRequired();
  return std::make_shared<KeyringStore>(std::move(backend));
}

Result<std::shared_ptr<KeyringBackend>> systemKeyringBackend() { return platform::newSecretServiceKeyring(); }

Result<std::shared_ptr<KeyringStore>> newSystemKeyringStore(const KeyringBackendSource& source) {
  if (!source) return keyringRequired();
  auto backend = source();
  if (!backend) return keyringRequired();
  return newKeyringStore(std::move(*backend));
}

ErrorPtr mapKeyringError(const ErrorPtr& err) {
  if (!err) return nullptr;
  if (platform::isNotExist(err)) return platform::notExistError("secret not found in keyring");
  // The not-found query may sit on a wrapped cause, so the walk covers the whole chain, and a link
  // that answers false does not end it. The raw pointers stay valid because err owns the chain.
  for (const vantrel::Error* e = err.get(); e != nullptr; e = e->cause().get()) {
    if (auto* query = dynamic_cast<const platform::NotFoundQuery*>(e); query != nullptr && query->notFound()) {
      return platform::notExistError("secret not found in keyring");
    }
  }
  return err;
}

}  // namespace vantrel::auth
