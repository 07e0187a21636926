/*
 * Checks the rules for storing secrets in the Windows credential store, namely target names, size
 * limits and the not-found error, along with the text shown when the tool is started without a
 * console.
 */
#include "platform/windows_credentials.h"

#include <gtest/gtest.h>

#include "platform/system_error.h"

namespace vantrel::platform {
namespace {

TEST(WindowsCredentialRules, TargetNameJoinsServiceAndAccount) {
  EXPECT_EQ(credentialTarget("vantrel", "https://api.vantrel.dev|default"), "vantrel:https://api.vantrel.dev|default");
  // The colon stays even when the account is empty.
  EXPECT_EQ(credentialTarget("vantrel", ""), "vantrel:");
}

TEST(WindowsCredentialRules, SizeLimits) {
  struct Case {
    const char* name;
    std::size_t service;
    std::size_t secret;
    bool refused;
  } cases[] = {
      {"typical", 7, 73, false},          {"secret at the limit", 7, 2560, false},
      {"secret one over", 7, 2561, true}, {"service just under", 511, 10, false},
      {"service at 512", 512, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the lengths matter, so filler strings are enough. A secret may have 2560 bytes but not
    // 2561, while a service name must stay below 512.
    Status err = checkCredentialSize(std::string(c.service, 's'), std::string(c.secret, 'x'));
    EXPECT_EQ(err != nullptr, c.refused);
    if (err) {
      EXPECT_EQ(err->message(), "data passed to Set was too big");
    }
  }
}

TEST(WindowsCredentialRules, NotFoundIsTheNotExistCondition) {
  ErrorPtr err = credentialNotFound();
  EXPECT_TRUE(isNotExist(err));
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test and
  // more text may follow.
  EXPECT_EQ(err->message().rfind("secret not found in keyring", 0), 0u) << err->message();
}

TEST(WindowsConsoleRules, StartedWithoutConsoleText) {
  EXPECT_EQ(startedWithoutConsoleText(),
            "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
}

}  // namespace
}  // namespace vantrel::platform
