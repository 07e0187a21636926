// Which cache a command or a runner's --cache names, how the cache client's failures read, the
// connection flags laid over a connection, and the recreate question.
#include "commands/cache/cache_select.h"

#include <gtest/gtest.h>

#include "commands/cache/cache_connection.h"
#include "commands/cache/cache_errors.h"
#include "commands/cache/http_cache.h"
#include "commands/core/session_fixture.h"
#include "support/fake_service.h"

namespace vantrel::commands::cache {
namespace {

// Sets the id and the name, the two values the lookups below go by; the other fields keep their
// defaults.
SafeCache cacheOf(std::string id, std::string name) {
  SafeCache c;
  c.ID = std::move(id);
  c.Name = std::move(name);
  return c;
}

// Lists the scripted caches and counts the calls.
class ListingCaches final : public RunnerCacheClient {
 public:
  // The calls that no selection should make answer with an error, so a test that reaches one by
  // mistake fails instead of passing on an empty result.
  Result<SafeCache> Create(const Context&, const std::string&, const std::string&, const CacheRequest&) override {
    return makeError("not scripted");
  }
  Status Delete(const Context&, const std::string&, const std::string&, const std::string&) override {
    return makeError("not scripted");
  }
  // Answers for any id, whether or not it is in the list, and the name "got" marks a cache that
  // came from here.
  Result<SafeCache> Get(const Context&, const std::string&, const std::string&, const std::string& id) override {
    ++gets;
    return cacheOf(id, "got");
  }
  Result<std::vector<SafeCache>> List(const Context&, const std::string&, const std::string&) override {
    // Counted before the failure check, so a failed listing is counted too.
    ++lists;
    if (failure) return failure;
    return caches;
  }
  Result<CacheTestResult> Test(const Context&, const std::string&, const std::string&,
                               const CacheConnection&) override {
    return makeError("not scripted");
  }
  Result<CacheTestResult> TestSaved(const Context&, const std::string&, const std::string&,
                                    const std::string&) override {
    return makeError("not scripted");
  }
  Result<CacheUpdateResult> Update(const Context&, const std::string&, const std::string&, const std::string&,
                                   const CacheRequest&, bool) override {
    return makeError("not scripted");
  }

  std::vector<SafeCache> caches;
  // Null by default; once set, List returns it in place of the caches.
  ErrorPtr failure;
  int lists = 0;
  int gets = 0;
};

class CacheSelectTest : public testing::SessionFixture {
 protected:
  // Members are initialised before the constructor body runs, so the client already exists here.
  // The tests keep their own pointer to it for filling the list and reading the counters.
  CacheSelectTest() { inv.RunnerCaches = client; }

