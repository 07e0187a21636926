/*
 * Keeps secrets in a map and logs each call before anything else, so a call scripted to fail still
 * shows in the log. A null Status means success.
 */
#include "support/fake_keyring.h"

#include "platform/system_error.h"

namespace vantrel::testing {

Status FakeKeyring::remove(const std::string& service, const std::string& account) {
  // The log word is "delete", unlike the method's name.
  calls.push_back("delete " + service + " " + account);
  // A scripted error comes before the erase, so the items stay untouched.
  if (failWith) return failWith;
  if (items.erase({service, account}) == 0) return platform::notExistError("secret not found in keyring");
  return nullptr;
}

Result<std::string> FakeKeyring::get(const std::string& service, const std::string& account) {
  calls.push_back("get " + service + " " + account);
  if (failWith) return failWith;
  auto it = items.find({service, account});
  if (it == items.end()) return platform::notExistError("secret not found in keyring");
  return it->second;
}

Status FakeKeyring::set(const std::string& service, const std::string& account, const std::string& secret) {
  calls.push_back("set " + service + " " + account);
  if (failWith) return failWith;
  items[{service, account}] = secret;
  return nullptr;
}

}  // namespace vantrel::testing
