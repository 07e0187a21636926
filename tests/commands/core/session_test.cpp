/*
 * Checks how a command gets its profile, origin and token, and how store and configuration
 * failures are reported. Most tests call the steps directly: choosing the store kind, picking a
 * token source, then opening a session, with the fixture's fake stores recording which keys were
 * read. The last three run a whole command line, because the hint on a store error is added on the
 * way out. Within a test the SessionOpener keeps its configuration read until freshReads()
 * replaces it, so the order of file writes, reads and environments matters.
 */
#include "commands/core/session.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "auth/file_store.h"
#include "commands/core/flags.h"
#include "commands/core/root.h"
#include "commands/core/scope.h"
#include "commands/dispatch.h"
#include "config/defaults.h"
#include "session_fixture.h"
#include "support/scoped_env.h"

namespace vantrel::commands::core {
namespace {

using testing::FakeStore;
using testing::WantError;

using SessionTest = testing::SessionFixture;

// Compares the command id as well, since each step is given the id and must put it on its error.
void expectCliError(const ErrorPtr& err, const WantError& want, const std::string& command) {
  ASSERT_NE(err, nullptr);
  const auto* e = dynamic_cast<const CliError*>(err.get());
  ASSERT_NE(e, nullptr) << err->message();
  EXPECT_EQ(e->exit, want.exit);
  EXPECT_EQ(e->typ, want.type);
  EXPECT_EQ(e->code, want.code);
  EXPECT_EQ(e->message(), want.message);
  EXPECT_EQ(e->command, command);
}

TEST_F(SessionTest, StoreKindFromFlagThenTrimmedVariableThenKeyring) {
  struct Case {
    const char* name;
    // The flag is taken as it stands, whereas the variable is trimmed first.
    const char* flag;      // null: not given
    const char* variable;  // null: unset
    std::string text;
    bool valid;
  };
  // " file" from the flag is invalid, while "  file\t" from the variable becomes "file". Case is
  // not folded, so "FILE" is refused. A blank variable counts as unset and gives keyring.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, "keyring", true},       {"variable trimmed", nullptr, "  file\t", "file", true},
      {"variable in capitals", nullptr, "FILE", "FILE", false}, {"blank variable", nullptr, "   ", "keyring", true},
      {"flag wins", "keyring", "file", "keyring", true},        {"flag untrimmed", " file", nullptr, " file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied on each turn, or the variable of one case would carry over into the next.
    inv.Env = std::map<std::string, std::string>{};
    if (c.variable) (*inv.Env)["VANTREL_CREDENTIAL_STORE"] = c.variable;
    GlobalOptions options;
    if (c.flag) options.credentialStore = c.flag;
    StoreKindChoice choice = credentialStoreKind(options, inv);
    // The text is kept for a refused choice too; the missing kind is what marks it as invalid.
    EXPECT_EQ(choice.text, c.text);
    EXPECT_EQ(choice.kind.has_value(), c.valid);
  }
}

TEST_F(SessionTest, SelectsTheStoreOfTheKind) {
  auto keyringChoice = selectCredentialStore(globals, "org.list", inv);
  ASSERT_TRUE(keyringChoice.ok());
  EXPECT_EQ(keyringChoice->store, keyring);
  (*inv.Env)["VANTREL_CREDENTIAL_STORE"] = "file";
  auto fileChoice = selectCredentialStore(globals, "org.list", inv);
  ASSERT_TRUE(fileChoice.ok());
  EXPECT_EQ(fileChoice->store, fileStore);
  EXPECT_EQ(fileChoice->kind, auth::StoreKind::File);

  // The kind is still valid here, but there is no store behind it: a configuration error with exit
  // 12. The misspelt "File" below is the user's mistake and gives exit 2.
  inv.FileStore = nullptr;
  expectCliError(selectCredentialStore(globals, "org.list", inv).error(),
                 {12, "config", "CONFIG", "credential store is unavailable"}, "org.list");
  (*inv.Env)["VANTREL_CREDENTIAL_STORE"] = "File";
  expectCliError(selectCredentialStore(globals, "org.list", inv).error(),
                 {2, "usage", "USAGE", "VANTREL_CREDENTIAL_STORE must be keyring or file"}, "org.list");
}

TEST_F(SessionTest, TokenSourcePrecedence) {
  (*inv.Env)["VANTREL_TOKEN"] = "  env-token ";
  auto fromEnv = credentialLoaderFor(globals, "org.list", inv);
  ASSERT_TRUE(fromEnv.ok());
  EXPECT_EQ(fromEnv->source, "environment");
  EXPECT_EQ(fromEnv->variable, "VANTREL_TOKEN");
  // The token comes back with its blanks; trimming serves only to decide whether it is blank. The
  // loader answers for any key, as it has just one token.
  EXPECT_EQ(*fromEnv->loader->get("any|key"), "  env-token ");
  EXPECT_EQ(fromEnv->loader->toString(), "ephemeral-credential");

  // A named variable has no fall-back, not even to VANTREL_TOKEN.
  globals.tokenEnv = "MY_TOKEN";
  // Unset comes first, because the later turns write the variable. VANTREL_TOKEN still holds a
  // token from above, so a fall-back to it would succeed and fail the test.
  for (const char* value : {static_cast<const char*>(nullptr), "", " \t"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    if (value) (*inv.Env)["MY_TOKEN"] = value;
    expectCliError(credentialLoaderFor(globals, "org.list", inv).error(),
                   {2, "usage", "USAGE", "token environment variable is missing"}, "org.list");
  }
  (*inv.Env)["MY_TOKEN"] = " named ";
  auto named = credentialLoaderFor(globals, "org.list", inv);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->variable, "MY_TOKEN");
  EXPECT_EQ(*named->loader->get("k"), " named ");
  // Neither the environment token nor the named variable may touch the store, not even on the
  // failing turns.
  EXPECT_TRUE(keyring->reads.empty());
}

TEST_F(SessionTest, BlankVariableFallsBackToTheStore) {
  (*inv.Env)["VANTREL_TOKEN"] = "  ";
  auto source = credentialLoaderFor(globals, "org.list", inv);
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(source->source, "keyring");
  EXPECT_EQ(source->variable, "");
  // The same object is expected back, seen through its loader side; FakeStore has both interfaces.
  EXPECT_EQ(source->loader, std::dynamic_pointer_cast<auth::CredentialLoader>(keyring));

  // This store can be written but is no CredentialLoader, so a command that needs a token must
  // treat it as unavailable.
  inv.Store = std::make_shared<testing::WriteOnlyStore>();
  expectCliError(credentialLoaderFor(globals, "org.list", inv).error(),
                 {12, "config", "CONFIG", "credential store is unavailable"}, "org.list");
}

TEST_F(SessionTest, EnvironmentMapHidesTheProcessEnvironment) {
  vantrel::testing::ScopedEnv env("VANTREL_SESSION_TEST_VAR", "from-process");
  // The process has the variable, but a set map replaces the process environment entirely, even
  // when the map is empty.
  EXPECT_EQ(lookupTokenEnv(inv, "VANTREL_SESSION_TEST_VAR"), std::nullopt);
  (*inv.Env)["VANTREL_SESSION_TEST_VAR"] = "";
  // Set but empty is not the same as unset: the lookup gives "" here and nullopt above.
  EXPECT_EQ(lookupTokenEnv(inv, "VANTREL_SESSION_TEST_VAR"), "");
  inv.Env.reset();
  EXPECT_EQ(lookupTokenEnv(inv, "VANTREL_SESSION_TEST_VAR"), "from-process");
}

// The command's own --profile, given after the command, wins over the global one; the parse
// step reads only the command's own flags, and a global flag not at all.
TEST_F(SessionTest, ProfileIsTheCommandsOwnFlagWhenGivenThenTheGlobalOne) {
  auto root = newRoot(inv, dispatchFor);
  cli::Command* cmd = &root->command();
  // Walks down from the root to "org use". Each command is prepared as soon as it is reached,
  // before its children or flags are looked up.
  for (const char* word : {"org", "use"}) {
    cli::Command* next = nullptr;
    for (const auto& child : cmd->commands())
      if (child->name() == word) next = child.get();
    ASSERT_NE(next, nullptr) << word;
    cmd = next;
    cmd->prepare();
  }
  ASSERT_EQ(specName(cmd), "org.use");
  // Reads the options anew on each call, so every flag set below shows its effect at once.
  auto read = [&] {
    auto options = readGlobalOptions(root->globalFlags(), *cmd, "org.use", inv);
    EXPECT_TRUE(options.ok());
    return options.ok() ? options->profile : std::string("(refused)");
  };
  EXPECT_EQ(read(), "");
  // set() gives back an error, so false means that the value was taken.
  EXPECT_FALSE(root->command().persistentFlags().lookup("profile")->set("work"));
  EXPECT_EQ(read(), "work");  // own --profile not given
  EXPECT_FALSE(cmd->localFlags().lookup("profile")->set("own"));
  EXPECT_EQ(read(), "own");

  const std::vector<std::string> words = {"x"};
  // Asking for a flag by the wrong type, for a global flag or for an unknown name gives an empty
  // value and no failure. A misspelt name in a command would therefore go unnoticed.
  Flags flags(*cmd, words, globals, inv);
  EXPECT_EQ(flags.id(), "org.use");
  EXPECT_EQ(flags.text("profile"), "own");
  EXPECT_FALSE(cmd->localFlags().lookup("clear")->set("true"));
  EXPECT_EQ(flags.text("clear"), "");  // given, but no string flag
  EXPECT_TRUE(flags.boolean("clear"));
  EXPECT_TRUE(flags.given("clear"));
  EXPECT_EQ(flags.text("credential-store"), "");  // a global flag
  EXPECT_EQ(flags.text("no-such-flag"), "");
  EXPECT_FALSE(flags.given("no-such-flag"));
  EXPECT_TRUE(flags.list("profile").empty());
  EXPECT_EQ(flags.args(), words);
}

TEST_F(SessionTest, SessionReadsTheActiveProfilesToken) {
  writeConfig("work", {{"work", testing::kWorkOrigin}});
  // The key joins origin and profile, so a token stored for another origin or profile would not be
  // found.
  keyring->tokens[auth::credentialKey(testing::kWorkOrigin, "work")] = " stored ";
  auto e = env("org.list");
  auto session = runnerReadSession(e);
  ASSERT_TRUE(session.ok()) << session.error()->message();
  EXPECT_EQ(session->profile, "work");
  EXPECT_EQ(session->origin, testing::kWorkOrigin);
  // The stored token is passed on with its blanks, like one from the environment.
  EXPECT_EQ(session->token, " stored ");
}

TEST_F(SessionTest, EnvironmentTokenOpensNoStore) {
  (*inv.Env)["VANTREL_TOKEN"] = "tok";
  (*inv.Env)["VANTREL_CREDENTIAL_STORE"] = "FILE";
  // Both stores are missing and the kind "FILE" is invalid, yet the session opens: with a token in
  // the environment the store is not even chosen.
  inv.Store = nullptr;
  inv.FileStore = nullptr;
  auto e = env("org.list");
  auto session = runnerReadSession(e);
  ASSERT_TRUE(session.ok()) << session.error()->message();
  EXPECT_EQ(session->profile, "default");
  EXPECT_EQ(session->token, "tok");
}

TEST_F(SessionTest, SessionFailures) {
  // The active profile "default" has no entry here and still resolves, to the built-in origin. Any
  // other name without an entry, such as "other", is refused.
  writeConfig("default", {{"work", testing::kWorkOrigin}});
  struct Case {
    const char* name;
    const char* profile;  // the global --profile; null: not given
    const char* token;    // stored under default's key; null: nothing
    ErrorPtr storeFails;
    WantError want;
    // Whether the failure may come after a store read. An unknown profile has to be refused before
    // the store is touched, as a keyring may prompt the user.
    bool storeRead;
  };
  // A missing token and a blank one give the same error. The store's own words, "dbus is down",
  // must not appear in the message.
  const Case cases[] = {
      {"unconfigured profile", "other", "t", nullptr, {2, "usage", "USAGE", "profile is not configured"}, false},
      {"nothing stored",
       nullptr,
       nullptr,
       nullptr,
       {3, "authentication", "UNAUTHENTICATED", "authentication failed"},
       true},
      {"blank token", nullptr, " \n", nullptr, {3, "authentication", "UNAUTHENTICATED", "authentication failed"}, true},
      {"store failed",
       nullptr,
       "t",
       makeError("dbus is down"),
       {12, "store", "CREDENTIAL_STORE", "credential store failed"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keyring is shared by all cases, so its reads, tokens and failure are reset before each
    // one.
    keyring->reads.clear();
    keyring->tokens.clear();
    keyring->failWith = c.storeFails;
    if (c.token) keyring->tokens[auth::credentialKey(config::kDefaultAPIOrigin, "default")] = c.token;
    // Must come before env(), which hands out the current opener.
    freshReads();
    globals.profile = c.profile ? c.profile : "";
    auto e = env("org.list");
    auto session = runnerReadSession(e);
    expectCliError(session.error(), c.want, "org.list");
    if (auto* e = dynamic_cast<const CliError*>(session.error().get())) {
      // No hint yet: the session reports the bare error, and details are added later on the error
      // path.
      EXPECT_FALSE(e->details.has_value());
    }
    EXPECT_EQ(!keyring->reads.empty(), c.storeRead);
  }
}

TEST_F(SessionTest, ConfigurationFailures) {
  vantrel::testing::writeFile(dir / "config.json", "{not json");
  ::chmod((dir / "config.json").c_str(), 0600);
  auto e = env("org.list");
  auto broken = runnerReadSession(e);
  ASSERT_FALSE(broken.ok());
  // Searches the chain, since the error carrying the exit code need not be the outermost one.
  EXPECT_EQ(firstWithExitCode(broken.error())->exitCode(), 12);

  inv.Config = nullptr;
  expectCliError(runnerReadSession(e).error(), {12, "config", "CONFIG", "configuration is required"}, "org.list");
}

// The --api-url check, the session and the organization the profile stores share one read of
// config.json: a file replaced after the first read is not seen by the later ones.
TEST_F(SessionTest, OneConfigurationReadServesTheWholeCommand) {
  // Three facts to recognise later: active profile work, its origin, and organization 20.
  writeConfig("work", {{"work", testing::kWorkOrigin}}, {{"work", "20"}});
  keyring->tokens[auth::credentialKey(testing::kWorkOrigin, "work")] = "tok";
  globals.apiURL = testing::kWorkOrigin;
  // This check makes the first read. The override equals the profile's own origin, so it is
  // accepted.
  EXPECT_EQ(validateOriginOverride(globals, "runner.list", *sessions, inv), nullptr);

  // The new file knows neither work nor its organization, so a second read would show up below as
  // profile "default" or an empty organization.
  writeConfig("default", {{"other", "https://api.other.example"}});
  auto e = env("runner.list");
  auto session = runnerReadSession(e);
  ASSERT_TRUE(session.ok()) << session.error()->message();
  EXPECT_EQ(session->profile, "work");
  EXPECT_EQ(session->origin, testing::kWorkOrigin);
  auto requested = requestedOrganization(e);
  ASSERT_TRUE(requested.ok());
  EXPECT_EQ(requested->text, "20");

  // Another name is another read.
  globals.profile = "other";
  auto other = runnerReadSession(e);
  ASSERT_FALSE(other.ok());
  // "other" exists only in the replaced file. Under the old read it would be an unconfigured
  // profile with exit 2; getting as far as the missing token, exit 3, shows that the file was read
  // again.
  expectCliError(other.error(), {3, "authentication", "UNAUTHENTICATED", "authentication failed"}, "runner.list");
}

TEST_F(SessionTest, StoreWarnings) {
  // A real file store, because the warning quotes its path. The fake one used below has none, and
  // the text then says "the credential file".
  auto files = auth::newFileStore((dir / "credentials.json").string());
  ASSERT_TRUE(files.ok());
  auto warnings = storeWarnings(auth::StoreKind::File, **files, inv);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, "FILE_CREDENTIAL_STORE");
  EXPECT_EQ(warnings[0].message, "Stored only a scoped, expiring personal access token in " +
                                     (dir / "credentials.json").string() +
                                     " (mode 0600); your password and 2FA secret are never stored. Revoke it in "
                                     "the dashboard or with `vantrel auth logout --revoke`.");

  (*inv.Env)["VANTREL_TOKEN"] = "t";
  warnings = storeWarnings(auth::StoreKind::File, *fileStore, inv);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].message.find(" in the credential file (mode 0600)"), std::string::npos);
  EXPECT_EQ(warnings[1].code, "TOKEN_ENV_OVERRIDES_STORE");
  EXPECT_EQ(warnings[1].message, "VANTREL_TOKEN is set; API commands use it instead of the stored credential.");
  // The keyring has no warning of its own, so the override warning moves to the first place.
  warnings = storeWarnings(auth::StoreKind::Keyring, *keyring, inv);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, "TOKEN_ENV_OVERRIDES_STORE");
  (*inv.Env)["VANTREL_TOKEN"] = " ";
  // A blank VANTREL_TOKEN is not used by commands, so there is nothing to warn about.
  EXPECT_TRUE(storeWarnings(auth::StoreKind::Keyring, *keyring, inv).empty());
}