  const core::Session session{"default", "https://api.vantrel.dev", "tok"};
  std::shared_ptr<ListingCaches> client = std::make_shared<ListingCaches>();
};

TEST_F(CacheSelectTest, IdFirstThenExactNameThenOneNameInAnyCase) {
  client->caches = {cacheOf("1", "Build"), cacheOf("2", "build"), cacheOf("3", "42"),    cacheOf("42", "other"),
                    cacheOf("5", "dup"),   cacheOf("6", "dup"),   cacheOf("7", "Straße")};
  struct Case {
    const char* text;
    const char* id;  // null: the error below
    int exit = 0;
    const char* code = nullptr;
  };
  // An id match comes first, then an exact name, then a name in any case. "42" is both the id of
  // "other" and the name of cache 3, and the id wins. "BUILD" equals no name exactly but matches
  // "Build" and "build" once case is ignored, so it is refused as ambiguous. Two caches named
  // exactly "dup" are no such error.
  const Case cases[] = {
      {"42", "42"},    // the id wins over a cache named so
      {"build", "2"},  // byte for byte
      {"Build", "1"},
      {"dup", "5"},                          // the first of two with that exact name
      {"STRASSE", nullptr, 5, "NOT_FOUND"},  // simple case folding keeps ß apart from ss
      {"straße", "7"},                       // the one match in any case
      {"BUILD", nullptr, 2, "CACHE_AMBIGUOUS"},
      {"none", nullptr, 5, "NOT_FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = env("runner.create");
    auto got = resolveCache(e, session, c.text);
    if (c.id != nullptr) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(got->ID, c.id);
      continue;
    }
    const auto* err = dynamic_cast<const core::CliError*>(got.error().get());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->exit, c.exit);
    EXPECT_EQ(err->code, c.code);
    // The expected text follows from the exit code: 2 means several matches, and the other failing
    // rows mean none.
    EXPECT_EQ(err->message(), c.exit == 2 ? "cache name is ambiguous; use the id" : "cache was not found");
  }
  // Even "42", which matches an id, costs a listing, since resolveCache looks it up among the
  // caches. The number equals the count of rows and has to change with the table.
  EXPECT_EQ(client->lists, 8);  // one listing a lookup
}

TEST_F(CacheSelectTest, RunnerCacheFlagKeepsDetachesOrLinks) {
  client->caches = {cacheOf("9", "017")};
  using Kind = core::LinkChoice::Kind;
  // The answer has three states: no value keeps the current link, an empty string removes it, and
  // an id sets it. Mixing up the first two would detach a cache from a runner that was meant to
  // keep it.
  struct Case {
    core::LinkChoice choice;
    std::optional<std::string> id;
    int lists;
  };
  // "17" is passed on without a lookup, so it need not be in the list. "017" has a leading zero
  // and is no canonical id, so it is searched as a name and finds cache 9.
  const Case cases[] = {
      {{Kind::Keep, ""}, std::nullopt, 0},
      {{Kind::Unlink, ""}, "", 0},
      {{Kind::Link, "17"}, "17", 0},  // a canonical id is used as given
      {{Kind::Link, "017"}, "9", 1},  // not canonical: a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice.value);
    // Reset for each row, because the table gives the listings of one row and not a running total.
    client->lists = 0;
    auto e = env("runner.create");
    auto got = runnerCacheID(e, session, c.choice);
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(*got, c.id);
    EXPECT_EQ(client->lists, c.lists);
  }
  // Without a client a canonical id still works, as it needs no listing. A name cannot be resolved
  // and ends in the adapter error with exit 12.
  inv.RunnerCaches = nullptr;
  auto e = env("runner.create");
  EXPECT_TRUE(runnerCacheID(e, session, {Kind::Link, "17"}).ok());
  auto missing = runnerCacheID(e, session, {Kind::Link, "build"});
  const auto* err = dynamic_cast<const core::CliError*>(missing.error().get());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->exit, 12);
  EXPECT_EQ(err->message(), "cache adapter is unavailable");
}

TEST_F(CacheSelectTest, SelectorNeedsExactlyOneValidIdOrName) {
  auto e = env("cache.get");
  // The pair holds the id and the name, with an empty string for the one not given.
  // selectedCacheID hands back the id alone, while selectedCache below needs the whole cache and
  // pays for it with one Get.
  auto byId = selectedCacheID(e, session, {"17", ""});
  ASSERT_TRUE(byId.ok());
  EXPECT_EQ(*byId, "17");
  // Both counters start at zero and go up only, so a zero sum means that neither call was made.
  EXPECT_EQ(client->lists + client->gets, 0);  // an id is taken as it stands
  auto got = selectedCache(e, session, {"17", ""});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(client->gets, 1);
}

// Builds a failure of the cache error kind. The runners travel as JSON text in one detail string,
// which mapCacheError has to parse; an empty argument leaves the detail out entirely.
std::shared_ptr<core::ServiceError> cacheFailure(int exit, std::string code, std::string runners = "") {
  core::ServiceDetails details;
  if (!runners.empty()) details[std::string(kRunnersDetail)] = runners;
  return std::make_shared<core::ServiceError>(std::string(kCacheErrorKind), "x", std::move(code),
                                              "cache request failed", exit, std::move(details));
}

