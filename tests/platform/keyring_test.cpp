// The Secret Service keyring against a real gnome-keyring-daemon on a private session bus, and
// its bounded waits when no bus answers. Every libsecret call runs in a child process of its
// own, so no test sees another's bus connection.
#include "platform/keyring.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/system_error.h"
#include "support/self_process.h"
#include "support/temp_dir.h"

namespace vantrel::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using vantrel::testing::childPassed;

// Second guard beside the DISABLED_ prefix: if someone runs disabled tests by hand, the children
// skip themselves and do not touch that user's own keyring. Only the exact value "1" counts.
bool childRole(const char* variable) {
  const char* v = std::getenv(variable);
  return v != nullptr && std::string(v) == "1";
}

using vantrel::testing::messageOf;

// Runs `lookup` and tells how long it took.
template <class F>
milliseconds timed(F&& f) {
  // The steady clock does not jump when the system time is set, so the bounds checked with it
  // hold. The call runs on this thread, and one that never returns hangs the test.
  auto start = steady_clock::now();
  f();
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// ---- Children: run only when re-executed by the tests further down. ----

TEST(DISABLED_SecretServiceSession, StoresReadsAndRemovesSecrets) {
  if (!childRole("VANTREL_SECRET_SERVICE_SESSION")) GTEST_SKIP() << "runs only inside its private session";
  auto keyring = newSecretServiceKeyring();
  ASSERT_TRUE(keyring->isSystemKeyring());
  const std::string account = "https://api.vantrel.dev|default";

  // Asked before anything is stored, so the result has to be a not-exist error and not an empty
  // token.
  auto missing = keyring->get("vantrel", account);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(isNotExist(missing.error())) << messageOf(missing.error());

  ASSERT_EQ(keyring->set("vantrel", account, "first token"), nullptr);
  ASSERT_EQ(keyring->set("vantrel", account, "vtl_pat_ü \"quoted\""), nullptr);
  // This entry differs from the first only in the account and the next one only in the service, so
  // mixing up either attribute would change a result below.
  ASSERT_EQ(keyring->set("vantrel", "https://api.vantrel.dev|work", "other"), nullptr);
  ASSERT_EQ(keyring->set("elsewhere", account, "not ours"), nullptr);

  auto got = keyring->get("vantrel", account);
  ASSERT_TRUE(got.ok()) << messageOf(got.error());
  EXPECT_EQ(*got, "vtl_pat_ü \"quoted\"") << "a second set replaces the first";
  EXPECT_EQ(*keyring->get("vantrel", "https://api.vantrel.dev|work"), "other");

  ASSERT_EQ(keyring->remove("vantrel", account), nullptr);
  EXPECT_TRUE(isNotExist(keyring->get("vantrel", account).error()));
  // Removing twice is reported as not-exist; it is neither a success nor a general failure.
  EXPECT_TRUE(isNotExist(keyring->remove("vantrel", account)));
  EXPECT_EQ(*keyring->get("elsewhere", account), "not ours") << "the service name separates entries";
}

TEST(DISABLED_SecretServiceSession, ItemsCarryTheDocumentedAttributes) {
  if (!childRole("VANTREL_SECRET_SERVICE_SESSION")) GTEST_SKIP() << "runs only inside its private session";
  if (::access("/usr/bin/secret-tool", X_OK) != 0) GTEST_SKIP() << "secret-tool (libsecret-tools) is not installed";
  auto keyring = newSecretServiceKeyring();
  // The account contains a |, which is why the lookup command puts it in single quotes: the shell
  // would otherwise start a pipeline.
  ASSERT_EQ(keyring->set("vantrel", "https://a.example|p", "shared-token"), nullptr);
  // Another client finds the entry by the attributes alone.
  FILE* p = ::popen("secret-tool lookup service vantrel account 'https://a.example|p'", "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  // Exact comparison of the bytes read, so a newline added to the stored secret would fail here.
  EXPECT_EQ(std::string(buf, n), "shared-token");
}

// Locks the default collection the way a desktop does after a time-out.
void lockDefaultCollection() {
  // GLib calls need the error pointer to be null on entry and set it when they fail. The
  // assertions in this helper only leave the helper, not the test that called it.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // The lookup can return null without an error when no collection has the alias, hence the two
  // messages.
  ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  // Frees the list nodes only; the collection it pointed to is released by its own unref.
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  // Comes after the releases, so they happen even when this assertion returns early. The lock call
  // returns how many objects were locked, and one was passed.
  ASSERT_EQ(locked, 1) << (error != nullptr ? error->message : "nothing locked");
}

// Has to stay last in its suite: the three tests run in one session in the order they are defined,
// and nothing unlocks the collection again.
TEST(DISABLED_SecretServiceSession, LockedCollectionIsAFailureNotAMissingEntry) {
  if (!childRole("VANTREL_SECRET_SERVICE_SESSION")) GTEST_SKIP() << "runs only inside its private session";
  auto keyring = newSecretServiceKeyring(milliseconds(2000));
  // Stored before locking, so the entry does exist and a not-exist answer below would be wrong.
  ASSERT_EQ(keyring->set("vantrel", "k|locked", "token"), nullptr);
  lockDefaultCollection();
  // The unlock prompt cannot be shown here, so it is dismissed.
  Result<std::string> got = std::string();
  Status removed, stored;
  // The keyring may wait 2000 ms; the limit of twice that leaves room for a slow machine while
  // still catching a call that hangs.
  EXPECT_LT(timed([&] { got = keyring->get("vantrel", "k|locked"); }), milliseconds(4000));
  EXPECT_LT(timed([&] { removed = keyring->remove("vantrel", "k|locked"); }), milliseconds(4000));
  EXPECT_LT(timed([&] { stored = keyring->set("vantrel", "k|other", "token"); }), milliseconds(4000));
  ASSERT_FALSE(got.ok());
  // A not-exist answer would make a locked token look like one that was never stored.
  EXPECT_FALSE(isNotExist(got.error())) << messageOf(got.error());
  ASSERT_NE(removed, nullptr);
  EXPECT_FALSE(isNotExist(removed)) << messageOf(removed);
  EXPECT_NE(stored, nullptr);
}

TEST(DISABLED_NoSecretService, EveryCallFailsInBoundedTime) {
  if (!childRole("VANTREL_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs only when re-executed";
  // Shorter wait than in the locked case, with 2500 ms allowed per call. Both bus tests below run
  // this same child with a different bus address.
  auto keyring = newSecretServiceKeyring(milliseconds(1000));
  Result<std::string> got = std::string();
  Status stored, removed;
  EXPECT_LT(timed([&] { got = keyring->get("vantrel", "k"); }), milliseconds(2500));
  EXPECT_LT(timed([&] { stored = keyring->set("vantrel", "k", "v"); }), milliseconds(2500));
  EXPECT_LT(timed([&] { removed = keyring->remove("vantrel", "k"); }), milliseconds(2500));
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(isNotExist(got.error())) << "an unreachable keyring is no empty keyring";
  EXPECT_NE(stored, nullptr);
  // A null status means success, so failure is established before its kind is examined.
  ASSERT_NE(removed, nullptr);
  EXPECT_FALSE(isNotExist(removed));
}

// ---- The tests proper. ----

TEST(SecretServiceKeyring, AgainstGnomeKeyringInAPrivateSession) {
  if (auto why = vantrel::testing::secretServiceUnavailable()) GTEST_SKIP() << *why;
  vantrel::testing::TempDir home;
  // One child runs the whole suite, so its tests share a session bus and a keyring kept under the
  // temporary home.
  auto run = vantrel::testing::runUnderSecretService("DISABLED_SecretServiceSession.*", home.path().string());
  if (vantrel::testing::childNeverStarted(run)) GTEST_SKIP() << "no Secret Service can be had here: " << run.output;
  EXPECT_TRUE(childPassed(run)) << run.output;
  // A run with skipped tests still counts as passed, so the output is searched too: a skip inside
  // the session fails this test.
  EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
}

TEST(SecretServiceKeyring, MissingBusFailsFast) {
  vantrel::testing::TempDir tmp;
  // The address names a socket in a new, empty directory, so connecting fails at once.
  auto run = vantrel::testing::rerunSelf("DISABLED_NoSecretService.*",
                                         {{"VANTREL_NO_SECRET_SERVICE", "1"},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp.path() / "no-bus").string()},
                                          {"DISPLAY", ""}});
  EXPECT_TRUE(childPassed(run)) << run.output;
}

TEST(SecretServiceKeyring, SilentBusIsAbandonedAtTheDeadline) {
  // A bus that accepts the connection and never answers: the call must not hang.
  vantrel::testing::TempDir tmp;
  std::string path = (tmp.path() / "silent-bus").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, so that at least one zero byte of the cleared structure remains to end the
  // path.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into this backlog without an accept call. The child's connect
  // therefore succeeds, and its first request waits for an answer that never comes.
  ASSERT_EQ(::listen(listener, 16), 0);
  // Returns after the child has ended, so the listener stays open for its whole run. Closed
  // earlier, it would turn the silent bus into a refused connection.
  auto run = vantrel::testing::rerunSelf(
      "DISABLED_NoSecretService.*",
      {{"VANTREL_NO_SECRET_SERVICE", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path}, {"DISPLAY", ""}});
  ::close(listener);
  EXPECT_TRUE(childPassed(run)) << run.output;
}

}  // namespace
}  // namespace vantrel::platform