TEST_F(SessionTest, StoreHintRewritesOnlyABareStoreError) {
  auto files = auth::newFileStore((dir / "credentials.json").string());
  inv.FileStore = *files;
  // No details: this is the bare form that the hint may rewrite. Message and details change, while
  // exit and type stay.
  CliError fileErr(12, "x", "store", "CREDENTIAL_STORE", "credential store failed");
  storeFailureHint(fileErr, auth::StoreKind::File, inv);
  EXPECT_EQ(fileErr.message(),
            "file credential store is unusable; its directory must be writable and private and the file a regular "
            "0600 file");
  ASSERT_TRUE(fileErr.details.has_value());
  EXPECT_EQ((*fileErr.details)["credentialStore"], "file");
  EXPECT_EQ((*fileErr.details)["path"], (dir / "credentials.json").string());
  EXPECT_NE((*fileErr.details)["hint"].get<std::string>().find("chmod 600"), std::string::npos);
  EXPECT_EQ(fileErr.exit, 12);
  EXPECT_EQ(fileErr.typ, "store");

  // An empty details object counts as bare too.
  CliError keyringErr(12, "x", "store", "CREDENTIAL_STORE", "credential store failed", json::Value::object());
  storeFailureHint(keyringErr, auth::StoreKind::Keyring, inv);
  EXPECT_EQ(keyringErr.message(),
            "no usable system keyring (Secret Service) is available; use --credential-store file, VANTREL_TOKEN or "
            "--token-env NAME");
  EXPECT_EQ(keyringErr.details->size(), 2u);
  EXPECT_EQ((*keyringErr.details)["credentialStore"], "keyring");

  // An error that already explains itself keeps its own message and details, even though its code
  // fits.
  CliError withDetails(12, "x", "store", "CREDENTIAL_STORE", "own", json::sortedObject({{"a", 1}}));
  storeFailureHint(withDetails, auth::StoreKind::File, inv);
  EXPECT_EQ(withDetails.message(), "own");
  EXPECT_EQ(withDetails.details->size(), 1u);
  // Another type and code: the hint belongs to store failures and must leave this one alone,
  // whatever store is selected.
  CliError other(12, "x", "config", "CONFIG", "configuration is required");
  storeFailureHint(other, auth::StoreKind::File, inv);
  EXPECT_EQ(other.message(), "configuration is required");
  EXPECT_FALSE(other.details.has_value());
}

