#pragma once
// The credential store interfaces: one personal access token per API origin and profile. A store
// offers what it can; callers test for the other interfaces with dynamic_cast. "Nothing stored
// under the key" is the not-exist condition, tested with isNotExist, never by text.
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/system_error.h"

namespace vantrel::auth {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Stores the token under the key, replacing an earlier one.
  virtual Status set(const std::string& key, const std::string& token) = 0;
  // The store's text form ("keyring:vantrel", "file:<path>").
  virtual std::string toString() const = 0;
};

class CredentialLoader {
 public:
  virtual ~CredentialLoader() = default;
  // The token under the key, or the not-exist condition.
  virtual Result<std::string> get(const std::string& key) = 0;
  virtual std::string toString() const = 0;
};

class CredentialDeleter {
 public:
  virtual ~CredentialDeleter() = default;
  // Removes the key; a key that is not there gives the not-exist condition.
  virtual Status remove(const std::string& key) = 0;
  virtual std::string toString() const = 0;
};

// A store that can prove a write would work without writing a token.
class CredentialChecker {
 public:
  virtual ~CredentialChecker() = default;
  virtual Status check() = 0;
};

// Whether the chain holds the not-exist condition (nothing stored under the key).
inline bool isNotExist(const ErrorPtr& err) { return platform::isNotExist(err); }

// The key of a profile's token in every store: the normalized origin (scheme, host and port in
// lower case, no default port, no path), "|" and the profile name. Normalizing here means an
// origin written by hand in another form still finds the token that login stored. An origin
// that does not normalize is used trimmed, as written.
std::string credentialKey(std::string_view origin, std::string_view profile);

}  // namespace vantrel::auth
