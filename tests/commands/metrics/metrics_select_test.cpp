// Which Metrics connection a command or a runner's --send-to names, and how the connection
// client's failures read.
#include "commands/metrics/metrics_select.h"

#include <gtest/gtest.h>

#include "commands/cache/http_cache.h"
#include "commands/core/session_fixture.h"
#include "commands/metrics/http_metrics.h"

namespace vantrel::commands::metrics {
namespace {

MetricsConnection connectionOf(std::string id, std::string name) {
  MetricsConnection c;
  c.ID = std::move(id);
  c.Name = std::move(name);
  return c;
}

// Counts the List and Get calls, so a test can tell whether a choice was settled without asking
// the service. The calls that change something return an error.
class ListingConnections final : public MetricsConnectionClient {
 public:
  Result<MetricsConnection> Create(const Context&, const std::string&, const std::string&,
                                   const MetricsConnectionRequest&) override {
    return makeError("not scripted");
  }
  Result<MetricsConnectionDeleteResult> Delete(const Context&, const std::string&, const std::string&,
                                               const std::string&, bool) override {
    return makeError("not scripted");
  }
  Result<MetricsConnection> Get(const Context&, const std::string&, const std::string&,
                                const std::string& id) override {
    ++gets;
    return connectionOf(id, "got");
  }
  Result<std::vector<MetricsConnection>> List(const Context&, const std::string&, const std::string&) override {
    ++lists;
    return connections;
  }
  Result<MetricsConnectionUpdateResult> Update(const Context&, const std::string&, const std::string&,
                                               const std::string&, const MetricsConnectionRequest&, bool) override {
    return makeError("not scripted");
  }

  std::vector<MetricsConnection> connections;
  int lists = 0;
  int gets = 0;
};

class MetricsSelectTest : public testing::SessionFixture {
 protected:
  // The members below are initialised before this body runs, so client is already set here. The
  // test and the command then share one object, and a test can fill its connections later.
  MetricsSelectTest() { inv.MetricsConnections = client; }

  const core::Session session{"default", "https://api.vantrel.dev", "tok"};
  std::shared_ptr<ListingConnections> client = std::make_shared<ListingConnections>();
};

// A name that is there byte for byte is chosen before an earlier match in another case.
TEST_F(MetricsSelectTest, ExactNameFirstThenTheFirstInAnyCase) {
  // Both names occur in two spellings. "PROD" passes over id 1 for its exact match 2. "Prod" has
  // no exact match and takes 1, the first that differs in case alone.
  client->connections = {connectionOf("1", "prod"), connectionOf("2", "PROD"), connectionOf("3", "Staging"),
                         connectionOf("4", "staging")};
  struct Case {
    const char* name;
    const char* id;  // null: not found
  };
  const Case cases[] = {{"PROD", "2"},    {"prod", "1"},    {"Prod", "1"},
                        {"STAGING", "3"}, {"staging", "4"}, {"qa", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = env("runner.create");
    auto got = resolveMetricsConnection(e, session, c.name);
    if (c.id != nullptr) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(got->ID, c.id);
      continue;
    }
    // The result carries a general error; the cast shows that it is already a finished CLI error
    // with its own exit code, 5 for a name that matches nothing.
    const auto* err = dynamic_cast<const core::CliError*>(got.error().get());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->exit, 5);
    EXPECT_EQ(err->code, "NOT_FOUND");
    EXPECT_EQ(err->message(), "Metrics connection was not found");
  }
}

TEST_F(MetricsSelectTest, SendToKeepsDetachesOrLinks) {
  client->connections = {connectionOf("8", "Prod")};
  using Kind = core::LinkChoice::Kind;
  auto e = env("runner.update");
  // No value leaves the runner's connection as it is, while an empty string detaches it, so the
  // two must not be merged.
  EXPECT_EQ(*runnerMetricsConnectionID(e, session, {Kind::Keep, ""}), std::nullopt);
  EXPECT_EQ(*runnerMetricsConnectionID(e, session, {Kind::Unlink, ""}), std::optional<std::string>(""));
  // "12" is taken as an id and passed on without a lookup, as the List count of 0 shows. A name
  // costs one List and is matched in any case: "prod" finds "Prod" with id 8.
  EXPECT_EQ(*runnerMetricsConnectionID(e, session, {Kind::Link, "12"}), std::optional<std::string>("12"));
  EXPECT_EQ(client->lists, 0);
  EXPECT_EQ(*runnerMetricsConnectionID(e, session, {Kind::Link, "prod"}), std::optional<std::string>("8"));
  EXPECT_EQ(client->lists, 1);
  // Without a client a name cannot be looked up. That is a configuration error (exit 12), not a
  // missing connection (exit 5).
  inv.MetricsConnections = nullptr;
  auto missing = runnerMetricsConnectionID(e, session, {Kind::Link, "prod"});
  const auto* err = dynamic_cast<const core::CliError*>(missing.error().get());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->exit, 12);
  EXPECT_EQ(err->message(), "Metrics connection adapter is unavailable");
}

