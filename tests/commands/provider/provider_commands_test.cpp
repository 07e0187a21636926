/*
 * Exercises the provider commands at three levels: parsing of the ssh-keys flags, the rule for a
 * cloud token, and whole command runs. The parse tests feed tables to one helper, which expects
 * either a usage error or the parsed options. The command tests share one fake object that fills
 * four lister slots of the invocation: a test queues results on it, runs a command, then reads
 * back the calls it recorded. One test empties two of those slots and answers over HTTP from a
 * fake service instead. Loops over several inputs clear the recorded calls and call freshReads
 * before a run, so a case is judged on its own call.
 */
#include "commands/provider/provider_commands.h"

#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/provider/http_provider.h"
#include "commands/provider/provider_errors.h"
#include "commands/runner/runner_command_fixture.h"
#include "support/fake_service.h"

namespace vantrel::commands::provider {
namespace {

using testing::expectError;
using testing::expectUsage;
using testing::parseLine;
using testing::WantError;

// The args come after "provider <cloud> ssh-keys". An empty error means the parse must succeed,
// and then savedId and variable are compared; both empty stands for the token on standard input.
// With an error set, those two fields are not looked at.
struct ParseCase {
  std::vector<std::string> args;
  std::string savedId;
  std::string variable;
  std::string error;  // or the usage error
};

// Taking the table as an array reference lets N be deduced, so a new row needs no count. The cloud
// name is used twice, as a command word and inside the expected command id: "hetzner" gives
// "provider.hetzner.ssh-keys".
template <std::size_t N>
void expectParsed(core::ParseStep<ProviderSSHKeysOptions> parse, const std::string& cloud,
                  const ParseCase (&cases)[N]) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(cloud + " " + ::testing::PrintToString(c.args));
    std::vector<std::string> args = {"provider", cloud, "ssh-keys"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto got = parseLine(parse, args);
    if (!c.error.empty()) {
      // An unexpected success is passed on as null, so error() is not asked of a result that holds
      // a value.
      expectUsage(got.ok() ? nullptr : got.error(), "provider." + cloud + ".ssh-keys", c.error);
    } else {
      // A failed ASSERT returns from this helper only: the remaining rows of this table are
      // skipped, but the calling test goes on to its next table.
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(got->savedId, c.savedId);
      EXPECT_EQ(got->variable, c.variable);
    }
  }
}

TEST(ProviderSSHKeysParse, UsageChecksBeforeAnythingIsRead) {
  const std::string exactlyOne = "exactly one of --token-stdin or --token-env is required";
  const std::string badName = "provider token environment variable is invalid";
  using Case = ParseCase;
  // An explicit --token-stdin=false counts as no source: alone it fails with exactlyOne, and next
  // to --token-env HC it is accepted. Beside --hetzner-token it is still refused, so there the
  // presence of the flag matters and not its value. An empty variable name is an invalid name, not
  // a missing source, and the saved id takes neither zero nor a leading space.
  const Case hetzner[] = {
      {{"--token-stdin"}, "", "", ""},
      {{"--token-env", "HC_TOKEN"}, "", "HC_TOKEN", ""},
      {{"--token-env", "_x9"}, "", "_x9", ""},
      {{"--token-stdin=false", "--token-env", "HC"}, "", "HC", ""},
      {{}, "", "", exactlyOne},
      {{"--token-stdin=false"}, "", "", exactlyOne},
      {{"--token-stdin", "--token-env", "HC"}, "", "", exactlyOne},
      {{"--token-env", "1TOKEN"}, "", "", badName},
      {{"--token-env", "MY-TOKEN"}, "", "", badName},
      {{"--token-env", ""}, "", "", badName},
      {{"--hetzner-token", "5"}, "5", "", ""},
      {{"--hetzner-token", "5", "--token-stdin=false"},
       "",
       "",
       "--hetzner-token replaces the token; it cannot be combined with --token-env or --token-stdin"},
      {{"--hetzner-token", "4", "--token-env", "HC"},
       "",
       "",
       "--hetzner-token replaces the token; it cannot be combined with --token-env or --token-stdin"},
      {{"--hetzner-token", "0"},
       "",
       "",
       "--hetzner-token must be the id of a saved token; see provider hetzner tokens"},
      {{"--hetzner-token", " 5"},
       "",
       "",
       "--hetzner-token must be the id of a saved token; see provider hetzner tokens"},
  };
  expectParsed(parseProviderHetznerSSHKeys, "hetzner", hetzner);

  // The same rules with this cloud's own flag name and texts. "7" is an id but "07" is not, so a
  // leading zero is refused rather than normalised.
  const Case digitalOcean[] = {
      {{"--digitalocean-connection", "7"}, "7", "", ""},
      {{"--digitalocean-connection", "7", "--token-stdin"},
       "",
       "",
       "--digitalocean-connection replaces the token; it cannot be combined with --token-env or --token-stdin"},
      {{"--digitalocean-connection", "07"},
       "",
       "",
       "--digitalocean-connection must be a connection id; see provider digitalocean connections"},
      {{"--token-env", "DO_TOKEN"}, "", "DO_TOKEN", ""},
      {{}, "", "", exactlyOne},
  };
  expectParsed(parseProviderDigitalOceanSSHKeys, "digitalocean", digitalOcean);
}

// The flag name exists at two levels, and its place on the line decides which one is set. The
// first half checks just that the parse succeeds; the variable name it yields is compared in the
// tables above.
TEST(ProviderSSHKeysParse, TheLocalTokenEnvReplacesTheGlobalOne) {
  auto got = parseLine(parseProviderHetznerSSHKeys, {"provider", "hetzner", "ssh-keys", "--token-env", "HC"});
  ASSERT_TRUE(got.ok()) << got.error()->message();
  // Given before the command it is the global flag: then the command has no token source.
  auto global = parseLine(parseProviderHetznerSSHKeys, {"--token-env", "HC", "provider", "hetzner", "ssh-keys"});
  expectUsage(global.ok() ? nullptr : global.error(), "provider.hetzner.ssh-keys",
              "exactly one of --token-stdin or --token-env is required");
}

TEST(ValidProviderToken, Rule) {
  struct Case {
    std::string token;
    bool ok;
  };
  // Length is accepted up to 8192 bytes and refused at 8193. Blanks at either end are refused,
  // including the no-break space U+00A0 written as \xc2\xa0, and so is a line break in the middle.
  // Text shaped like a JSON object or array is refused, while a brace inside a token, as in a{b,
  // is fine.
  const Case cases[] = {
      {"abc", true},
      {std::string(8192, 'a'), true},
      {std::string(8193, 'a'), false},
      {"", false},
      {"abc ", false},
      {" abc", false},
      {"abc\xc2\xa0", false},
      {"a\nb", false},
      {"a\rb", false},
      {"{\"token\":1}", false},
      {"[1]", false},
      {"a{b", true},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that the 8192-byte tokens do not flood a failure message.
    SCOPED_TRACE(c.token.substr(0, 20));
    EXPECT_EQ(validProviderHetznerToken(c.token), c.ok);
  }
}

// Scripted listers of both clouds; they record the cloud tokens they were given.
class FakeKeyLister final : public ProviderHetznerSSHKeyLister,
                            public ProviderDigitalOceanSSHKeyLister,
                            public HetznerTokenLister,
                            public DigitalOceanConnectionLister {
 public:
  // The cloud token goes into the call's argument field, apart from the token field, which holds
  // the Vantrel access token. Tests compare both to see that the two are not swapped.
  Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                       const std::string& cloudToken) override {
    calls.push_back(testing::callOf(ctx, origin, token, cloudToken));
    return keys.next();
  }
  Result<std::vector<SafeHetznerToken>> ListTokens(const Context& ctx, const std::string& origin,
                                                   const std::string& token) override {
    calls.push_back(testing::callOf(ctx, origin, token));
    return tokens.next();
  }
  // The "token " prefix marks the saved-token route: id 5 is recorded as "token 5", which differs
  // from a raw cloud token "5" and from "connection 5".
  Result<std::vector<SafeSSHKey>> TokenSSHKeys(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& id) override {
    calls.push_back(testing::callOf(ctx, origin, token, "token " + id));
    return keys.next();
  }
  Result<std::vector<SafeSSHKey>> ConnectionSSHKeys(const Context& ctx, const std::string& origin,
                                                    const std::string& token, const std::string& id) override {
    calls.push_back(testing::callOf(ctx, origin, token, "connection " + id));
    return keys.next();
  }
  Result<std::vector<SafeDigitalOceanConnection>> ListConnections(const Context& ctx, const std::string& origin,
                                                                  const std::string& token) override {
    calls.push_back(testing::callOf(ctx, origin, token));
    return connections.next();
  }
  // Three methods, List, TokenSSHKeys and ConnectionSSHKeys, draw from this one script, so queued
  // results must follow the order of the commands run, across both clouds.
  testing::Script<std::vector<SafeSSHKey>> keys;
  testing::Script<std::vector<SafeHetznerToken>> tokens;
  testing::Script<std::vector<SafeDigitalOceanConnection>> connections;
  // Grows in call order over the five methods. A test that counts calls per case has to clear it
  // first.
  std::vector<testing::AdapterCall> calls;
};

