// runner create: the flags and the variables they name into one request (argv in, request or
// usage error out), then the run against the scripted service: the lookups inside the session,
// one POST with its key, and the secrets kept out of every byte written.
#include "commands/runner/runner_create.h"

#include <gtest/gtest.h>

#include "commands/cache/http_cache.h"
#include "commands/core/parse_fixture.h"
#include "commands/core/session_fixture.h"
#include "commands/metrics/http_metrics.h"
#include "commands/runner/http_runner.h"
#include "support/fake_service.h"
#include "support/runner_sample.h"

namespace vantrel::commands::runner {
namespace {

using testing::expectUsage;
using Words = std::vector<std::string>;

// The four values differ from each other, so a search for one in a request or in the output tells
// exactly which credential went there.
const std::string kRunnerToken = "Rq7runnerSecret0001";
const std::string kHetznerToken = "Zp3cloudSecret0002";
const std::string kDigitalOceanToken = "dop_v1_secret0003";
const std::string kGitHubToken = "github_pat_" + std::string(30, 'Z');

// EMPTY is set but holds nothing, while NOPE, which some cases name, is not in the map at all. The
// parser has a different message for each: "is invalid" and "is missing".
core::Invocation withVariables() {
  core::Invocation inv;
  inv.Env = std::map<std::string, std::string>{
      {"RT", kRunnerToken}, {"HZ", kHetznerToken}, {"DO", kDigitalOceanToken}, {"GH", kGitHubToken}, {"EMPTY", ""}};
  return inv;
}

// runner create with the settings every runner needs, then `more`.
Words create(Words more) {
  // The extra words go last, and cases rely on that: repeating a flag such as --concurrency
  // replaces the value given here.
  Words args = {"runner", "create", "--product-id", "7", "--location", "fsn1", "--concurrency", "1"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}
Words gitlab(Words more) {
  // Leaves out the cloud credential on purpose. Each caller adds the one it wants to test, and
  // gitlab({}) on its own is a refusal case.
  Words args = create({"--gitlab-host", "gitlab.example.com", "--executor", "docker", "--runner-token-env", "RT"});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}
Words github(Words more) {
  // Also has no cloud credential and none of the GitLab flags, which are refused on this platform.
  Words args = create({"--platform", "github", "--github-owner", "acme", "--github-token-env", "GH"});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Only parses: the variables are resolved into the request, but no adapter or session takes part.
Result<RunnerCreateOptions> parse(const Words& args) {
  return testing::parseLine(parseRunnerCreate, args, withVariables());
}

TEST(RunnerCreateParseTest, FillsTheRequestForEachPlatformAndCredential) {
  auto hetzner = parse(gitlab({"--hetzner-token-env", "HZ", "--name", "build-1"}));
  ASSERT_TRUE(hetzner.ok()) << hetzner.error()->message();
  const RunnerCreateRequest& r = hetzner->request;
  EXPECT_EQ(r.Name, "build-1");
  EXPECT_EQ(r.ProductID, "7");
  EXPECT_EQ(r.Location, "fsn1");
  EXPECT_EQ(r.Concurrency, 1);
  // A platform that was not given stays empty instead of being filled in with GitLab, and the
  // request body then has no platform field.
  EXPECT_EQ(r.Platform, "");
  EXPECT_EQ(r.GitlabHost, "gitlab.example.com");
  EXPECT_EQ(r.Executor, "docker");
  EXPECT_EQ(r.RunnerToken, kRunnerToken);
  EXPECT_EQ(r.HetznerAuthToken, kHetznerToken);
  EXPECT_EQ(r.Provider, "");
  // Not given is kept apart from off: with --dashboard off the body says false, and without the
  // flag the field is missing.
  EXPECT_FALSE(r.MonitoringEnabled.has_value());
  EXPECT_EQ(hetzner->cache.kind, core::LinkChoice::Kind::Keep);

  // A saved token is named by its id, so no secret is read and the token field stays empty.
  // --no-cache is recorded as Unlink, which differs from the Keep of the case above where nothing
  // was said about caches.
  auto saved = parse(gitlab({"--hetzner-token", "12", "--name", "   ", "--no-cache"}));
  ASSERT_TRUE(saved.ok()) << saved.error()->message();
  EXPECT_EQ(saved->request.HetznerTokenID, "12");
  EXPECT_EQ(saved->request.HetznerAuthToken, "");
  EXPECT_EQ(saved->request.Name, "");  // blanks: the service names it
  EXPECT_EQ(saved->cache.kind, core::LinkChoice::Kind::Unlink);

  // The provider is matched without regard to case and stored in lower case. The connection takes
  // the place of a token, so the token field has to stay empty.
  auto connection = parse(gitlab({"--provider", "DigitalOcean", "--digitalocean-connection", "7"}));
  ASSERT_TRUE(connection.ok()) << connection.error()->message();
  EXPECT_EQ(connection->request.Provider, "digitalocean");
  EXPECT_EQ(connection->request.DigitalOceanConnectionID, "7");
  EXPECT_EQ(connection->request.ProviderAuthToken, "");

  auto token = parse(gitlab({"--provider", "digitalocean", "--provider-token-env", "DO", "--send-to", "Prod"}));
  ASSERT_TRUE(token.ok()) << token.error()->message();
  EXPECT_EQ(token->request.ProviderAuthToken, kDigitalOceanToken);
  EXPECT_EQ(token->sendTo.kind, core::LinkChoice::Kind::Link);
  // The name is kept as typed; turning it into an id needs the service and happens later, during
  // the run.
  EXPECT_EQ(token->sendTo.value, "Prod");

  // The platform is stored in upper case, the opposite of the provider. Repeated --label flags add
  // up in the order given, whereas the repeated --platform replaces the earlier one.
  auto gh = parse(github({"--platform", "GitHub", "--github-runner-group", "gpu", "--label", "os=linux", "--label",
                          "gpu", "--provider-token-env", "HZ", "--dashboard", "on", "--watchdog", "on"}));
  ASSERT_TRUE(gh.ok()) << gh.error()->message();
  EXPECT_EQ(gh->request.Platform, "GITHUB");
  ASSERT_TRUE(gh->request.GitHub.has_value());
  EXPECT_EQ(gh->request.GitHub->Owner, "acme");
  EXPECT_EQ(gh->request.GitHub->RunnerGroup, "gpu");
  EXPECT_EQ(gh->request.GitHub->Token, kGitHubToken);
  EXPECT_EQ(gh->request.Labels, (std::vector<std::string>{"os=linux", "gpu"}));
  // --provider-token-env without --provider ends up in the Hetzner field, so here it does the same
  // as --hetzner-token-env.
  EXPECT_EQ(gh->request.HetznerAuthToken, kHetznerToken);
  EXPECT_EQ(gh->request.MonitoringEnabled, true);
  EXPECT_EQ(gh->request.WatchdogEnabled, true);
}

// Many lines have more than one fault, above all a missing cloud credential, and the message
// expected shows which check comes first. Moving a check in the parser can therefore fail a case
// that seems to have nothing to do with it.
TEST(RunnerCreateParseTest, RefusesInTheOrderTheChecksRun) {
  const char* invalid = "valid runner creation flags are required";
  struct Case {
    Words args;
    std::string message;
  };
  // Limits are tried just outside their range: 4 for a minimum of 5 minutes, 33 for a maximum of
  // 32 runners. Messages that list several flags use a fixed order: --no-cache is typed first in
  // its case but named last. Using RT as the GitHub token feeds in a set variable whose value has
  // the wrong form.
  const Case cases[] = {
      {{"runner", "create"}, invalid},
      {gitlab({"--hetzner-token-env", "HZ", "--concurrency", "0"}), invalid},
      {gitlab({"--dashboard", "ON"}), "--dashboard must be on or off"},  // before the flags' values
      {gitlab({"--watchdog", "on", "--dashboard", "off"}), "--watchdog on needs --dashboard on or --send-to"},
      {gitlab({"--watchdog-timeout", "4"}), "--watchdog-timeout must be from 5 to 60 minutes"},
      {gitlab({"--ssh-key-id", ""}), invalid},
      {gitlab({"--label", "two\nlines"}), invalid},
      {gitlab({"--name", " padded"}), invalid},
      {create({"--platform", " github"}), "--platform must be gitlab or github"},
      {create({"--platform", "bitbucket", "--github-owner", "x"}), "--platform must be gitlab or github"},
      {gitlab({"--github-token-env", "GH", "--github-owner", "acme"}),
       "--github-owner, --github-token-env need --platform github"},
      {create({"--gitlab-host", "h", "--runner-token-env", "RT"}), invalid},  // no executor
      {create({"--gitlab-host", "h", "--executor", "shell", "--runner-token-env", "NOPE"}),
       "runner token environment variable is missing"},
      {create({"--gitlab-host", "h", "--executor", "shell", "--runner-token-env", "EMPTY"}), "runner token is invalid"},
      {github({"--no-cache", "--gitlab-host", "h", "--executor", "docker"}),
       "--gitlab-host, --executor, --no-cache cannot be used for GitHub runners"},
      {github({"--github-owner", "-acme"}), "--github-owner must be a GitHub user or organization name"},
      {github({"--concurrency", "33"}), "GitHub runners need a --concurrency from 1 to 32"},
      {github({"--label", "a,b"}), "GitHub runner labels have at most 256 characters and no commas"},
      {github({"--github-token-env", "RT"}), "GitHub token is invalid; use a fine-grained personal access token"},
      {gitlab({"--provider", "aws"}), "--provider must be hetzner or digitalocean"},
      {gitlab({"--provider", "digitalocean", "--hetzner-token", "12"}), "--hetzner-token is only for Hetzner runners"},
      {gitlab({"--digitalocean-connection", "7"}), "--digitalocean-connection needs --provider digitalocean"},
      {gitlab({"--provider", "digitalocean", "--digitalocean-connection", "7", "--provider-token-env", "DO"}),
       "--digitalocean-connection replaces the token; it cannot be combined with --provider-token-env or "
       "--hetzner-token-env"},
      {gitlab({"--hetzner-token-env", "HZ", "--provider-token-env", "DO"}),
       "--hetzner-token-env and --provider-token-env are mutually exclusive"},
      {gitlab({}), "Hetzner token environment variable is invalid"},
      {gitlab({"--provider", "digitalocean"}), "DigitalOcean token environment variable is invalid"},
      {gitlab({"--hetzner-token-env", "NOPE"}), "Hetzner token environment variable is missing"},
      {gitlab({"--hetzner-token-env", "HZ", "--cache", "c", "--no-cache"}),
       "--cache and --no-cache are mutually exclusive"},
      {gitlab({"--hetzner-token-env", "HZ", "--no-cache=false"}), "--no-cache takes no value"},
      {gitlab({"--hetzner-token-env", "HZ", "--cache", ""}), "--cache must be a cache id or name"},
      {gitlab({"--hetzner-token-env", "HZ", "--send-to", "a", "--no-send-to"}),
       "--send-to and --no-send-to are mutually exclusive"},
      {gitlab({"--hetzner-token-env", "HZ", "--no-send-to=false"}), "--no-send-to takes no value"},
      {gitlab({"--hetzner-token-env", "HZ", "--send-to", "x\n"}), "--send-to must be a Metrics connection id or name"},
  };
  for (const Case& c : cases) {
    // The messages repeat, so the whole argument list is printed to tell a failing case from its
    // neighbours.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    expectUsage(parse(c.args).error(), "runner.create", c.message);
  }
}

// The whole command in-process against the scripted service at the profile's origin.
class RunnerCreateRunTest : public testing::SessionFixture {
 protected:
  RunnerCreateRunTest() {
    // Points the default profile at the scripted service. The next line replaces the whole
    // environment map, so the access token has to be added after it or it would be lost.
    writeConfig("default", {{"default", svc.url()}});
    *inv.Env = *withVariables().Env;
    (*inv.Env)["VANTREL_TOKEN"] = "pat-token";
    // These are the real HTTP adapters, not fakes, so the tests see the bytes that go over the
    // wire and the handling of real answers.
    inv.RunnerCreator = *NewHTTPRunnerService();
    inv.RunnerGetter = *NewHTTPRunnerService();
    inv.RunnerCaches = cache::NewHTTPRunnerCacheClient();
    inv.MetricsConnections = metrics::NewHTTPMetricsConnectionClient();
  }

  // Every byte the command wrote.
  static std::string written(const testing::CommandRun& r) { return r.out + r.err; }

  // Initialised before the constructor body runs, which needs its address for the configuration.
  vantrel::testing::FakeService svc;
};

TEST_F(RunnerCreateRunTest, SendsExactlyTheRequestTheFlagsDescribe) {
  struct Case {
    const char* what;
    Words args;
    std::string body;
  };
  // The SSH key and label lists are sent even when empty, and the keys stay in the order given, 3
  // before 1. Settings that were not given are missing altogether. In the last case --send-to 12
  // goes out directly as the connection id, which is why no lookup is expected there. --no-cache
  // adds no field to the body of a new runner.
  const Case cases[] = {
      {"GitLab on Hetzner", gitlab({"--hetzner-token-env", "HZ"}),
       R"({"productId":"7","gitlabHost":"gitlab.example.com","runnerToken":")" + kRunnerToken +
           R"(","hetznerAuthToken":")" + kHetznerToken +
           R"(","concurrency":1,"location":"fsn1","executor":"docker","sshKeyIds":[],"labels":[]})"},
      {"a saved Hetzner token", gitlab({"--hetzner-token", "12", "--ssh-key-id", "3", "--ssh-key-id", "1"}),
       R"({"productId":"7","gitlabHost":"gitlab.example.com","runnerToken":")" + kRunnerToken +
           R"(","concurrency":1,"location":"fsn1","executor":"docker","sshKeyIds":["3","1"],"labels":[],)"
           R"("hetznerTokenId":"12"})"},
      {"a DigitalOcean connection",
       gitlab({"--provider", "digitalocean", "--digitalocean-connection", "7", "--no-cache", "--dashboard", "off"}),
       R"({"productId":"7","gitlabHost":"gitlab.example.com","runnerToken":")" + kRunnerToken +
           R"(","concurrency":1,"location":"fsn1","executor":"docker","sshKeyIds":[],"labels":[],)"
           R"("monitoringEnabled":false,"provider":"digitalocean","digitalOceanConnectionId":"7"})"},
      {"GitHub with a DigitalOcean token",
       github({"--github-repository", "app", "--provider", "digitalocean", "--provider-token-env", "DO", "--name",
               "gh-1", "--send-to", "12", "--watchdog", "on", "--watchdog-timeout", "15"}),
       R"({"name":"gh-1","productId":"7","platform":"GITHUB","github":{"owner":"acme","repository":"app","token":")" +
           kGitHubToken +
           R"("},"concurrency":1,"location":"fsn1","sshKeyIds":[],"labels":[],"metricsConnectionId":"12",)"
           R"("watchdogEnabled":true,"watchdogTimeoutMinutes":15,"provider":"digitalocean","providerAuthToken":")" +
           kDigitalOceanToken + R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svc.on("POST", "/rest/runner").status(201).json(R"({"runnerId":"55","name":"n","state":"CREATING"})");
    Words args = c.args;
    args.insert(args.end(), {"--yes", "--idempotency-key", "create-key-0123456789"});
    // The service keeps its requests over all cases, so the check below counts from here instead
    // of from zero.
    const std::size_t before = svc.requests().size();
    auto r = run(args);
    ASSERT_EQ(r.exit, 0) << r.out;
    auto sent = svc.requests();
    ASSERT_EQ(sent.size(), before + 1);  // one POST, no lookup
    EXPECT_EQ(sent.back().path, "/rest/runner");
    // Both sides are parsed first, so the order of the fields does not matter, but a missing or
    // additional field fails.
    EXPECT_EQ(*json::parse(sent.back().body), *json::parse(c.body));
    EXPECT_EQ(sent.back().header("Idempotency-Key"), "create-key-0123456789");
    json::Value data = testing::envelope(r)["data"];
    EXPECT_EQ(data["runnerId"], "55");
    EXPECT_EQ(data["idempotencyKey"], "create-key-0123456789");
    EXPECT_EQ(data["paid_resource_effect"], "create");
    // All four tokens are searched for in each case, including those that its flags do not name.
    for (const std::string& secret : {kRunnerToken, kHetznerToken, kDigitalOceanToken, kGitHubToken})
      EXPECT_EQ(written(r).find(secret), std::string::npos);
    svc.verify();
    freshReads();
  }
}