TEST(CacheErrorTest, KnownCodesKeepTheirTextsAndRunners) {
  struct Case {
    ErrorPtr err;
    int exit;
    const char* type;
    const char* code;
    const char* message;
    const char* runners;  // the details' runners as JSON; null: no details
  };
  // The exit is weighed before the code: CACHE_IN_USE with exit 5 still reads as not found, and
  // keeps its own text with exit 6. An empty code falls back to a general text for its exit, and
  // an error that carries no exit becomes exit 12. CACHE_IN_USE without runners yields an empty
  // list, so readers of the details find the field either way.
  const Case cases[] = {
      {cacheFailure(5, "CACHE_IN_USE"), 5, "not_found", "NOT_FOUND", "cache was not found", nullptr},
      {cacheFailure(6, "CACHE_IN_USE"), 6, "conflict", "CACHE_IN_USE",
       "the cache is used by runners; remove it from them first", "[]"},
      {cacheFailure(6, "RUNNER_LOCKED", R"([{"runnerId":"3","name":"a","state":"READY","recreate":false}])"), 6,
       "conflict", "RUNNER_LOCKED", "a runner using the cache is busy; try again later",
       R"([{"runnerId":"3","name":"a","state":"READY","recreate":false}])"},
      {cacheFailure(7, "INVALID_CACHE"), 7, "validation", "INVALID_CACHE",
       "a cache value was rejected; check the server address, bucket, region, path prefix and keys", nullptr},
      {cacheFailure(8, "CACHE_TEST_RATE_LIMITED"), 8, "retryable", "CACHE_TEST_RATE_LIMITED",
       "too many connection tests; try again in a few minutes", nullptr},
      {cacheFailure(6, ""), 6, "conflict", "CONFLICT", "runner mutation conflicted", nullptr},
      {cacheFailure(13, ""), 13, "compatibility", "INCOMPATIBLE_RESPONSE", "runner mutation response is incompatible",
       nullptr},
      {makeError("no exit"), 12, "config", "CONFIG", "cache adapter is unavailable", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    core::CliErrorPtr got = mapCacheError("cache.delete", c.err);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->exit, c.exit);
    EXPECT_EQ(got->typ, c.type);
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->message(), c.message);
    EXPECT_EQ(got->command, "cache.delete");
    // Details may be missing or present for other reasons; what counts is that they hold no
    // runners.
    if (c.runners == nullptr) {
      EXPECT_FALSE(got->details && got->details->contains("runners"));
    } else {
      ASSERT_TRUE(got->details.has_value());
      // Compared as parsed values, so the runners must come out as a JSON array and not as the
      // string they went in as.
      EXPECT_EQ((*got->details)["runners"], *json::parse(c.runners));
    }
  }
  // With exit 10 the outcome of the change is unknown, and the details carry advice against a
  // blind retry, because the change may already have taken effect.
  core::CliErrorPtr lost = mapCacheError("cache.delete", cacheFailure(10, ""));
  ASSERT_TRUE(lost->details.has_value());
  EXPECT_EQ((*lost->details)["retryGuidance"], "do not retry blindly; reconcile the mutation outcome first");
}

// Through the HTTP client: the service's not-found answer, whatever its code.
TEST_F(CacheSelectTest, TheServicesNotFoundReadsAsTheCacheNotFound) {
  vantrel::testing::FakeService svc;
  // The code speaks of a conflict while the status is 404, and the status has to win.
  svc.on("GET", "/rest/caches/17").status(404).json(R"({"code":"CACHE_CONFLICT"})");
  inv.RunnerCaches = NewHTTPRunnerCacheClient();
  auto e = env("cache.get");
  // The session is built here because its address must be that of the scripted service; the
  // fixture's own session points elsewhere.
  auto got = selectedCache(e, {"default", svc.url(), "tok"}, {"17", ""});
  const auto* err = dynamic_cast<const core::CliError*>(got.error().get());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->exit, 5);
  EXPECT_EQ(err->code, "NOT_FOUND");
  EXPECT_EQ(err->message(), "cache was not found");
}

