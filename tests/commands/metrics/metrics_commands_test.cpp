// The Metrics connection commands: their parse steps as tables, and the run steps through the HTTP
// client against the scripted service: the header set sent, the recreate flow, what is written.
#include "commands/metrics/metrics_commands.h"

#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/core/service_command_fixture.h"

namespace vantrel::commands::metrics {
namespace {

using testing::errorOf;
using testing::expectError;
using testing::expectUsage;
using testing::parseLine;

// Picks the parser by the word after "metrics". Anything but create, update and delete goes to
// readMetricsSelector, which is how the get rows are parsed. A null result means the line was
// accepted, and a list with fewer than two words throws from at().
ErrorPtr parseError(const std::vector<std::string>& args) {
  const std::string& command = args.at(1);
  if (command == "create") return errorOf(parseLine(parseMetricsCreate, args));
  if (command == "update") return errorOf(parseLine(parseMetricsUpdate, args));
  if (command == "delete") return errorOf(parseLine(parseMetricsDelete, args));
  return errorOf(parseLine(readMetricsSelector, args));
}

// A connection as the service writes it, with stored headers X-Team and X-Key.
std::string connection(const std::string& id, const std::string& name, const std::string& externals = "[]") {
  // The arguments are pasted in without escaping, so id and name must not need any, and externals
  // must already be a JSON array.
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","endpoint":"https://otlp.example","headers":[{"name":"X-Team"},{"name":"X-Key"}],)"
         R"("created":"2026-01-01T00:00:00Z","updated":"2026-01-01T00:00:00Z","usedBy":[],"externalRunners":)" +
         externals + "}";
}

// One runner that would be recreated and one that would not. The same list serves as the runners
// of a 409 answer and as the recreatedRunners of a successful update.
constexpr const char* kRunners = R"([{"runnerId":"7","name":"build","state":"READY","recreate":true},)"
                                 R"({"runnerId":"8","name":"old","state":"READY","recreate":false}])";
// Shown when the service asks for a confirmation that nobody can give, which is why it ends by
// naming --yes.
constexpr const char* kRecreateRefusal =
    "this change recreates the VMs of active runners that use the connection; unknown runners keep the previous "
    "settings until edited or recreated; repeat with --yes to confirm";

TEST(MetricsParse, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"create", "--endpoint", "https://o.example"}, "a non-empty --name is required"},
      {{"create", "--name", "prod"}, "--endpoint is required"},
      {{"create", "--name", "prod", "--endpoint", ""}, "--endpoint must be an https:// URL"},
      {{"create", "--name", "prod", "--endpoint", "HTTPS://o.example"}, "--endpoint must be an https:// URL"},
      {{"create", "--name", "prod", "--endpoint", "http://o.example"}, "--endpoint must be an https:// URL"},
      {{"create", "--name", "prod", "--endpoint", " https://o.example"}, "--endpoint must be an https:// URL"},
      {{"get", "--id", "012"}, "exactly one valid --id or --name is required"},
      {{"get", "--name", " prod"}, "exactly one valid --id or --name is required"},
      {{"get", "--id", "1", "--name", "prod"}, "exactly one valid --id or --name is required"},
      {{"update", "--id", "1"},
       "at least one of --new-name, --endpoint, --header, --header-env, --header-stdin or --no-headers is required"},
      {{"update", "--id", "1", "--new-name", ""}, "--new-name must be non-empty single-line text"},
      {{"update", "--id", "1", "--endpoint", "http://x"}, "--endpoint must be an https:// URL"},
      {{"delete", "--id", "1", "--agent"}, "--yes is required to delete a Metrics connection"},
      {{"delete", "--id", "1"}, "--yes is required to delete a Metrics connection"},  // no console
  };
  for (const Case& c : cases) {
    // The rows leave out "metrics", so their first word also gives the command id: "create"
    // becomes "metrics.create".
    std::vector<std::string> args{"metrics"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    expectUsage(parseError(args), "metrics." + c.args[0], c.message);
  }
  // "https://" alone is left to the service; --no-headers=false is a change.
  EXPECT_EQ(parseError({"metrics", "create", "--name", "p", "--endpoint", "https://"}), nullptr);
  EXPECT_EQ(parseError({"metrics", "update", "--id", "1", "--no-headers=false"}), nullptr);
}

class MetricsCommandTest : public testing::ServiceCommandFixture {
 protected:
  // Adds TEAM to the environment from the base fixture, which must already hold a map for this
  // access to work. The text is distinctive so that the tests can search the output for it.
  MetricsCommandTest() { inv.Env->emplace("TEAM", "team-secret-value"); }
};

