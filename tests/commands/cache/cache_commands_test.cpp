// The cache commands: their parse steps as tables, and the run steps through the HTTP client
// against the scripted service: the bodies sent, the recreate flow, the test result.
#include "commands/cache/cache_commands.h"

#include <gtest/gtest.h>

#include "commands/core/parse_fixture.h"
#include "commands/core/service_command_fixture.h"

namespace vantrel::commands::cache {
namespace {

using testing::errorOf;
using testing::expectError;
using testing::expectUsage;
using testing::parseLine;

// Picks the parse step by the command word in args[1] and returns its error, null when the line
// parses. A line must therefore start with "cache" and a command word; at(1) throws on anything
// shorter.
ErrorPtr parseError(const std::vector<std::string>& args) {
  const std::string& command = args.at(1);
  if (command == "create") return errorOf(parseLine(parseCacheCreate, args));
  if (command == "update") return errorOf(parseLine(parseCacheUpdate, args));
  if (command == "delete") return errorOf(parseLine(parseCacheDelete, args));
  if (command == "test") return errorOf(parseLine(parseCacheTest, args));
  // "get" has no branch of its own and lands here, where the selector reader runs directly. A
  // misspelled command word lands here too, so a command with its own parse step needs its own
  // branch above.
  return errorOf(parseLine(readCacheSelector, args));
}

// The four flags the refusals below call required, with values that come back in the expected
// bodies: "s3.example", "b", "eu" and "AK". Changing a value here means changing those bodies as
// well.
const std::vector<std::string> kConnection = {"--server-address", "s3.example", "--bucket",        "b",
                                              "--region",         "eu",         "--access-key-id", "AK"};

// A cache as the service writes it.
std::string cacheJson(const std::string& id, const std::string& name) {
  // The id and name are pasted in without JSON escaping, so pass plain text without quotes or
  // backslashes. The fixed values matter to the update test, whose expected body repeats "ci",
  // true and null from here.
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","type":"S3","serverAddress":"s3.example","insecure":false,"bucketName":"b","bucketLocation":"eu",)"
         R"("pathPrefix":"ci","shared":true,"pathStyle":null,"accessKeyId":"AK","created":"2026-01-01T00:00:00Z",)"
         R"("usedBy":[]})";
}

constexpr const char* kRecreateRefusal =
    "this change recreates the VMs of active runners using the cache; unknown runners keep the previous settings "
    "until edited or recreated; repeat with --yes to confirm";

TEST(CacheParse, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each row leaves out the leading "cache". The first row lacks a name and most of the
  // connection, and the name is what gets reported. "07" fails as an id for its leading zero, " x"
  // fails for its leading blank, and --yes alone does not count as an update flag.
  const Case cases[] = {
      {{"create", "--bucket", "b"}, "a non-empty --name is required"},
      {{"create", "--name", "c", "--bucket", "b"},
       "--server-address, --bucket, --region and --access-key-id are required"},
      {{"get", "--id", "07"}, "exactly one valid --id or --name is required"},
      {{"delete"}, "exactly one valid --id or --name is required"},
      {{"update", "--id", "5", "--yes"}, "at least one update flag is required"},
      {{"update", "--id", "5", "--new-name", " x"}, "--new-name must be non-empty single-line text"},
      {{"test", "--id", "5", "--bucket", "b"},
       "test a saved cache with --id or --name, or an unsaved one with connection flags, not both"},
      {{"test"}, "--id, --name or --server-address, --bucket, --region and --access-key-id are required"},
  };
  for (const Case& c : cases) {
    // Prepending "cache" puts the command word at index 1, where parseError looks for it. The row
    // {"get", "--id", "07"} becomes "cache get --id 07", and its error must carry the command name
    // "cache.get".
    std::vector<std::string> args{"cache"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    expectUsage(parseError(args), "cache." + c.args[0], c.message);
  }
  // A flag given with its default value is a change.
  EXPECT_EQ(parseError({"cache", "update", "--id", "5", "--insecure=false"}), nullptr);
}

class CacheCommandTest : public testing::ServiceCommandFixture {
 protected:
  // GoogleTest builds a new fixture object for each test, so the variable is set before every test
  // body. --secret-key-env S3_KEY in the tests below resolves to this value.
  CacheCommandTest() { inv.Env->emplace("S3_KEY", "s3cret-key"); }
  // The head is taken by value, so the tail is appended to a copy and kConnection stays untouched.
  // Nested calls chain the parts: command, then connection, then the row's flags.
  std::vector<std::string> line(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
};

TEST_F(CacheCommandTest, CreateBodies) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // Bodies are compared as whole strings, so field order counts too. The first row pins the
  // defaults: no prefix, shared, and a null path style. In the second, "off" becomes false and
  // "virtual" becomes pathStyle false, which differs from the null of an unset choice.
  const Case cases[] = {
      {{},
       R"({"name":"c","serverAddress":"s3.example","insecure":false,"bucketName":"b","bucketLocation":"eu",)"
       R"("pathPrefix":null,"shared":true,"pathStyle":null,"accessKeyId":"AK","secretKey":"s3cret-key"})"},
      {{"--shared", "off", "--path-style", "virtual", "--path-prefix", "ci/"},
       R"({"name":"c","serverAddress":"s3.example","insecure":false,"bucketName":"b","bucketLocation":"eu",)"
       R"("pathPrefix":"ci/","shared":false,"pathStyle":false,"accessKeyId":"AK","secretKey":"s3cret-key"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    svc.on("POST", "/rest/caches").json(cacheJson("5", "c"));
    auto r =
        runFresh(line(line({"cache", "create", "--name", "c", "--secret-key-env", "S3_KEY"}, kConnection), c.flags));
    EXPECT_EQ(data(r)["cache"]["id"], "5");
    EXPECT_EQ(svc.requests().back().body, c.body);
    // The key belongs in the request body checked above and must not show up in the command's
    // output.
    EXPECT_EQ(r.out.find("s3cret-key"), std::string::npos);
  }
  // Without a key and without a console, nothing is read or sent.
  expectError(runFresh(line({"cache", "create", "--name", "c", "--agent"}, kConnection)),
              {2, "usage", "USAGE", "--secret-key-stdin or --secret-key-env is required"});
  // One POST for each row and nothing more: the refused line would raise the count if it had
  // reached the service.
  EXPECT_EQ(svc.requests().size(), std::size(cases));
}

// The update first reads the cache, lays the changed flag over what it read, and sends the whole
// set back. Here "b" becomes "b2" while the prefix "ci" and the rest come from the GET answer. No
// secretKey field is sent, since the line names no source for one.
TEST_F(CacheCommandTest, UpdateRepeatsTheCurrentSettings) {
  svc.on("GET", "/rest/caches/5").json(cacheJson("5", "c"));
  svc.on("PUT", "/rest/caches/5").json(R"({"cache":)" + cacheJson("5", "c") + R"(,"recreatedRunners":[]})");
  json::Value d = data(run({"cache", "update", "--id", "5", "--bucket", "b2"}));
  EXPECT_EQ(d["recreatedRunners"], json::Value::array());
  // The effect is tied to runners being recreated: the list is empty here, so the field is left
  // out altogether.
  EXPECT_FALSE(d.contains("paid_resource_effect"));
  const auto put = svc.requests().back();
  EXPECT_EQ(put.query, "");
  EXPECT_EQ(put.body, R"({"name":"c","serverAddress":"s3.example","insecure":false,"bucketName":"b2",)"
                      R"("bucketLocation":"eu","pathPrefix":"ci","shared":true,"pathStyle":null,"accessKeyId":"AK"})");
}

TEST_F(CacheCommandTest, RecreateRequiredWithoutAConsoleNamesTheRunners) {
  // First half: without --yes the service's 409 becomes a usage error with exit 2, and the runners
  // from its answer are carried into the error details.
  svc.on("GET", "/rest/caches/5").json(cacheJson("5", "c"));
  svc.on("PUT", "/rest/caches/5")
      .status(409)
      .json(R"({"code":"CACHE_RECREATE_REQUIRED","runners":[{"runnerId":"7","name":"build","state":"READY"}]})");
  auto r = run({"cache", "update", "--id", "5", "--shared", "off"});
  expectError(r, {2, "usage", "CACHE_RECREATE_REQUIRED", kRecreateRefusal});
  EXPECT_EQ(testing::envelope(r)["error"]["details"]["runners"][0]["runnerId"], "7");
  // One GET and one PUT: after the refusal the update is not sent again.
  EXPECT_EQ(svc.requests().size(), 2u);

  // Second half: the same change with --yes. It goes out with recreateRunners=true, and the runner
  // in the answer makes the output report the "recreate" effect.
  svc.on("GET", "/rest/caches/5").json(cacheJson("5", "c"));
  svc.on("PUT", "/rest/caches/5")
      .json(R"({"cache":)" + cacheJson("5", "c") +
            R"(,"recreatedRunners":[{"runnerId":"7","name":"build","state":"READY"}]})");
  json::Value d = data(runFresh({"cache", "update", "--id", "5", "--shared", "off", "--yes"}));
  EXPECT_EQ(svc.requests().back().query, "recreateRunners=true");
  EXPECT_EQ(d["paid_resource_effect"], "recreate");
}

TEST_F(CacheCommandTest, DeleteIsConfirmedByTheIdItRemoves) {
  // The missing --yes is caught before any request, so not even the lookup takes place.
  expectError(run({"cache", "delete", "--id", "5"}),
              {2, "usage", "USAGE", "--yes is required in non-interactive mode or without a terminal"});
  EXPECT_TRUE(svc.requests().empty());

  // With --name the list is searched for "c", which gives id 5, and the DELETE goes to that id.
  // --confirm takes the resolved id "5", not the name typed on the line.
  svc.on("GET", "/rest/caches").json("[" + cacheJson("5", "c") + "]");
  svc.on("DELETE", "/rest/caches/5").status(204);
  json::Value d = data(runFresh({"cache", "delete", "--name", "c", "--yes", "--confirm", "5"}));
  EXPECT_EQ(d["cacheId"], "5");
  EXPECT_EQ(d["deleted"], true);
  EXPECT_EQ(svc.requests().size(), 2u);
}

TEST_F(CacheCommandTest, AFailedTestIsAValidationError) {
  // The service answers the request, but success is false, and that alone turns the answer into an
  // error with exit 7. The text "tok" in its message is redacted, while the whole result stays
  // readable under the details.
  svc.on("POST", "/rest/caches/5/test")
      .json(R"({"success":false,"code":"ACCESS_DENIED","step":"write","message":"denied for tok"})");
  auto r = run({"cache", "test", "--id", "5"});
  expectError(r, {7, "validation", "CACHE_TEST_FAILED", "denied for [redacted]"});
  EXPECT_EQ(testing::envelope(r)["error"]["details"]["result"]["code"], "ACCESS_DENIED");

  // An unsaved cache is tested at a path without an id, so the connection and the key have to
  // travel in the body.
  svc.on("POST", "/rest/caches/test").json(R"({"success":true,"code":"OK","step":null,"message":"ok"})");
  json::Value d = data(runFresh(line({"cache", "test", "--secret-key-env", "S3_KEY"}, kConnection)));
  EXPECT_EQ(d["result"]["success"], true);
  EXPECT_NE(svc.requests().back().body.find(R"("secretKey":"s3cret-key")"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::commands::cache