TEST(CacheConnectionTest, FlagsLaidOverTheConnection) {
  // The starting point for every row: a path style of true and a prefix are set, so that clearing
  // or changing them can be seen.
  CacheConnection stored;
  stored.ServerAddress = "s3.example.com:9000";
  stored.BucketName = "old";
  stored.PathPrefix = "ci/";
  stored.PathStyle = true;
  struct Case {
    CacheConnectionFlags flags;
    const char* error;  // null: applied
  };
  // A flag left out differs from one given as empty. An empty --path-prefix clears the stored
  // prefix, but an empty --bucket is refused, since a cache needs one. The choices are matched
  // with their case, so "On" and "Path" fail.
  const Case cases[] = {
      {{.bucket = "new", .insecure = true, .pathPrefix = "", .shared = "on", .pathStyle = "virtual"}, nullptr},
      {{.bucket = ""}, "--bucket must be non-empty single-line text"},
      {{.region = " eu"}, "--region must be non-empty single-line text"},
      {{.serverAddress = "https://s3.example.com"},
       "--server-address takes host[:port] without a scheme; use --insecure for plain HTTP"},
      {{.pathPrefix = "a\nb"}, "--path-prefix must be single-line text"},
      {{.shared = "On"}, "--shared must be on or off"},
      {{.pathStyle = "Path"}, "--path-style must be auto, path or virtual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error ? c.error : "applied");
    // Each row works on a copy, so changes from one row do not reach the next.
    CacheConnection conn = stored;
    Status got = applyCacheConnectionFlags("cache.update", c.flags, conn);
    if (c.error != nullptr) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->message(), c.error);
      EXPECT_EQ(got->exitCode(), 2);
      continue;
    }
    ASSERT_EQ(got, nullptr) << got->message();
    EXPECT_EQ(conn.BucketName, "new");
    // No --server-address was given in this row, so the stored address with its port has to
    // survive.
    EXPECT_EQ(conn.ServerAddress, "s3.example.com:9000");
    EXPECT_TRUE(conn.Insecure);
    EXPECT_FALSE(conn.PathPrefix.has_value());
    EXPECT_TRUE(conn.Shared);
    // "virtual" is stored as false, and an empty optional would not equal false, so this also
    // proves that a choice was made.
    EXPECT_EQ(conn.PathStyle, false);
  }
  // A scheme already stored is refused as well, and --path-style auto clears the choice.
  CacheConnection schemed = stored;
  // Just --bucket is given, yet the call fails on the stored address: the check covers the
  // resulting connection and not merely the flags on the line.
  schemed.ServerAddress = "http://s3.example.com";
  EXPECT_NE(applyCacheConnectionFlags("cache.update", {.bucket = "b"}, schemed), nullptr);
  // The stored choice is true, so an empty value afterwards can come only from "auto".
  CacheConnection automatic = stored;
  ASSERT_EQ(applyCacheConnectionFlags("cache.update", {.pathStyle = "auto"}, automatic), nullptr);
  EXPECT_FALSE(automatic.PathStyle.has_value());
}

TEST_F(CacheSelectTest, TheRecreateQuestionNamesTheRunnersLeftBehind) {
  // The last field says whether the runner is recreated. An explicit false gets the "not
  // recreated" remark; with no value the runner is listed plainly, like one with true.
  const std::vector<CacheUsage> runners = {
      {"1", "alpha", "READY", true}, {"2", "beta", "READY", false}, {"3", "gamma", "READY", std::nullopt}};
  EXPECT_EQ(cacheRunnerNames(runners), "alpha, beta (unknown, not recreated), gamma");
  EXPECT_EQ(cacheRunnerNames({}), "");
  struct Case {
    const char* answer;
    bool yes;
  };
  // Blanks around the answer and its case are ignored, so " YeS \n" agrees. An empty line and the
  // end of input both count as no, which makes refusal the default.
  const Case cases[] = {{" YeS \n", true}, {"y\n", true}, {"no\n", false}, {"\n", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    io::StringReader typed(c.answer);
    io::StringWriter question;
    globals.mayPrompt = true;
    // The writer takes the place of standard error, where the question goes, and the reader holds
    // the answer.
    core::Env e{"cache.update", inv, globals, context, out, question, typed, *sessions};
    EXPECT_EQ(confirmCacheRecreate(e, "shared", runners), c.yes);
    // The whole question is compared, and it must be the same and appear once whatever the answer
    // is.
    EXPECT_EQ(question.text(),
              "This change to cache shared recreates the VMs of active runners and leaves unknown runners on the "
              "previous settings until they are edited or recreated: alpha, beta (unknown, not recreated), gamma. "
              "Continue? [y/N] ");
  }
  // When no question may be asked the result is no, even with "yes" waiting in the input, and
  // nothing is written.
  globals.mayPrompt = false;
  io::StringReader typed("yes\n");
  io::StringWriter question;
  core::Env e{"cache.update", inv, globals, context, out, question, typed, *sessions};
  EXPECT_FALSE(confirmCacheRecreate(e, "shared", runners));
  EXPECT_EQ(question.text(), "");
}

}  // namespace
}  // namespace vantrel::commands::cache