class ProviderCommandTest : public testing::RunnerCommandFixture {
 protected:
  ProviderCommandTest() {
    // One object fills the four slots, each through a different interface. The member initializer
    // at the end of the class has already run here, and the fixture keeps its own pointer, so a
    // test may null a slot without losing the fake.
    inv.ProviderHetznerSSHKeyLister = lister;
    inv.ProviderDigitalOceanSSHKeyLister = lister;
    inv.HetznerTokenLister = lister;
    inv.DigitalOceanConnectionLister = lister;
    // Queued for each test, so a successful ssh-keys run needs no setup. A test that wants a
    // failure first has to drop this entry.
    lister->keys.push({{3, "laptop"}});
  }
  // The input becomes the command's standard input. --json is added at the end because the callers
  // read the result as a JSON envelope or error.
  testing::CommandRun withInput(std::vector<std::string> args, std::string input) {
    args.push_back("--json");
    return testing::runCommand(inv, std::move(args), std::move(input));
  }
  std::shared_ptr<FakeKeyLister> lister = std::make_shared<FakeKeyLister>();
};

TEST_F(ProviderCommandTest, TheCloudTokenFromStandardInput) {
  struct Case {
    std::string input;
    std::string token;  // empty: refused
  };
  const std::string max(8192, 't');
  // One line ending, \n or \r\n, is taken off and the rest must be a valid token, so "tok\n\n" and
  // "tok\r\r\n" fail on what is left over. The size limit also covers the raw input: 8192 bytes
  // plus \n make 8193 and pass, while 8192 plus \r\n make 8194 and are refused, although the token
  // itself would fit.
  const Case cases[] = {
      {"tok\n", "tok"},   {"tok\r\n", "tok"}, {"tok", "tok"}, {max + "\n", max}, {max + "\r\n", ""},
      {max + "\n\n", ""}, {"tok\n\n", ""},    {"tok \n", ""}, {"to\nk\n", ""},   {"{\"t\":1}\n", ""},
      {"tok\r\r\n", ""},  {"\n", ""},         {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20) + " " + std::to_string(c.input.size()));
    lister->calls.clear();
    freshReads();
    auto r = withInput({"provider", "hetzner", "ssh-keys", "--token-stdin", "--org", "10"}, c.input);
    if (c.token.empty()) {
      expectError(r, {2, "usage", "USAGE", "provider token is invalid"});
      // The refusal must come before the lister is called, so a bad token is not sent on.
      EXPECT_TRUE(lister->calls.empty());
    } else {
      ASSERT_EQ(r.exit, 0) << r.out;
      ASSERT_EQ(lister->calls.size(), 1u);
      EXPECT_EQ(lister->calls[0].argument, c.token);
      EXPECT_EQ(lister->calls[0].token, "tok");  // the personal access token from VANTREL_TOKEN
      EXPECT_EQ(lister->calls[0].organization, "10");
      EXPECT_EQ(testing::envelope(r)["data"]["sshKeys"], json::Value::parse(R"([{"id":3,"name":"laptop"}])"));
    }
  }
}

