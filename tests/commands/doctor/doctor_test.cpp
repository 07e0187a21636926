/*
 * Runs the doctor command against fakes and compares the status of each check and the exit code.
 * The fixture puts a fake health checker, a fake verifier and a fixed clock into the invocation
 * and points HOME at an empty directory; a test then changes one of these, runs the command and
 * reads the verdicts from the JSON envelope. kFresh is the baseline, and with() states only what
 * differs from it. The final tests leave the command aside and drive the skill inspection and the
 * HTTP health check directly.
 */
#include "commands/doctor/doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/error.h"
#include "auth/verifier.h"
#include "commands/core/session_fixture.h"
#include "commands/doctor/public_health.h"
#include "commands/skill/skill_inspect.h"
#include "config/defaults.h"
#include "platform/trim.h"
#include "support/fake_service.h"
#include "support/scoped_env.h"

namespace vantrel::commands::doctor {
namespace {

using vantrel::testing::FakeService;
using vantrel::testing::ScopedEnv;

// Records each origin before it answers, so a test can prove that the service was not asked at
// all. A null failWith means healthy.
class FakeHealth final : public PublicHealthChecker {
 public:
  Status Check(const Context&, const std::string& origin) override {
    origins.push_back(origin);
    return failWith;
  }
  ErrorPtr failWith;
  std::vector<std::string> origins;
};

class FakeVerifier final : public auth::Verifier {
 public:
  Result<auth::SafeIdentity> Verify(const Context&, const std::string& origin, const std::string& token) override {
    // Origin and token are joined unchanged, so blanks around a token stay visible in the record.
    calls.push_back(origin + " " + token);
    // A set error wins over the identity, which is then never returned.
    if (failWith) return failWith;
    return identity;
  }
  auth::SafeIdentity identity;
  ErrorPtr failWith;
  std::vector<std::string> calls;
};

// Expiry times are set relative to this instant, which makes a difference of one second testable.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));  // 2026-01-01

class DoctorTest : public testing::SessionFixture {
 protected:
  // The base fixture is constructed first, so dir is ready for use here. HOME is redirected so
  // that skill copies in the real home directory cannot change the verdict, and XDG_CONFIG_HOME is
  // unset so that the configuration directory falls under that HOME.
  DoctorTest() : home_("HOME", (dir / "home").string()), xdg_("XDG_CONFIG_HOME", std::nullopt) {
    std::filesystem::create_directories(dir / "home");
    inv.PublicHealthChecker = health;
    inv.Verifier = verifier;
    inv.Now = [] { return kNow; };
    // The default identity has a scope and an hour left to live, so a test that stores a token
    // need only change what it wants to see fail.
    verifier->identity.Credential.Scopes = {"profile:read"};
    verifier->identity.Credential.ExpiresAt = platform::UtcTime::from(kNow + std::chrono::hours(1));
  }

  // The verdicts by check name, and the whole envelope.
  std::map<std::string, std::string> checks(const vantrel::testing::CommandRun& r) {
    std::map<std::string, std::string> out;
    // The envelope stays in last, so a test must call checks() before it reads last, and a second
    // call replaces it.
    last = testing::envelope(r);
    for (const auto& c : last["data"]["checks"]) out[c["name"]] = c["status"];
    return out;
  }
  void store(const std::string& token, const std::string& origin = config::kDefaultAPIOrigin,
             const std::string& profile = "default") {
    // The key is made from origin and profile together, so a test using another profile has to
    // store under that profile's own pair.
    keyring->tokens[auth::credentialKey(origin, profile)] = token;
  }

  std::shared_ptr<FakeHealth> health = std::make_shared<FakeHealth>();
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
  json::Value last;

 private:
  ScopedEnv home_;
  ScopedEnv xdg_;
};

using Verdicts = std::map<std::string, std::string>;

// Takes base by value, so kFresh itself is never altered. Checks not named in changes keep their
// status.
Verdicts with(Verdicts base, const Verdicts& changes) {
  for (const auto& [k, v] : changes) base[k] = v;
  return base;
}

// Nothing stored, the service healthy, no skill.
const Verdicts kFresh = {{"authenticated_user", "warn"},
                         {"config", "pass"},
                         {"credential", "warn"},
                         {"credential_expiry", "warn"},
                         {"credential_scopes", "warn"},
                         {"keyring", "pass"},
                         {"platform", "pass"},
                         {"public_health", "pass"},
                         {"skill", "warn"},
                         {"version", "pass"}};

TEST_F(DoctorTest, FreshSetUpWarnsAndSucceeds) {
  auto r = run({"doctor"});
  // Warnings alone leave the exit code at 0.
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(checks(r), kFresh);
  EXPECT_EQ(last["ok"], true);
  EXPECT_EQ(last["command"], "doctor");
  EXPECT_EQ(last["data"]["status"], "warn");
  EXPECT_EQ(last["meta"]["api_version"], "1");
  // Checks that warn are reported in data and do not appear among the envelope's own warnings.
  EXPECT_EQ(last["warnings"], json::Value::array());
  // checks() returns a sorted map, which hides the order and any repeated name. This list is taken
  // straight from the JSON to pin both.
  std::vector<std::string> names;
  for (const auto& c : last["data"]["checks"]) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"authenticated_user", "config", "credential", "credential_expiry",
                                             "credential_scopes", "keyring", "platform", "public_health", "skill",
                                             "version"}));
  EXPECT_EQ(health->origins, std::vector<std::string>{config::kDefaultAPIOrigin});
  // With no stored token there is nothing to verify, so the verifier must not be called.
  EXPECT_TRUE(verifier->calls.empty());
}

