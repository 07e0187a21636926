/*
 * Checks the credential store that sits on a KeyringBackend: how it passes keys on, how it
 * translates failures, and when it refuses to be built. Most tests use a FakeKeyring that records
 * calls or fails on demand. The real system keyring is covered by a pair of tests: one starts a
 * child process under a private Secret Service, and the child runs the round trip, which is
 * disabled in ordinary runs. The two depend on each other through the test's name and an
 * environment variable.
 */
#include "auth/keyring_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "auth/error.h"
#include "support/fake_keyring.h"
#include "support/self_process.h"
#include "support/temp_dir.h"

namespace vantrel::auth {
namespace {

using vantrel::testing::FakeKeyring;

// A keyring failure of another library that can say it stands for a missing entry.
class LibraryError final : public vantrel::Error, public platform::NotFoundQuery {
 public:
  explicit LibraryError(bool notFound) : notFound_(notFound) {}
  std::string message() const override { return "library failure"; }
  bool notFound() const override { return notFound_; }

 private:
  bool notFound_;
};

// Returns void because GoogleTest's ASSERT macros need it. A failed ASSERT_NE leaves only this
// helper, not the test that called it.
void expectKeyringRequired(const ErrorPtr& err) {
  auto* e = findInChain<Error>(err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type(), "config");
  EXPECT_EQ(e->code(), "CONFIG");
  EXPECT_EQ(e->message(), "system keyring is required");
  EXPECT_EQ(e->exitCode(), 12);
}

TEST(KeyringStore, PassesEntriesUnderTheServiceName) {
  auto backend = std::make_shared<FakeKeyring>();
  auto store = newKeyringStore(backend);
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->toString(), "keyring:vantrel");
  ASSERT_EQ((*store)->set("https://a.example|default", "tok"), nullptr);
  EXPECT_EQ(*(*store)->get("https://a.example|default"), "tok");
  ASSERT_EQ((*store)->remove("https://a.example|default"), nullptr);
  EXPECT_TRUE(isNotExist((*store)->get("https://a.example|default").error()));
  EXPECT_TRUE(isNotExist((*store)->remove("https://a.example|default")));
  // The last get and delete appear although the entry was already gone, so the store asks the
  // backend each time and remembers nothing. Each call carries the service name first, then the
  // key unchanged.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{
                                "set vantrel https://a.example|default", "get vantrel https://a.example|default",
                                "delete vantrel https://a.example|default", "get vantrel https://a.example|default",
                                "delete vantrel https://a.example|default"}));
}

TEST(KeyringStore, BackendFailures) {
  struct Case {
    const char* name;
    ErrorPtr failure;
    bool notExist;  // Get and Delete report nothing stored; otherwise the failure passes unchanged
  };
  // A missing entry is recognised directly, through a wrapper, or by an error that answers
  // notFound() with true. Implementing the query is not enough: the row that answers false passes
  // through like the locked collection.
  const Case cases[] = {
      {"not-exist condition", platform::notExistError("gone"), true},
      {"wrapped not-exist", makeError("outer", platform::notExistError("gone")), true},
      {"not-found query true", std::make_shared<LibraryError>(true), true},
      {"not-found query false", std::make_shared<LibraryError>(false), false},
      {"locked collection", makeError("secret service lookup: collection is locked"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<FakeKeyring>();
    backend->failWith = c.failure;
    auto store = *newKeyringStore(backend);
    auto got = store->get("k");
    Status removed = store->remove("k");
    EXPECT_EQ(isNotExist(got.error()), c.notExist);
    EXPECT_EQ(isNotExist(removed), c.notExist);
    if (!c.notExist) {
      // These compare pointers, so the very same error object must come back, not a copy or a
      // wrapper with equal text.
      EXPECT_EQ(got.error(), c.failure);
      EXPECT_EQ(removed, c.failure);
    }
    // A write has no "nothing stored" case, so even a not-exist failure is returned as it is.
    EXPECT_EQ(store->set("k", "v"), c.failure) << "Set returns the failure unchanged";
  }
  EXPECT_EQ(mapKeyringError(nullptr), nullptr);
}

TEST(KeyringStore, RequiresTheSystemKeyring) {
  // A null backend, a fake built with false and an opener that fails must all end in the same
  // configuration error, without the opener's own text.
  expectKeyringRequired(newKeyringStore(nullptr).error());
  expectKeyringRequired(newKeyringStore(std::make_shared<FakeKeyring>(false)).error());
  expectKeyringRequired(newSystemKeyringStore([]() -> Result<std::shared_ptr<KeyringBackend>> {
                          return makeError("no keyring");
                        }).error());
  auto fake = std::make_shared<FakeKeyring>();
  auto store = newSystemKeyringStore(
      [fake]() -> Result<std::shared_ptr<KeyringBackend>> { return std::shared_ptr<KeyringBackend>(fake); });
  ASSERT_TRUE(store.ok());
}

// Names of this process's threads; GDBus runs its connections on a thread named "gdbus".
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    names.push_back(vantrel::testing::readFile(task.path() / "comm"));
  }
  return names;
}

TEST(KeyringStore, SystemStoreIsBuiltWithoutTouchingTheBus) {
  auto store = newSystemKeyringStore();
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->toString(), "keyring:vantrel");
  // The kernel ends each comm value with a newline, so this looks for a substring; an equality
  // test would never match.
  for (const auto& name : threadNames()) EXPECT_EQ(name.find("gdbus"), std::string::npos);
}

// GoogleTest skips names starting with DISABLED_ unless told otherwise. Renaming this suite means
// changing the filter in the test that launches it.
TEST(DISABLED_KeyringStoreSession, SystemStoreRoundTrip) {
  const char* inside = std::getenv("VANTREL_SECRET_SERVICE_SESSION");
  if (inside == nullptr || std::string(inside) != "1") GTEST_SKIP() << "runs only inside its private session";
  auto store = newSystemKeyringStore();
  ASSERT_TRUE(store.ok());
  // The key is built from an untidy origin and later read with the tidy one. Upper case, the
  // default port 443 and the trailing slash must all vanish, or the second lookup would find
  // nothing.
  std::string key = credentialKey("HTTPS://API.vantrel.dev:443/", "default");
  EXPECT_TRUE(isNotExist((*store)->get(key).error()));
  ASSERT_EQ((*store)->set(key, "vtl_pat_token"), nullptr);
  auto got = (*store)->get(credentialKey("https://api.vantrel.dev", "default"));
  ASSERT_TRUE(got.ok()) << got.error()->message();
  EXPECT_EQ(*got, "vtl_pat_token");
  ASSERT_EQ((*store)->remove(key), nullptr);
  EXPECT_TRUE(isNotExist((*store)->remove(key)));
}

TEST(KeyringStore, AgainstGnomeKeyringInAPrivateSession) {
  if (auto why = vantrel::testing::secretServiceUnavailable()) GTEST_SKIP() << *why;
  vantrel::testing::TempDir home;
  auto run = vantrel::testing::runUnderSecretService("DISABLED_KeyringStoreSession.*", home.path().string());
  // An environment that cannot start the child is a skip; once the child has started, a failure in
  // it counts as a real failure.
  if (vantrel::testing::childNeverStarted(run)) GTEST_SKIP() << "no Secret Service can be had here: " << run.output;
  EXPECT_TRUE(vantrel::testing::childPassed(run)) << run.output;
  // A skipped test does not make the child fail, so a pass alone could mean the round trip never
  // ran. Looking for the word in the output rules that out.
  EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vantrel::auth
