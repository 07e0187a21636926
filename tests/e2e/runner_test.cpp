// The runner read commands as a user meets them: the built binary against a scripted service on
// a loopback port, a token in the environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/external_runner_sample.h"
#include "support/runner_sample.h"
#include "support/service_e2e.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// Built to trigger several results at once. The range is 24h but just 1h is available, which gives
// the history warning; the latest sample dates from 2020, which makes the runner stale; RAM values
// are left out and history is empty, which gives the dashes and the "no samples" line.
const char* kMonitoring =
    R"({"range":"24h","from":"2026-01-01T00:00:00Z","to":"2026-01-02T00:00:00Z","bucketSeconds":300,)"
    R"("availableRanges":["1h"],"runners":[{"runnerId":"7","latest":{"receivedAt":"2020-01-01T00:00:00Z",)"
    R"("cpu":5,"jobsRunning":2},"history":[]}]})";

// Groups the read commands on the shared service fixture and adds one check for failures. The
// tests queue an answer for each read a command makes, so the order and number of the scripted
// answers describe the calls behind one command: a list takes two reads, metrics takes three.
class RunnerE2E : public ServiceE2E {
 protected:
  // Checks a failure on its three stable parts: the exit code, the error code and the exact
  // message. It reads the envelope, so the run must use an output mode that prints its errors as
  // one.
  static void expectError(const RunResult& r, int exit, const char* code, const char* message) {
    EXPECT_EQ(r.exit, exit) << r.out;
    json e = envelope(r);
    EXPECT_EQ(e["error"]["code"], code);
    EXPECT_EQ(e["error"]["message"], message);
  }
};

