// `setup` through Execute.
#include <gtest/gtest.h>

#include "auth/error.h"
#include "login_fixture.h"

namespace vantrel::commands::auth {
namespace {

using namespace login_testing;

class SetupTest : public LoginFixture {};

TEST_F(SetupTest, RefusesWithoutAPersonBeforeLookingAtAnything) {
  // With Config null, a step past the terminal check would end in the CONFIG error seen at the end
  // of this test. Getting USAGE here therefore proves that the check for a person comes first.
  inv.Config = nullptr;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"setup", "--agent"}, std::vector<std::string>{"setup", "--non-interactive"}}) {
    SCOPED_TRACE(args[1]);
    expectError(run(args), "setup", {2, "usage", "USAGE", "setup requires an interactive terminal"});
  }
  inv.IsTerminal = [](io::Reader*) { return false; };
  expectError(run({"setup"}), "setup", {2, "usage", "USAGE", "setup requires an interactive terminal"});
  // Without the probe a string reader is no console.
  inv.IsTerminal = nullptr;
  expectError(run({"setup"}), "setup", {2, "usage", "USAGE", "setup requires an interactive terminal"});
  EXPECT_TRUE(log->empty());

  // Config is still null, but the probe now says yes. The failure moves from exit 2 to exit 12.
  inv.IsTerminal = [](io::Reader*) { return true; };
  expectError(run({"setup"}), "setup", {12, "config", "CONFIG", "configuration is required"});
}

TEST_F(SetupTest, LogsInTheActiveProfileWithTheDefaultScopes) {
  // The command line below names no profile, so the choice stored here has to decide which one is
  // logged in.
  ASSERT_EQ(repo->use("prod"), nullptr);
  auto r = run({"setup", "--credential-store", "file"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value e = envelope(r);
  EXPECT_EQ(e["command"], "setup");
  EXPECT_EQ(e["data"]["profile"], "prod");
  EXPECT_EQ(e["data"]["credentialStore"], "file");
  EXPECT_EQ(e["data"]["identity"], sampleIdentityData());
  ASSERT_EQ(e["warnings"].size(), 1u);
  EXPECT_EQ(e["warnings"][0]["code"], "FILE_CREDENTIAL_STORE");
  EXPECT_EQ(backend->createdScopes, (Calls{"profile:read", "runners:read", "schedules:read", "products:read",
                                           "providers:ssh-keys:read", "subscriptions:read"}));
  // 720 hours are 30 days, counted from kNow and compared exactly, with no tolerance for time
  // spent in the run.
  EXPECT_EQ(backend->createdExpiry, kNow + std::chrono::hours(720));
  // Read back from the store itself, since the envelope only reports where the token is said to
  // be.
  auto stored = fileStore->get(kKey);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, backend->pat);
}

TEST_F(SetupTest, NamedProfileIsTakenAsGiven) {
  expectError(run({"setup", "--profile", "staging"}), "setup", {12, "config", "CONFIG", "profile does not exist"});
  // The leading blank is not trimmed: " prod" is unknown although "prod" exists, as the run below
  // shows.
  expectError(run({"setup", "--profile", " prod"}), "setup", {12, "config", "CONFIG", "profile does not exist"});
  EXPECT_TRUE(log->empty());
  auto r = run({"--profile", "prod", "setup"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(keyring->items.at(kKey), backend->pat);
}

TEST_F(SetupTest, StoreCheckFailsBeforeAnyPrompt) {
  spoilFileStore();
  expectError(run({"setup", "--credential-store", "file"}), "setup",
              {12, "store", "CREDENTIAL_STORE",
               std::string(vantrel::auth::storeUnusableMessage(vantrel::auth::StoreKind::File))});
  EXPECT_TRUE(log->empty());
  // This run names no store, so the spoiled file store does not stop it and it gets as far as
  // authentication.
  backend->authenticateError = vantrel::auth::emailNotVerifiedError();
  expectError(run({"setup"}), "setup",
              {4, "authorization", "EMAIL_NOT_VERIFIED", vantrel::auth::emailNotVerifiedError()->message()});
}

}  // namespace
}  // namespace vantrel::commands::auth