TEST_F(DoctorTest, UnconfiguredProfileFailsAfterWritingTheResult) {
  auto r = run({"doctor", "--profile", "nope"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one envelope, nothing after it
  // The missing profile fails two checks: config, and public_health because there is no origin to
  // ask. The keyring only warns, since it is never read.
  EXPECT_EQ(checks(r), with(kFresh, {{"config", "fail"}, {"public_health", "fail"}, {"keyring", "warn"}}));
  EXPECT_EQ(last["ok"], false);
  EXPECT_EQ(last["data"]["status"], "fail");
  // Both failures must come without a health request or a keyring read.
  EXPECT_TRUE(health->origins.empty());
  EXPECT_TRUE(keyring->reads.empty());
}

TEST_F(DoctorTest, CredentialVerdicts) {
  // The runs below name no profile, yet the verifier is expected to see the work origin, so this
  // configuration has to make work the current one.
  writeConfig("work", {{"work", testing::kWorkOrigin}});
  struct Case {
    const char* name;
    const char* stored;  // null: nothing
    ErrorPtr verifyFails;
    // Added to kNow; zero or less means the credential has expired.
    std::chrono::system_clock::duration expiresIn;
    std::vector<std::string> scopes;
    Verdicts want;
  };
  // Expiry must lie strictly after now: one second ahead passes, zero fails. An empty scope list
  // only warns. A rejected token still passes the credential check, because it was found, while
  // expiry and scopes stay at warn for lack of an identity. A token made only of blanks counts as
  // none, so it gives the fresh verdicts.
  const Case cases[] = {
      {"accepted",
       " tok ",
       nullptr,
       std::chrono::seconds(1),
       {"a"},
       with(kFresh, {{"credential", "pass"},
                     {"authenticated_user", "pass"},
                     {"credential_expiry", "pass"},
                     {"credential_scopes", "pass"}})},
      {"expires now",
       "tok",
       nullptr,
       std::chrono::seconds(0),
       {"a"},
       with(kFresh, {{"credential", "pass"},
                     {"authenticated_user", "pass"},
                     {"credential_expiry", "fail"},
                     {"credential_scopes", "pass"}})},
      {"expired, no scopes",
       "tok",
       nullptr,
       -std::chrono::hours(1),
       {},
       with(kFresh, {{"credential", "pass"}, {"authenticated_user", "pass"}, {"credential_expiry", "fail"}})},
      {"rejected",
       "tok",
       auth::authenticationError(),
       std::chrono::hours(1),
       {"a"},
       with(kFresh, {{"credential", "pass"}, {"authenticated_user", "fail"}})},
      {"blank", " \t", nullptr, std::chrono::hours(1), {"a"}, kFresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's fakes, so tokens and recorded calls from the case before have
    // to go first.
    keyring->tokens.clear();
    verifier->calls.clear();
    if (c.stored) store(c.stored, testing::kWorkOrigin, "work");
    // Null in most rows, which also clears the rejection left by an earlier one.
    verifier->failWith = c.verifyFails;
    verifier->identity.Credential.ExpiresAt = platform::UtcTime::from(kNow + c.expiresIn);
    verifier->identity.Credential.Scopes = c.scopes;
    auto r = run({"doctor"});
    EXPECT_EQ(checks(r), c.want);
    // In these cases only expiry and the authenticated user can fail, so those two settle the
    // expected exit code.
    const bool failed = c.want.at("credential_expiry") == "fail" || c.want.at("authenticated_user") == "fail";
    EXPECT_EQ(r.exit, failed ? 1 : 0);
    if (c.stored && !platform::isBlank(c.stored)) {
      // The token must arrive untrimmed: " tok " is recorded as the origin, the separating space
      // and then the token with its own blanks.
      EXPECT_EQ(verifier->calls, std::vector<std::string>{std::string(testing::kWorkOrigin) + " " + c.stored});
    } else {
      EXPECT_TRUE(verifier->calls.empty());
    }
  }
}

TEST_F(DoctorTest, EnvironmentTokensPlayNoPart) {
  (*inv.Env)["VANTREL_TOKEN"] = "env-token";
  auto r = run({"doctor"});
  // The verdicts match a fresh setup even with a token in the environment, as doctor reports on
  // the stored credential only.
  EXPECT_EQ(checks(r), kFresh);
  EXPECT_TRUE(verifier->calls.empty());
}

TEST_F(DoctorTest, WithoutAVerifierTheTokenIsOnlySeen) {
  store("tok");
  inv.Verifier = nullptr;
  // The stored token is enough for the credential check, but the user, expiry and scopes need an
  // identity and so remain warnings.
  EXPECT_EQ(checks(run({"doctor"})), with(kFresh, {{"credential", "pass"}}));
}

TEST_F(DoctorTest, UnusableStoresFailTheKeyringCheck) {
  struct Case {
    const char* name;
    // Changes the shared fixture into the broken state when called, which is why it runs inside
    // the loop and not while the table is built.
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"read fails", [&] { keyring->failWith = makeError("dbus down"); }},
      {"invalid kind", [&] { (*inv.Env)["VANTREL_CREDENTIAL_STORE"] = "FILE"; }},
      {"store missing", [&] { inv.Store = nullptr; }},
      {"write only", [&] { inv.Store = std::make_shared<testing::WriteOnlyStore>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes whatever the previous case arranged; otherwise a later case could fail the keyring
    // check for an earlier reason.
    keyring->failWith = nullptr;
    inv.Store = keyring;
    inv.Env->clear();
    c.arrange();
    auto r = run({"doctor"});
    EXPECT_EQ(r.exit, 1);
    // All four arrangements give the same verdict. The credential stays at warn, as the failure is
    // charged to the keyring alone.
    EXPECT_EQ(checks(r), with(kFresh, {{"keyring", "fail"}}));
  }
}

TEST_F(DoctorTest, NoConfigurationAndAnUnhealthyService) {
  health->failWith = makeError("down");
  auto r = run({"doctor"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(checks(r), with(kFresh, {{"public_health", "fail"}}));
  inv.Config = nullptr;
  // Drops the origin recorded by the first run, so that the check below speaks for the second run
  // only.
  health->origins.clear();
  r = run({"doctor"});
  // A null configuration gives the same verdicts as an unknown profile. The health check fails
  // here because there is no origin, not because of the error still set on the fake.
  EXPECT_EQ(checks(r), with(kFresh, {{"config", "fail"}, {"public_health", "fail"}, {"keyring", "warn"}}));
  EXPECT_TRUE(health->origins.empty());
}

TEST_F(DoctorTest, EditedSkillCopiesDoNotPass) {
  const auto skill = dir / "home" / ".claude" / "skills" / "vantrel";
  std::filesystem::create_directories(skill);
  // Carries both the owner and the version marker but not the shipped text, so it counts as an
  // owned copy that was edited.
  vantrel::testing::writeFile(skill / "SKILL.md", "---\nmetadata:\n  owner: vantrel\n  version: \"1\"\n---\nedited\n");
  EXPECT_EQ(doctorSkillStatus(), "warn");
  // With no home directory to search, the answer must still be a warning and not an error.
  ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_EQ(doctorSkillStatus(), "warn");
}

// The first official target holding an owned, unedited copy makes the check pass; copies that
// are edited, linked, not files or outside the official directories do not.
TEST_F(DoctorTest, AnUneditedCopyOfAnOfficialTargetPasses) {
  namespace fs = std::filesystem;
  const std::string embedded(skill::skillText());
  const std::string tail = "skills/vantrel/SKILL.md";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path under the home directory, content
    std::vector<std::string> folders;                        // directories under the home directory
    std::vector<std::pair<std::string, std::string>> links;  // link under the home directory, its target there
    const char* want;
  };
  // An edited copy or a directory in the first place must not end the search, since a later target
  // can still pass. A link does not count even when its target is unedited, and neither does a
  // good copy outside the official directories.
  const Case cases[] = {
      {"edited under .claude, unedited under .codex",
       {{".claude/" + tail, embedded + "edited\n"}, {".codex/" + tail, embedded}},
       {},
       {},
       "pass"},
      {"unedited for opencode in the configuration directory",
       {{".config/opencode/" + tail, embedded}},
       {},
       {},
       "pass"},
      {"a directory under .claude, unedited under .codex",
       {{".codex/" + tail, embedded}},
       {".claude/" + tail},
       {},
       "pass"},
      {"a link to an unedited copy",
       {{"copy.md", embedded}},
       {".claude/skills/vantrel"},
       {{".claude/" + tail, "copy.md"}},
       "warn"},
      {"unedited outside the official directories", {{"skills/vantrel/SKILL.md", embedded}}, {}, {}, "warn"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, so a copy written for one cannot make the next one pass.
    const fs::path home = dir / ("skill-home-" + std::to_string(n++));
    ScopedEnv useHome("HOME", home.string());
    // Folders come before links because a link needs its parent directory to exist. In the link
    // case that parent is .claude/skills/vantrel.
    for (const auto& folder : c.folders) fs::create_directories(home / folder);
    for (const auto& [path, content] : c.files) {
      fs::create_directories((home / path).parent_path());
      vantrel::testing::writeFile(home / path, content);
    }
    // create_symlink takes the target first and the link second, the reverse of the pairs in the
    // table.
    for (const auto& [link, target] : c.links) fs::create_symlink(home / target, home / link);
    EXPECT_EQ(doctorSkillStatus(), c.want);
    // Asks again through the whole command, so that the direct call and the reported check cannot
    // drift apart.
    EXPECT_EQ(checks(run({"doctor"}))["skill"], c.want);
  }
}

TEST(InspectSkillTest, LooksWithoutFollowingLinks) {
  vantrel::testing::TempDir dir;
  const auto owned = dir / "owned.md";
  vantrel::testing::writeFile(owned, "owner: vantrel\nversion: \"1\"\n");
  const auto foreign = dir / "foreign.md";
  // The version here has no quotes, so only the owner marker matches and the file does not count
  // as owned.
  vantrel::testing::writeFile(foreign, "owner: vantrel\nversion: 1\n");
  std::filesystem::create_symlink(owned, dir / "link.md");
  std::filesystem::create_directory(dir / "folder.md");
  // Opening a pipe for reading normally blocks until a writer appears, so an inspection that
  // opened it that way would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool unsafe;
    skill::SkillInspection want;
  };
  // A missing file or parent directory is an ordinary answer with all fields false. Links,
  // directories, pipes and a path that runs through a regular file are errors instead. Modified is
  // reported only for an owned copy: the file with one marker differs from the embedded text too,
  // yet expects false.
  const Case cases[] = {
      {"missing", dir / "none.md", false, {false, false, false}},
      {"missing directory", dir / "none" / "SKILL.md", false, {false, false, false}},
      {"owned, differs from the embedded text", owned, false, {true, true, true}},
      {"one marker only", foreign, false, {true, false, false}},
      {"link to an owned copy", dir / "link.md", true, {}},
      {"directory", dir / "folder.md", true, {}},
      {"named pipe", dir / "pipe.md", true, {}},
      {"below a file", owned / "SKILL.md", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = skill::inspectSkill(c.path.string());
    if (c.unsafe) {
      ASSERT_FALSE(seen.ok());
      EXPECT_EQ(seen.error()->message(), "unsafe skill path");
      continue;
    }
    ASSERT_TRUE(seen.ok()) << seen.error()->message();
    EXPECT_EQ(seen->exists, c.want.exists);
    EXPECT_EQ(seen->owned, c.want.owned);
    EXPECT_EQ(seen->modified, c.want.modified);
  }
}

TEST(PublicHealthTest, AsksWithoutCredentials) {
  FakeService svc;
  // One answer for each of the three checks below. An empty 204, a JSON object and a JSON null all
  // count as healthy.
  svc.on("GET", "/public/health").status(204);
  svc.on("GET", "/public/health").json(R"({"status":"ok"})");
  svc.on("GET", "/public/health").json("null");
  auto checker = NewHTTPPublicHealthChecker();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(checker->Check({}, svc.url()), nullptr);
  for (const auto& req : svc.requests()) {
    EXPECT_FALSE(req.hasHeader("Authorization"));
    EXPECT_FALSE(req.hasHeader("X-Organization-Id"));
  }
}

TEST(PublicHealthTest, Failures) {
  struct Case {
    const char* name;
    int status;
    // How many requests the fake service is set up to answer: three for the 503, which is retried,
    // and one for the others.
    int times;
    const char* body;
  };
  // Status 200 is not enough by itself: the body must not be an array or text that is not JSON.
  const Case cases[] = {
      {"retried 503", 503, 3, ""}, {"500", 500, 1, ""}, {"array", 200, 1, "[]"}, {"not JSON", 200, 1, "ok"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    // Retry-After of zero seconds keeps the retries from slowing the test.
    svc.on("GET", "/public/health").status(c.status).header("Retry-After", "0").json(c.body).times(c.times);
    EXPECT_NE(NewHTTPPublicHealthChecker()->Check({}, svc.url()), nullptr);
  }
  // A plain http origin on a public host has to give an error as well.
  EXPECT_NE(NewHTTPPublicHealthChecker()->Check({}, "http://example.com"), nullptr);
}

}  // namespace
}  // namespace vantrel::commands::doctor
