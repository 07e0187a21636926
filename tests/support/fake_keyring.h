#pragma once
// An in-memory keyring that records every call, with failures that a test can script.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyring.h"

namespace vantrel::testing {

class FakeKeyring final : public platform::Keyring {
 public:
  explicit FakeKeyring(bool systemKeyring = true) : system_(systemKeyring) {}

  Status remove(const std::string& service, const std::string& account) override;
  Result<std::string> get(const std::string& service, const std::string& account) override;
  bool isSystemKeyring() const override { return system_; }
  Status set(const std::string& service, const std::string& account, const std::string& secret) override;

  // Every call as "<op> <service> <account>", in order.
  std::vector<std::string> calls;
  // (service, account) -> secret.
  std::map<std::pair<std::string, std::string>, std::string> items;
  // When set, every call fails with this error instead.
  ErrorPtr failWith;

 private:
  bool system_;
};

}  // namespace vantrel::testing