// Names are matched without regard to case: build-cache finds Build-Cache with id 4 and PROD finds
// prod with id 8. The body then carries the ids and not the names.
TEST_F(RunnerCreateRunTest, NamesAreLookedUpInsideTheSessionThenOnePostGoesOut) {
  svc.on("GET", "/rest/caches")
      .json(R"([{"id":"4","name":"Build-Cache","type":"S3","serverAddress":"s3.example.com","insecure":false,)"
            R"("bucketName":"b","bucketLocation":"eu","pathPrefix":null,"shared":false,"pathStyle":null,)"
            R"("accessKeyId":"AK","created":"2026-01-01T00:00:00Z","usedBy":[]}])");
  svc.on("GET", "/rest/metrics-connections")
      .json(R"([{"id":"8","name":"prod","endpoint":"https://otlp.example.com","headers":[],)"
            R"("created":"2026-01-01T00:00:00Z","updated":"2026-01-01T00:00:00Z","usedBy":[],"externalRunners":[]}])");
  // An answer with nothing but the id is enough for success; the state may be left out.
  svc.on("POST", "/rest/runner").json(R"({"runnerId":"55"})");
  auto r = run(gitlab({"--hetzner-token-env", "HZ", "--cache", "build-cache", "--send-to", "PROD", "--yes"}));
  ASSERT_EQ(r.exit, 0) << r.out;
  auto sent = svc.requests();
  // Two lookups and one creation. Only the creation's place is fixed, as the last request; the
  // order of the two lookups is left open.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].method, "POST");
  json::Value body = *json::parse(sent[2].body);
  EXPECT_EQ(body["cacheId"], "4");
  EXPECT_EQ(body["metricsConnectionId"], "8");
  // A generated key: 32 lower-case hexadecimal digits, sent and shown.
  const std::string key = testing::envelope(r)["data"]["idempotencyKey"].get<std::string>();
  // The key shown has to be the one that was sent, since a user can only refer to the request by
  // what the output says.
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(sent[2].header("Idempotency-Key"), key);
}