// Builds a failure as the connection client reports it. The runners detail is JSON text and is
// added when given; without it the failure names no runners.
std::shared_ptr<core::ServiceError> metricsFailure(int exit, std::string code, std::string runners = "") {
  core::ServiceDetails details;
  if (!runners.empty()) details[std::string(cache::kRunnersDetail)] = runners;
  return std::make_shared<core::ServiceError>(std::string(kMetricsErrorKind), "x", std::move(code),
                                              "metrics connection request failed", exit, std::move(details));
}

TEST(MetricsErrorTest, NotFoundSubscriptionAndKnownCodes) {
  struct Case {
    ErrorPtr err;
    // True when the failed call was meant to change a connection; it decides how a refusal with
    // exit 4 reads.
    bool change;
    int exit;
    const char* type;
    const char* code;
    const char* message;
  };
  // The exit code is looked at before the service's code: exit 5 reads as not found even with
  // METRICS_CONNECTION_NAME_TAKEN, which with exit 6 is a conflict. Exit 4 points to the
  // subscription for a change and to plain authorization otherwise. An error without an exit code
  // becomes exit 12.
  const Case cases[] = {
      {metricsFailure(5, "METRICS_CONNECTION_NAME_TAKEN"), false, 5, "not_found", "NOT_FOUND",
       "Metrics connection was not found"},
      {metricsFailure(4, ""), true, 4, "authorization", "SUBSCRIPTION_REQUIRED",
       "the Metrics connection change was refused (HTTP 403); it requires an active paid subscription"},
      {metricsFailure(4, ""), false, 4, "authorization", "FORBIDDEN", "authorization failed"},
      {metricsFailure(6, "METRICS_CONNECTION_NAME_TAKEN"), true, 6, "conflict", "METRICS_CONNECTION_NAME_TAKEN",
       "another Metrics connection in the organization has this name"},
      {metricsFailure(7, "INVALID_METRICS_CONNECTION"), true, 7, "validation", "INVALID_METRICS_CONNECTION",
       "the name, endpoint or a header was rejected; the endpoint must be an https:// base URL without "
       "credentials, query or /v1/metrics"},
      {metricsFailure(7, "METRICS_CONNECTION_NOT_FOUND"), false, 7, "validation", "VALIDATION",
       "runner mutation was rejected"},
      {makeError("no exit"), false, 12, "config", "CONFIG", "Metrics connection adapter is unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    core::CliErrorPtr got = mapMetricsError("metrics.create", c.err, c.change);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->exit, c.exit);
    EXPECT_EQ(got->typ, c.type);
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->message(), c.message);
  }
  // The same 403 can have two causes, so the message names one and the hint the other.
  core::CliErrorPtr subscription = mapMetricsError("metrics.create", metricsFailure(4, ""), true);
  EXPECT_EQ((*subscription->details)["hint"],
            "the same HTTP 403 is returned when the token lacks the runners:write scope");
  core::CliErrorPtr recreate = mapMetricsError(
      "metrics.update",
      metricsFailure(6, "METRICS_CONNECTION_RECREATE_REQUIRED", R"([{"runnerId":"3","name":"a","state":"READY"}])"));
  // The detail travels as text but comes out as a parsed JSON array, not as a quoted string.
  EXPECT_EQ((*recreate->details)["runners"], *json::parse(R"([{"runnerId":"3","name":"a","state":"READY"}])"));
  core::CliErrorPtr locked = mapMetricsError("metrics.update", metricsFailure(6, "RUNNER_LOCKED"));
  // A conflict without a runners detail still gets the member, as an empty array.
  EXPECT_EQ((*locked->details)["runners"], json::Value::array());
}

}  // namespace
}  // namespace vantrel::commands::metrics