TEST_F(ProviderCommandTest, TheCloudTokenFromANamedVariable) {
  (*inv.Env)["DO_TOKEN"] = "do-secret";
  (*inv.Env)["EMPTY"] = "";
  (*inv.Env)["PADDED"] = " do-secret";
  auto r = run({"provider", "digitalocean", "ssh-keys", "--token-env", "DO_TOKEN"});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(lister->calls.at(0).argument, "do-secret");

  struct Case {
    const char* variable;
    std::string message;
  };
  // A variable that is not set and one set to an empty string get different messages. The padded
  // value is refused, not trimmed.
  const Case cases[] = {
      {"UNSET", "provider token environment variable is missing"},
      {"EMPTY", "provider token is invalid"},
      {"PADDED", "provider token is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    lister->calls.clear();
    freshReads();
    expectError(run({"provider", "digitalocean", "ssh-keys", "--token-env", c.variable}),
                {2, "usage", "USAGE", c.message});
    EXPECT_TRUE(lister->calls.empty());
  }
}

TEST_F(ProviderCommandTest, ARefusedTokenNeedsNoConfigurationAndNoLister) {
  inv.Config = nullptr;
  inv.ProviderHetznerSSHKeyLister = nullptr;
  // With neither configuration nor lister present, the bad token must still be the error reported,
  // which pins the token check as the first step.
  expectError(withInput({"provider", "hetzner", "ssh-keys", "--token-stdin"}, "{"),
              {2, "usage", "USAGE", "provider token is invalid"});
  inv.Config = repo;
  // A valid token now gets as far as the empty slot, which ends in exit 12. This slot is not
  // filled on demand, unlike the two for saved credentials.
  expectError(withInput({"provider", "hetzner", "ssh-keys", "--token-stdin"}, "ok"),
              {12, "config", "CONFIG", "provider lister is unavailable"});
}

TEST_F(ProviderCommandTest, SavedCredentialsAndTheirKeys) {
  auto r = run({"provider", "hetzner", "ssh-keys", "--hetzner-token", "5"});
  ASSERT_EQ(r.exit, 0) << r.out;
  auto d = run({"provider", "digitalocean", "ssh-keys", "--digitalocean-connection", "7", "--org", "10"});
  ASSERT_EQ(d.exit, 0) << d.out;
  // Both runs are answered from the single key list the fixture queued. The indexes below follow
  // the order of the two runs.
  ASSERT_EQ(lister->calls.size(), 2u);
  EXPECT_EQ(lister->calls[0].argument, "token 5");
  EXPECT_EQ(lister->calls[1].argument, "connection 7");
  EXPECT_EQ(lister->calls[1].organization, "10");

  SafeHetznerToken token;
  token.ID = "5";
  token.Name = "ci";
  lister->tokens.push({token});
  auto tokens = run({"provider", "hetzner", "tokens"});
  ASSERT_EQ(tokens.exit, 0) << tokens.out;
  json::Value data = testing::envelope(tokens)["data"];
  EXPECT_EQ(data["tokens"][0]["name"], "ci");
  // The token was queued without usages, and the output must show an empty array rather than null
  // or no field.
  EXPECT_EQ(data["tokens"][0]["usages"], json::Value::array());
  EXPECT_EQ(data["profile"], "default");

  lister->connections.push({});
  auto connections = run({"provider", "digitalocean", "connections"});
  ASSERT_EQ(connections.exit, 0) << connections.out;
  EXPECT_EQ(testing::envelope(connections)["data"]["connections"], json::Value::array());
}

TEST_F(ProviderCommandTest, EmptySavedCredentialSlotsUseAListerMadeNow) {
  vantrel::testing::FakeService svc;
  svc.on("GET", "/rest/provider/hetzner/tokens").json(R"([{"id":"5","name":"ci"}])");
  svc.on("GET", "/rest/provider/digitalocean/connections/7/sshkeys").json(R"([{"id":1,"name":"k"}])");
  // The default profile points at the fake service, so a lister built by the command sends its
  // requests there.
  writeConfig("default", {{"default", svc.url()}});
  inv.HetznerTokenLister = nullptr;
  inv.DigitalOceanConnectionLister = nullptr;
  auto tokens = run({"provider", "hetzner", "tokens"});
  ASSERT_EQ(tokens.exit, 0) << tokens.out;
  EXPECT_EQ(testing::envelope(tokens)["data"]["tokens"][0]["id"], "5");
  freshReads();
  auto keys = run({"provider", "digitalocean", "ssh-keys", "--digitalocean-connection", "7", "--org", "10"});
  ASSERT_EQ(keys.exit, 0) << keys.out;
  // Index 1 is the second request overall, after the one for the tokens. The value of --org has to
  // arrive as this header.
  EXPECT_EQ(svc.requests()[1].header("X-Organization-Id"), "10");
}

TEST_F(ProviderCommandTest, FailuresGoThroughEachCommandsMapper) {
  // Builds the error a lister would return. Its "service text" appears in none of the expected
  // messages, so a mapper that let it through would fail here.
  auto failing = [](int status, const char* code) {
    auto e = api::makeClientError("not_found", code, "service text", nullptr);
    e->httpStatus = status;
    return e;
  };
  // Drops the key list queued by the fixture; otherwise the first run would succeed and the
  // failure would wait behind it.
  lister->keys = {};
  lister->keys.fail(failing(404, "HETZNER_TOKEN_NOT_FOUND"));
  expectError(run({"provider", "hetzner", "ssh-keys", "--hetzner-token", "5"}),
              {5, "not_found", "HETZNER_TOKEN_NOT_FOUND",
               "no saved Hetzner token with this id in the organization; see provider hetzner tokens"});
  // Without a service code the same 404 is reported as a missing feature of the server, under the
  // code NOT_FOUND, and not as an unknown id.
  lister->tokens.fail(failing(404, ""));
  expectError(run({"provider", "hetzner", "tokens"}),
              {5, "not_found", "NOT_FOUND", "saved Hetzner tokens are not available on this Vantrel server"});
  lister->connections.fail(failing(404, ""));
  expectError(run({"provider", "digitalocean", "connections"}),
              {5, "not_found", "NOT_FOUND", "DigitalOcean connections are not available on this Vantrel server"});
  // The DigitalOcean problems are the cloud-token POST's own; another lister's API error goes by its exit.
  lister->keys = {};
  // A 404 without a code gave exit 5 for the connections above but gives 13 here. The variable
  // needs a valid value, since a refused token would end the run before the lister.
  lister->keys.fail(failing(404, ""));
  (*inv.Env)["DO_TOKEN"] = "x";
  expectError(run({"provider", "digitalocean", "ssh-keys", "--token-env", "DO_TOKEN"}),
              {13, "compatibility", "INCOMPATIBLE_RESPONSE", "provider response is incompatible"});
}

}  // namespace
}  // namespace vantrel::commands::provider