TEST_F(RunnerCreateRunTest, WaitsForTheRunnerTheServiceNamed) {
  // Removes the real one-second pause between the reads; nothing here checks how long the wait
  // takes.
  inv.Sleep = [](std::chrono::nanoseconds) {};
  svc.on("POST", "/rest/runner").json(R"({"runnerId":"55","state":"CREATING"})");
  // The two answers for the same path are served in turn, so the first read still sees CREATING
  // and the second ends the wait.
  svc.on("GET", "/rest/runner/55").json(vantrel::testing::runnerSample("55", "n", "CREATING"));
  svc.on("GET", "/rest/runner/55").json(vantrel::testing::runnerSample("55", "n", "READY"));
  auto r = run(gitlab({"--hetzner-token-env", "HZ", "--yes", "--wait", "--timeout", "1m", "--interval", "1s"}));
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["runner"]["state"], "READY");
  EXPECT_EQ(data["paid_resource_effect"], "create");
  // Waiting repeats the read only. A second creation could start another paid runner.
  EXPECT_EQ(svc.requests("POST", "/rest/runner").size(), 1u);
}

TEST_F(RunnerCreateRunTest, RefusalsAndTheConfirmationComeBeforeAnyRequest) {
  struct Case {
    Words args;
    testing::WantError want;
  };
  // Each line is complete apart from one fault, so nothing else can explain the refusal. Ten
  // minutes at 1 ms would be 600,000 polls. The last case gets through the flag checks and stops
  // at a profile that the configuration does not have.
  const Case cases[] = {
      {gitlab({"--hetzner-token-env", "HZ", "--agent"}),
       {2, "usage", "USAGE", "--yes is required to confirm this paid resource operation"}},
      {gitlab({"--hetzner-token-env", "HZ", "--yes", "--idempotency-key", "short"}),
       {2, "usage", "USAGE", "idempotency key is invalid"}},
      {gitlab({"--hetzner-token-env", "HZ", "--yes", "--timeout", "10m", "--interval", "1ms"}),
       {2, "usage", "USAGE", "valid --timeout and --interval are required"}},
      {gitlab({"--hetzner-token-env", "HZ", "--yes", "--profile", "nosuch"}),
       {2, "usage", "USAGE", "profile is not configured"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::expectError(run(c.args), c.want);
    freshReads();
  }
  // Stands after the loop and so covers all four cases, lookups included.
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(RunnerCreateRunTest, WithoutTheCreationAdapterNothingIsSent) {
  // The other adapters stay in place, so the error can come only from the empty creation slot.
  inv.RunnerCreator = nullptr;
  testing::expectError(run(gitlab({"--hetzner-token-env", "HZ", "--yes"})),
                       {12, "config", "CONFIG", "runner mutation adapter is unavailable"});
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(RunnerCreateRunTest, AnEchoedTokenIsRedactedAndAnUnknownOutcomeKeepsTheKey) {
  // The service repeats two of the tokens inside its error text, as a provider's message might.
  // The text may be shown, but with the tokens replaced.
  svc.on("POST", "/rest/runner")
      .status(500)
      .json(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":"token )" + kHetznerToken +
            R"( was refused, runner token )" + kRunnerToken + R"("})");
  auto echoed = run(gitlab({"--hetzner-token-env", "HZ", "--yes", "--idempotency-key", "create-key-0123456789"}));
  // The exact code is left open; what matters here is that the run fails and the secrets stay out.
  EXPECT_NE(echoed.exit, 0);
  EXPECT_NE(echoed.out.find("[redacted]"), std::string::npos) << echoed.out;
  for (const std::string& secret : {kRunnerToken, kHetznerToken})
    EXPECT_EQ(written(echoed).find(secret), std::string::npos);
  // The key is kept in the error details even though the service answered, so the user can still
  // look up this attempt.
  EXPECT_EQ(testing::envelope(echoed)["error"]["details"]["idempotencyKey"], "create-key-0123456789");
  svc.verify();
  freshReads();

  // The service takes the request and hangs up without an answer, so the command cannot know
  // whether a runner was created. That is the unknown outcome, exit 10.
  svc.on("POST", "/rest/runner").closeAfterRead();
  // Counted after the first failure's request, so the difference below belongs to this run alone.
  const std::size_t before = svc.requests().size();
  auto lost = run(gitlab({"--hetzner-token-env", "HZ", "--yes", "--idempotency-key", "create-key-0123456789"}));
  EXPECT_EQ(lost.exit, 10) << lost.out;
  json::Value details = testing::envelope(lost)["error"]["details"];
  EXPECT_EQ(details["idempotencyKey"], "create-key-0123456789");
  EXPECT_EQ(svc.requests().size(), before + 1);  // never retried
  svc.verify();
  freshReads();

  // Accepted, but the answer cannot be read: what is needed to reconcile it stays.
  svc.on("POST", "/rest/runner").status(201).json(R"({"runnerId":"55","state":""})");
  // The empty state makes the answer unacceptable, although a missing one is fine. The id was
  // still readable, so 55 is reported next to the key and the user can find the runner that now
  // exists.
  auto unread = run(gitlab({"--hetzner-token-env", "HZ", "--yes", "--idempotency-key", "create-key-0123456789"}));
  testing::expectError(unread,
                       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible"});
  details = testing::envelope(unread)["error"]["details"];
  EXPECT_EQ(details["runnerId"], "55");
  EXPECT_EQ(details["idempotencyKey"], "create-key-0123456789");
}

}  // namespace
}  // namespace vantrel::commands::runner