// Through Execute: the error path adds the hint of the selected store.
TEST_F(SessionTest, PublicFileStoreEndsWithTheFileStoresHint) {
  // Mode 0644 below lets other users read the file, which the file store refuses; the JSON inside
  // is well formed, so the mode is what fails.
  const auto path = dir / "credentials.json";
  vantrel::testing::writeFile(path, R"({"default":"x"})");
  ::chmod(path.c_str(), 0644);
  auto files = auth::newFileStore(path.string());
  inv.FileStore = *files;
  // Gives the command a working lister, so that the store is the one thing that can fail.
  inv.OrganizationLister = std::make_shared<testing::FakeOrganizationLister>();
  auto r = run({"org", "list", "--credential-store", "file"});
  testing::expectError(r, {12, "store", "CREDENTIAL_STORE",
                           "file credential store is unusable; its directory must be writable and private and the "
                           "file a regular 0600 file"});
  json::Value details = testing::envelope(r)["error"]["details"];
  EXPECT_EQ(details["path"], path.string());
  EXPECT_EQ(details["credentialStore"], "file");
  EXPECT_TRUE(details.contains("hint"));
}

TEST_F(SessionTest, InvalidStoreVariableIsAUsageErrorWithoutHint) {
  (*inv.Env)["VANTREL_CREDENTIAL_STORE"] = "FILE";
  auto r = run({"org", "list"});
  testing::expectError(r, {2, "usage", "USAGE", "VANTREL_CREDENTIAL_STORE must be keyring or file"});
  // An invalid kind selects no store, so there is none to give a hint about.
  EXPECT_TRUE(testing::envelope(r)["error"]["details"].empty());
}

TEST_F(SessionTest, KeyringFailureEndsWithTheKeyringHint) {
  keyring->failWith = makeError("no secret service");
  // Neither flag nor variable is given, so the default keyring is read. Its own failure text is
  // replaced by advice on other ways to supply a token.
  auto r = run({"org", "list"});
  testing::expectError(r, {12, "store", "CREDENTIAL_STORE",
                           "no usable system keyring (Secret Service) is available; use --credential-store file, "
                           "VANTREL_TOKEN or --token-env NAME"});
  EXPECT_EQ(testing::envelope(r)["error"]["details"]["credentialStore"], "keyring");
}

}  // namespace
}  // namespace vantrel::commands::core