TEST_F(MetricsCommandTest, CreateSendsTheHeadersWithTheirValuesOnly) {
  svc.on("POST", "/rest/metrics-connections").json(connection("5", "prod"));
  auto r =
      run({"metrics", "create", "--name", "prod", "--endpoint", "https://otlp.example", "--header-env", "X-Team=TEAM"});
  EXPECT_EQ(data(r)["connection"]["id"], "5");
  // Create sends its request without reading anything first.
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(
      svc.requests()[0].body,
      R"({"name":"prod","endpoint":"https://otlp.example","headers":[{"name":"X-Team","value":"team-secret-value"}]})");
  // The value belongs in the request body alone, so neither output stream may show it.
  EXPECT_EQ(r.out.find("team-secret-value"), std::string::npos);
  EXPECT_EQ(r.err.find("team-secret-value"), std::string::npos);

  // Without header flags the set is empty; a --header name needs a value nobody can type here.
  svc.on("POST", "/rest/metrics-connections").json(connection("6", "dev"));
  EXPECT_EQ(runFresh({"metrics", "create", "--name", "dev", "--endpoint", "https://o.example"}).exit, 0);
  EXPECT_EQ(svc.requests().back().body, R"({"name":"dev","endpoint":"https://o.example","headers":[]})");
  expectError(runFresh({"metrics", "create", "--name", "dev", "--endpoint", "https://o.example", "--header", "X-A"}),
              {2, "usage", "USAGE", "header X-A has no stored value; use --header-env or --header-stdin"});
  // Still the two creates from above: the missing header value was noticed before a request was
  // made.
  EXPECT_EQ(svc.requests().size(), 2u);
}

TEST_F(MetricsCommandTest, UpdateBuildsTheWholeHeaderSet) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
  };
  // The service gets the whole connection, so whatever the flags leave out is filled in from the
  // one just read. A rename sends both stored headers by name only. Naming any header replaces the
  // set: x-team goes without a value because X-Team is stored, X-New brings its own, and X-Key is
  // gone.
  const Case cases[] = {
      {"rename keeps every stored header",
       {"--new-name", "prod2"},
       R"({"name":"prod2","endpoint":"https://otlp.example","headers":[{"name":"X-Team"},{"name":"X-Key"}]})"},
      {"named headers replace the set",
       {"--header", "x-team", "--header-env", "X-New=TEAM"},
       R"({"name":"prod","endpoint":"https://otlp.example","headers":[{"name":"x-team"},)"
       R"({"name":"X-New","value":"team-secret-value"}]})"},
      {"no headers", {"--no-headers"}, R"({"name":"prod","endpoint":"https://otlp.example","headers":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both replies are set again on each pass, since every update reads the connection and then
    // writes it.
    svc.on("GET", "/rest/metrics-connections/5").json(connection("5", "prod"));
    svc.on("PUT", "/rest/metrics-connections/5")
        .json(R"({"connection":)" + connection("5", "prod") + R"(,"recreatedRunners":[]})");
    std::vector<std::string> args{"metrics", "update", "--id", "5"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    json::Value d = data(runFresh(args));
    EXPECT_EQ(svc.requests().back().body, c.body);
    EXPECT_EQ(svc.requests().back().query, "");
    // The first list is empty in the answer and the second is missing from it, yet the output has
    // both as arrays.
    EXPECT_EQ(d["recreatedRunners"], json::Value::array());
    EXPECT_EQ(d["reinstallRunners"], json::Value::array());
    // Nothing was recreated and nothing has to be reinstalled, so neither of the optional fields
    // appears.
    EXPECT_FALSE(d.contains("paid_resource_effect"));
    EXPECT_FALSE(d.contains("nextStep"));
  }
  expectError(runFresh({"metrics", "update", "--id", "5", "--no-headers", "--header", "X-A"}),
              {2, "usage", "USAGE", "--no-headers cannot be combined with --header, --header-env or --header-stdin"});
  // Three updates with one read and one write each make 6 requests. The refused combination of
  // flags adds none.
  EXPECT_EQ(svc.requests().size(), 2 * std::size(cases));
}

TEST_F(MetricsCommandTest, RecreateRequiredWithoutAConsoleNamesTheRunners) {
  svc.on("GET", "/rest/metrics-connections/5").json(connection("5", "prod"));
  svc.on("PUT", "/rest/metrics-connections/5")
      .status(409)
      .json(std::string(R"({"code":"METRICS_CONNECTION_RECREATE_REQUIRED","runners":)") + kRunners + "}");
  // Without --yes the update is first sent without the recreate flag, and it is the service's 409
  // that reveals the affected runners.
  auto r = run({"metrics", "update", "--id", "5", "--endpoint", "https://new.example", "--agent"});
  // The client reports this 409 with exit 6, but the command turns it into a usage error with exit
  // 2, because repeating it with --yes is the way forward. The service's code is kept.
  expectError(r, {2, "usage", "METRICS_CONNECTION_RECREATE_REQUIRED", kRecreateRefusal});
  json::Value runners = testing::envelope(r)["error"]["details"]["runners"];
  ASSERT_EQ(runners.size(), 2u);
  // Runners that would not be recreated are listed as well, with their flag unchanged.
  EXPECT_EQ(runners[1]["recreate"], false);
  EXPECT_EQ(svc.requests().size(), 2u);  // the read and one update

  // With --yes the first request already carries the flag, and what it recreates is the paid effect.
  svc.on("GET", "/rest/metrics-connections/5").json(connection("5", "prod"));
  // The answer fills both lists, because each leads to its own output field: recreatedRunners to
  // paid_resource_effect, and reinstallRunners to nextStep.
  svc.on("PUT", "/rest/metrics-connections/5")
      .json(R"({"connection":)" + connection("5", "prod") + R"(,"recreatedRunners":)" + kRunners +
            R"(,"reinstallRunners":[{"runnerId":"31","name":"edge","monitoringEnabled":true}]})");
  json::Value d = data(runFresh({"metrics", "update", "--id", "5", "--endpoint", "https://new.example", "--yes"}));
  EXPECT_EQ(svc.requests().back().query, "recreateRunners=true");
  EXPECT_EQ(d["paid_resource_effect"], "recreate");
  EXPECT_EQ(d["nextStep"],
            "the external runners in reinstallRunners keep the previous settings until each gets a new install command "
            "(external-runner install-command)");
}

TEST_F(MetricsCommandTest, DeleteWithYesAsksNothing) {
  // Deleting by name first needs the list to find the id. The second connection makes sure that
  // the name decides which one is deleted.
  svc.on("GET", "/rest/metrics-connections")
      .json("[" + connection("5", "prod") + "," + connection("6", "staging") + "]");
  svc.on("DELETE", "/rest/metrics-connections/5")
      .json(R"({"detachedRunners":[],"recreatedRunners":[],)"
            R"("stoppedExternalRunners":[{"runnerId":"31","name":"edge","monitoringEnabled":false}]})");
  auto r = run({"metrics", "delete", "--name", "PROD", "--yes"});  // found without regard to case
  json::Value d = data(r);
  // The id comes from the list, since the command line gave only a name.
  EXPECT_EQ(d["connectionId"], "5");
  EXPECT_EQ(d["deleted"], true);
  // The request allowed recreating, but the answer lists no recreated runners, so no paid effect
  // is reported. What happened counts, not what was permitted.
  EXPECT_FALSE(d.contains("paid_resource_effect"));
  // The advice comes from stoppedExternalRunners and differs from the update's, because these
  // agents no longer send anything.
  EXPECT_EQ(d["nextStep"],
            "the agents of the external runners in stoppedExternalRunners stopped sending; uninstall them, or select a "
            "destination and run a new install command (external-runner install-command)");
  // For a delete, --yes confirms both the deletion and the recreating of runners.
  EXPECT_EQ(svc.requests().back().query, "recreateRunners=true");
  EXPECT_EQ(r.err, "");
}

TEST_F(MetricsCommandTest, ServiceRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    int status;
    std::string body;
    testing::WantError want;
  };
  // The same 403 reads differently by command: a create is told that a paid subscription is
  // required, while a list gets a plain authorization error. METRICS_CONNECTION_NAME_TAKEN is
  // passed on as it is, but METRICS_CONNECTION_NOT_FOUND comes out as the general NOT_FOUND.
  const Case cases[] = {
      {{"create", "--name", "p", "--endpoint", "https://o.example"},
       "POST",
       "/rest/metrics-connections",
       409,
       R"({"code":"METRICS_CONNECTION_NAME_TAKEN"})",
       {6, "conflict", "METRICS_CONNECTION_NAME_TAKEN",
        "another Metrics connection in the organization has this name"}},
      {{"create", "--name", "p", "--endpoint", "https://o.example"},
       "POST",
       "/rest/metrics-connections",
       403,
       "{}",
       {4, "authorization", "SUBSCRIPTION_REQUIRED",
        "the Metrics connection change was refused (HTTP 403); it requires an active paid subscription"}},
      {{"list"},
       "GET",
       "/rest/metrics-connections",
       403,
       "{}",
       {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {{"get", "--id", "5"},
       "GET",
       "/rest/metrics-connections/5",
       404,
       R"({"code":"METRICS_CONNECTION_NOT_FOUND"})",
       {5, "not_found", "NOT_FOUND", "Metrics connection was not found"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"metrics"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    svc.on(c.method, c.path).status(c.status).json(c.body);
    // The rows share one service and its requests add up, so the count is taken anew for each row.
    // One more request afterwards means that the refused call was not repeated.
    const std::size_t before = svc.requests().size();
    expectError(runFresh(args), c.want);
    EXPECT_EQ(svc.requests().size(), before + 1);
  }
}

}  // namespace
}  // namespace vantrel::commands::metrics