TEST_F(RunnerE2E, ListInJsonAndHuman) {
  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "," + runnerSample("8", "deploy") + "]");
  svc.on("GET", "/rest/external-runner").json("[]");
  auto r = vantrel({"runner", "list", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json e = envelope(r);
  EXPECT_EQ(e["command"], "runner.list");
  EXPECT_EQ(e["data"]["origin"], svc.url());
  EXPECT_EQ(e["data"]["runners"][1]["name"], "deploy");
  // No external runners has to be an empty array, not null, so that a reader can loop over it
  // without a special case.
  EXPECT_EQ(e["data"]["externalRunners"], json::array());
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer tok");

  svc.on("GET", "/rest/runner").json("[]");
  // A 404 for the external list counts as no external runners: exit 0 and "(none)". The next test
  // shows that a 403 is treated differently.
  svc.on("GET", "/rest/external-runner").status(404).json(R"({"code":"NOT_FOUND"})");
  auto human = vantrel({"runner", "list"});
  EXPECT_EQ(human.exit, 0);
  // The whole text is compared, so a change to a heading, to the order of the sections or to an
  // indent fails here.
  EXPECT_EQ(human.out, "runner.list\nExternal Runners:\n  (none)\nOrigin: " + svc.url() +
                           "\nProfile: default\nRunners:\n  (none)\n");
}

// The external runners come after the managed ones, in every mode; a refused external list
// fails the whole command and shows none of what was read.
TEST_F(RunnerE2E, ListWithExternalRunners) {
  const std::string external = "[" + externalRunnerSample("31", "edge") + "]";
  for (const char* mode : {"json", "jsonl", "human"}) {
    SCOPED_TRACE(mode);
    // Both answers are scripted again in each round, because each run reads both lists.
    svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
    svc.on("GET", "/rest/external-runner").json(external);
    auto r = vantrel({"runner", "list", "--output", mode});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    const auto requests = svc.requests();
    ASSERT_GE(requests.size(), 2u);
    // Requests of earlier rounds are still in the list, so the two of this round are counted from
    // the end. In the third round, for example, they are the fifth and sixth of six.
    EXPECT_EQ(requests[requests.size() - 2].path, "/rest/runner");
    EXPECT_EQ(requests.back().path, "/rest/external-runner");
    // mode is a C string; without the std::string, == would compare addresses instead of text.
    if (std::string(mode) == "json") {
      json data = envelope(r)["data"];
      EXPECT_EQ(data["externalRunners"][0]["runnerId"], "31");
      EXPECT_EQ(data["externalRunners"][0]["specs"], nullptr);
      // Here the key must be absent altogether, where specs is expected as null.
      EXPECT_FALSE(data["externalRunners"][0].contains("metricsStatus"));
    } else if (std::string(mode) == "jsonl") {
      const auto first = r.out.find(R"("runnerId":"7")");
      const auto second = r.out.find(R"("runnerId":"31")");
      ASSERT_NE(first, std::string::npos) << r.out;
      ASSERT_NE(second, std::string::npos) << r.out;
      // Compares positions in the text: runner 7 is managed and must be printed before the
      // external runner 31.
      EXPECT_LT(first, second);
    } else {
      EXPECT_NE(r.out.find("External Runners:"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("edge"), std::string::npos) << r.out;
    }
  }

  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  // The managed list has already been read with success when the refusal arrives. The command must
  // still exit with 4 and leave out the name "build", so nobody takes half a list for a whole one.
  svc.on("GET", "/rest/external-runner").status(403).json(R"({"code":"FORBIDDEN","detail":"no"})");
  auto refused = vantrel({"runner", "list", "--json"});
  expectError(refused, 4, "FORBIDDEN", "authorization failed");
  EXPECT_EQ(refused.out.find("build"), std::string::npos) << "the managed runners are dropped";
}

TEST_F(RunnerE2E, ListIsAllOrNothing) {
  std::string bad = runnerSample("9", "x");
  // Cuts the 10 characters of "ipv4":"", including the comma, so the text stays valid JSON and
  // just lacks one field. The sample must contain exactly this text: otherwise find gives npos and
  // replace throws.
  bad.replace(bad.find("\"ipv4\":\"\","), 10, "");
  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "," + bad + "]");
  // In jsonl mode runner 7 could be written before runner 9 is looked at. The test wants the error
  // instead, so the answer has to be checked as a whole before the first line goes out.
  auto r = vantrel({"runner", "list", "--output", "jsonl"});
  expectError(r, 13, "INCOMPATIBLE_RESPONSE", "runner response is incompatible");
}

TEST_F(RunnerE2E, GetByNameAndReadFailures) {
  // A name is looked up in the list first, which gives id 7, and then the runner is read by that
  // id. The PAUSED expected below is set on that second answer.
  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  svc.on("GET", "/rest/runner/7").json(runnerSample("7", "build", "PAUSED"));
  auto r = vantrel({"runner", "get", "--name", "build", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(envelope(r)["data"]["runner"]["state"], "PAUSED");

  // The service's own code and title are not passed on: RUNNER_NOT_FOUND becomes NOT_FOUND with a
  // fixed message.
  svc.on("GET", "/rest/runner/8").status(404).json(R"({"title":"gone","code":"RUNNER_NOT_FOUND"})");
  expectError(vantrel({"runner", "get", "--id", "8", "--json"}), 5, "NOT_FOUND", "runner was not found");
  // An id with a leading zero is not valid. It is refused as a usage error with exit 2, not read
  // as 8.
  expectError(vantrel({"runner", "get", "--id", "08", "--json"}), 2, "USAGE",
              "exactly one valid --id or --name is required");
}

TEST_F(RunnerE2E, SSHKeys) {
  svc.on("GET", "/rest/runner/7/availablesshkeys").json(R"([{"id":3,"name":"laptop"}])");
  auto r = vantrel({"runner", "ssh-keys", "--id", "7", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  // The key's id has to stay a number; a "3" in quotes would not compare equal.
  EXPECT_EQ(envelope(r)["data"]["sshKeys"], json::parse(R"([{"id":3,"name":"laptop"}])"));
}

TEST_F(RunnerE2E, WaitPollsUntilTheState) {
  // Three answers for the same path, given out in this order. READY is not the state asked for, so
  // the wait has to go on to the third read, and the count of 3 confirms it.
  svc.on("GET", "/rest/runner/7").json(runnerSample("7", "build", "CREATING"));
  svc.on("GET", "/rest/runner/7").json(runnerSample("7", "build", "READY"));
  svc.on("GET", "/rest/runner/7").json(runnerSample("7", "build", "PAUSED"));
  auto r =
      vantrel({"runner", "wait", "--id", "7", "--timeout", "20s", "--interval", "10ms", "--state", "PAUSED", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(envelope(r)["data"]["runner"]["state"], "PAUSED");
  EXPECT_EQ(svc.requests("GET", "/rest/runner/7").size(), 3u);
}

TEST_F(RunnerE2E, WatchTimeouts) {
  // First a --timeout that is no duration, then none at all: two different messages, both usage
  // errors.
  expectError(vantrel({"runner", "watch", "--id", "1", "--timeout", "soon", "--json"}), 2, "USAGE",
              "--timeout must be a positive duration");
  expectError(vantrel({"runner", "watch", "--id", "1", "--interval", "1s", "--json"}), 2, "USAGE",
              "valid --id, --timeout, and --interval are required");

  // The read is cut off by the command's own --timeout: the poll time-out, not a network error.
  svc.on("GET", "/rest/runner/7").delay(std::chrono::milliseconds(5000)).json(runnerSample("7", "build"));
  auto r = vantrel({"runner", "watch", "--id", "7", "--timeout", "1s", "--interval", "100ms", "--json"});
  expectError(r, 7, "TIMEOUT", "runner polling timed out");
  EXPECT_EQ(envelope(r)["error"]["type"], "timeout");
}

TEST_F(RunnerE2E, Metrics) {
  // Metrics needs three reads: the two lists supply names and the monitoring answer supplies
  // values. That answer has just the id 7, so the name "build" must be joined from the list.
  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  svc.on("GET", "/rest/external-runner").json("[]");
  svc.on("GET", "/rest/runner/monitoring").json(kMonitoring);
  auto r = vantrel({"runner", "metrics", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json e = envelope(r);
  EXPECT_EQ(e["data"]["runners"][0]["name"], "build");
  EXPECT_EQ(e["data"]["runners"][0]["stale"], true);
  EXPECT_EQ(e["warnings"][0]["code"], "RANGE_EXCEEDS_HISTORY");
  // No --range was given, so 24h is the command's default.
  EXPECT_EQ(svc.requests("GET", "/rest/runner/monitoring")[0].query, "range=24h");

  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  // A missing external list is no failure for metrics either.
  svc.on("GET", "/rest/external-runner").status(404).json("{}");
  svc.on("GET", "/rest/runner/monitoring").json(kMonitoring);
  auto human = vantrel({"runner", "metrics", "--id", "7"});
  ASSERT_EQ(human.exit, 0) << human.out;
  // The table shows how values are turned into text: 300 bucket seconds become 5m and a cpu of 5
  // becomes 5.0%. The 2 used jobs come from the monitoring answer, which has no total; the 3
  // beside them comes from the runner itself.
  EXPECT_EQ(human.out,
            "runner.metrics\nProfile: default\nOrigin: " + svc.url() +
                "\nRange: 24h (2026-01-01T00:00:00Z to 2026-01-02T00:00:00Z, 5m buckets)\n"
                "Available ranges: 1h\n\nRunner 7 build\n"
                "  Latest: 2020-01-01T00:00:00Z (stale: runner stopped reporting)\n"
                "  METRIC  DEVICE  USED  TOTAL  AVAILABLE\n"
                "  CPU     -       5.0%  -      -\n"
                "  RAM     -       -     -      -\n"
                "  Jobs    -       2     3      -\n"
                "  History: no samples in range\n"
                "Warning [RANGE_EXCEEDS_HISTORY]: collected history is shorter than 24h; available ranges: 1h\n");

  svc.on("GET", "/rest/runner").json("[]");
  svc.on("GET", "/rest/external-runner").json("[]");
  // A 403 on this read gets its own code and a message that points to the subscription, unlike the
  // plain "authorization failed" of the list.
  svc.on("GET", "/rest/runner/monitoring").status(403).json(R"({"title":"no plan"})");
  expectError(vantrel({"runner", "metrics", "--json"}), 4, "SUBSCRIPTION_REQUIRED",
              "reading metrics was refused (HTTP 403), most likely because it requires an active paid subscription");

  // 2h is not in the fixed set of ranges, so it is refused as a usage error.
  expectError(vantrel({"runner", "metrics", "--range", "2h", "--json"}), 2, "USAGE",
              "--range must be one of 1h, 24h, 7d, 30d, 90d");
}

// External runners join the metrics by id; a name that a managed and an external runner share
// names neither.
TEST_F(RunnerE2E, MetricsOfExternalRunners) {
  // Holds values for the external runner 31 alone, with no latest sample, and 24h is available.
  const std::string monitoring =
      R"({"range":"24h","from":"2026-01-01T00:00:00Z","to":"2026-01-02T00:00:00Z","bucketSeconds":300,)"
      R"("availableRanges":["24h"],"runners":[{"runnerId":"31","latest":null,"history":[]}]})";
  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("31", "edge") + "]");
  svc.on("GET", "/rest/runner/monitoring").json(monitoring);
  // The name "edge" stands in the external list, so that list has to be searched as well before
  // the values can be joined by id 31.
  auto r = vantrel({"runner", "metrics", "--name", "edge", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json runner = envelope(r)["data"]["runners"][0];
  EXPECT_EQ(runner["runnerId"], "31");
  EXPECT_EQ(runner["name"], "edge");
  EXPECT_EQ(runner["external"], true);

  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  // Now both lists have a runner named "build", with ids 7 and 31. Picking one would show the
  // wrong runner's values without a word, so the command fails with 6.
  svc.on("GET", "/rest/external-runner").json("[" + externalRunnerSample("31", "build") + "]");
  auto ambiguous = vantrel({"runner", "metrics", "--name", "build", "--json"});
  EXPECT_EQ(ambiguous.exit, 6) << ambiguous.out;
  EXPECT_EQ(envelope(ambiguous)["error"]["code"], "AMBIGUOUS");
  // The one request counted here is from the first run, so the ambiguous run added none.
  EXPECT_TRUE(svc.requests("GET", "/rest/runner/monitoring").size() == 1) << "no batch read for an ambiguous name";

  svc.on("GET", "/rest/runner").json("[" + runnerSample("7", "build") + "]");
  // Unlike a 404, a 500 does not mean that there are no external runners, so the command fails
  // with 8 instead of showing a list that may be short.
  svc.on("GET", "/rest/external-runner").status(500).json("{}");
  auto failed = vantrel({"runner", "metrics", "--json"});
  EXPECT_EQ(failed.exit, 8) << failed.out;
}

}  // namespace
}  // namespace vantrel::testing
