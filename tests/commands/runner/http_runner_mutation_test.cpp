/*
 * Checks the calls that change a runner: the request each one sends, how strictly its answer is
 * read, and which facts of a failure reach the caller. A Change wraps one call, so table-driven
 * tests can run different calls through the same steps: stub a FakeService, call, count the
 * requests, inspect the error. The central rule is that a change is sent at most once, and that
 * its error tells whether the service may already have acted. The last test covers the parser that
 * finds a GitHub permission in an error text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/core/mutation_errors.h"
#include "commands/runner/http_runner.h"
#include "runner_adapter_fixture.h"

namespace vantrel::commands::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

// Returns an owning pointer, so in a call such as kPause(*service(), ...) the temporary keeps the
// service alive until the whole expression ends.
std::shared_ptr<HTTPRunnerService> service() { return *NewHTTPRunnerService(); }

// One change, called on the service at `origin`.
using Change = std::function<Result<RunnerMutationResult>(HTTPRunnerService&, const Context&, const std::string&)>;

// The id "42" is fixed here and in kDelete, so stubs for these changes must use paths under
// /rest/runner/42.
const Change kPause = [](HTTPRunnerService& s, const Context& c, const std::string& o) {
  return s.Pause(c, o, "tok", "42", false);
};
const Change kDelete = [](HTTPRunnerService& s, const Context& c, const std::string& o) {
  return s.Delete(c, o, "tok", "42");
};
// Passes a key, so requests made through it carry an Idempotency-Key header.
const Change kCreate = [](HTTPRunnerService& s, const Context& c, const std::string& o) {
  return s.Create(c, o, "tok", RunnerCreateRequest{.ProductID = "7"}, "key-0123456789abcdef");
};

// Finds the mutation error in the chain of err. If there is none, the check fails and an empty
// static error is returned, so the caller can go on comparing fields without a null pointer.
// Otherwise the reference points into err, which must therefore outlive its use.
const core::ServiceError& mutationError(const ErrorPtr& err) {
  const core::ServiceError* e = core::findServiceError(err, core::kRunnerMutationErrorKind);
  EXPECT_NE(e, nullptr) << (err ? err->message() : "no error");
  static const core::ServiceError none("", "", "", "", 0);
  return e != nullptr ? *e : none;
}

TEST(HTTPRunnerMutationTest, EachChangeIsOneRequestOfItsShape) {
  struct Case {
    const char* name;
    Change change;
    const char* method;
    const char* path;
    const char* query;
    const char* answer;
    const char* key;  // the Idempotency-Key sent; null: none
    bool body;
  };
  // The "update" case captures this by reference, so it has to stay in scope until the loop below
  // has run.
  const RunnerUpdateRequest update{.Name = "r", .ProductID = "7", .Platform = "GITLAB"};
  // Only create and update carry a body; the other changes put everything in the path, the query
  // or the key. Pause sends force=true when forced and no query at all otherwise. Forget is a
  // DELETE on the /unknown path below the runner, not on the runner itself.
  const Case cases[] = {
      {"create with a key", kCreate, "POST", "/rest/runner", "", R"({"runnerId":"5"})", "key-0123456789abcdef", true},
      {"create without a key",
       [](HTTPRunnerService& s, const Context& c, const std::string& o) {
         return s.Create(c, o, "tok", RunnerCreateRequest{}, "");
       },
       "POST", "/rest/runner", "", R"({"runnerId":"5"})", nullptr, true},
      {"update",
       [&](HTTPRunnerService& s, const Context& c, const std::string& o) {
         return s.Update(c, o, "tok", "42", update);
       },
       "PUT", "/rest/runner/42", "", R"({"runnerId":"42"})", nullptr, true},
      {"pause", kPause, "POST", "/rest/runner/42/pause", "", R"({"runnerId":"42","state":"PAUSING"})", nullptr, false},
      {"forced pause",
       [](HTTPRunnerService& s, const Context& c, const std::string& o) { return s.Pause(c, o, "tok", "42", true); },
       "POST", "/rest/runner/42/pause", "force=true", R"({"runnerId":"42","state":"PAUSING"})", nullptr, false},
      {"resume",
       [](HTTPRunnerService& s, const Context& c, const std::string& o) { return s.Resume(c, o, "tok", "42"); }, "POST",
       "/rest/runner/42/resume", "", R"({"runnerId":"42","state":"STARTING"})", nullptr, false},
      {"duplicate",
       [](HTTPRunnerService& s, const Context& c, const std::string& o) {
         return s.Duplicate(c, o, "tok", "42", "dup-0123456789abcdef");
       },
       "POST", "/rest/runner/42/duplicate", "", R"({"runnerId":"43"})", "dup-0123456789abcdef", false},
      {"duplicate without a key",
       [](HTTPRunnerService& s, const Context& c, const std::string& o) { return s.Duplicate(c, o, "tok", "42", ""); },
       "POST", "/rest/runner/42/duplicate", "", R"({"runnerId":"43"})", nullptr, false},
      {"delete", kDelete, "DELETE", "/rest/runner/42", "", R"({"runnerId":"42","warning":null})", nullptr, false},
      {"forget",
       [](HTTPRunnerService& s, const Context& c, const std::string& o) { return s.Forget(c, o, "tok", "42"); },
       "DELETE", "/rest/runner/42/unknown", "", R"({"runnerId":"42","warning":"gone"})", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.on(c.method, c.path).json(c.answer);
    auto got = c.change(*service(), {}, svc.url());
    ASSERT_TRUE(got.ok()) << got.error()->message();
    const auto requests = svc.requests();  // a copy: the service keeps recording
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.query, c.query);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    // Comparing optionals tells a missing header from an empty one: an empty key must leave the
    // header out altogether.
    EXPECT_EQ(r.header("Idempotency-Key"), c.key ? std::optional<std::string>(c.key) : std::nullopt);
    EXPECT_EQ(r.hasHeader("Content-Type"), c.body);
    EXPECT_EQ(r.body.empty(), !c.body);
  }
}

TEST(HTTPRunnerMutationTest, RefusedIdsSendNothing) {
  FakeService svc;  // no stub: any request fails the test
  auto s = service();
  // A leading zero, zero itself, a negative number and an empty id are all refused. Create is not
  // in the list below because it takes no id.
  for (const char* id : {"007", "0", "-1", ""}) {
    SCOPED_TRACE(id);
    // The braced list holds its own ErrorPtr values for the length of the loop, so the errors
    // outlive the temporary results they were taken from.
    for (const ErrorPtr& err :
         {s->Update({}, svc.url(), "t", id, {}).error(), s->Pause({}, svc.url(), "t", id, true).error(),
          s->Resume({}, svc.url(), "t", id).error(), s->Duplicate({}, svc.url(), "t", id, "").error(),
          s->Delete({}, svc.url(), "t", id).error(), s->Forget({}, svc.url(), "t", id).error()}) {
      // Exit code 13 and the fixed message are the same as for an unreadable answer to a change
      // that was sent. Only the type tells the two apart.
      EXPECT_EQ(mutationError(err).exit, 13);
      EXPECT_EQ(mutationError(err).code, "");
      EXPECT_EQ(err->message(), "runner mutation failed");
      EXPECT_NE(mutationError(err).typ, core::kAcceptedType);  // nothing was sent
    }
  }
  // A well-formed id does not help when the origin is refused; this too ends with exit code 13.
  EXPECT_EQ(mutationError(s->Pause({}, "http://example.com", "t", "1", false).error()).exit, 13);
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HTTPRunnerMutationTest, AnswersAreReadStrictly) {
  struct Where {
    Change change;
    const char* method;
    const char* path;
  };
  const Where pause{kPause, "POST", "/rest/runner/42/pause"};
  const Where del{kDelete, "DELETE", "/rest/runner/42"};
  const Where create{kCreate, "POST", "/rest/runner"};
  struct Case {
    const char* name;
    // Refers to one of the three locals above, which must outlive the table.
    const Where& at;
    const char* answer;
    bool ok;
    const char* named;  // the runnerId an unreadable answer names
  };
  // The fields needed depend on the change. Pause must answer with a non-empty state, while create
  // may leave state out but may not send it empty. Delete must send warning, though null will do.
  // The id is reported even when another field is wrong, as with a name of 5, but only if it is
  // itself valid: the number 42 and the padded "07" are not reported.
  const Case cases[] = {
      {"pause", pause, R"({"runnerId":"42","state":"PAUSING","name":"r"})", true, ""},
      {"pause without state", pause, R"({"runnerId":"42"})", false, "42"},
      {"pause with an empty state", pause, R"({"runnerId":"42","state":""})", false, "42"},
      {"pause with a null state", pause, R"({"runnerId":"42","state":null})", false, "42"},
      {"state spelled otherwise", pause, R"({"runnerId":"42","State":"PAUSING"})", false, "42"},
      {"a number as id", pause, R"({"runnerId":42,"state":"PAUSING"})", false, ""},
      {"a padded id", pause, R"({"runnerId":"07","state":"PAUSING"})", false, ""},
      {"a name of another type", pause, R"({"runnerId":"42","state":"PAUSING","name":5})", false, "42"},
      {"delete without warning", del, R"({"runnerId":"42"})", false, "42"},
      {"delete with a null warning", del, R"({"runnerId":"42","warning":null})", true, ""},
      {"create with an empty state", create, R"({"runnerId":"5","state":""})", false, "5"},
      {"create without state", create, R"({"runnerId":"5"})", true, ""},
      {"an empty answer", create, "", false, ""},
      {"null", create, "null", false, ""},
      {"not JSON", create, "{", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.on(c.at.method, c.at.path).json(c.answer);
    auto got = c.at.change(*service(), {}, svc.url());
    // Holds for unreadable answers too: the change must not be sent again to get a better one.
    EXPECT_EQ(svc.requests().size(), 1u);
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      continue;
    }
    ASSERT_FALSE(got.ok());
    const core::ServiceError& e = mutationError(got.error());
    EXPECT_EQ(e.exit, 13);
    EXPECT_EQ(e.typ, core::kAcceptedType);  // the service took the change
    // A missing runnerId detail reads as "", which is how the table says that the answer named no
    // usable id.
    auto named = e.details.find("runnerId");
    EXPECT_EQ(named == e.details.end() ? "" : named->second, c.named);
  }
}

TEST(HTTPRunnerMutationTest, TheResultCopiesTheAnswer) {
  FakeService svc;
  svc.on("DELETE", "/rest/runner/42").json(R"({"RUNNERID":"42","name":"r","warning":"VM kept"})");
  // runnerId must be spelled exactly.
  EXPECT_FALSE(kDelete(*service(), {}, svc.url()).ok());
  // "NAME" still fills Name and the unknown field x is ignored, so the exact spelling asked of
  // runnerId does not extend to name. State stays empty because the answer has none and delete
  // does not require it.
  svc.on("DELETE", "/rest/runner/42").json(R"({"runnerId":"42","NAME":"r","warning":"VM kept","x":1})");
  auto got = kDelete(*service(), {}, svc.url());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->RunnerID, "42");
  EXPECT_EQ(got->Name, "r");
  EXPECT_EQ(got->State, "");
  EXPECT_EQ(got->Warning, "VM kept");
}

TEST(HTTPRunnerMutationTest, FailuresKeepOnlyBelievedCodes) {
  struct Case {
    int status;
    std::string problem;  // the answer's JSON
    int exit;
    const char* code;
    // Compared as a whole map, so an unexpected entry fails just as a missing one does. That is
    // how the table shows that the service's detail text is not passed on where it should be
    // dropped.
    core::ServiceDetails details;
  };
  // extra is placed right after the code's closing quote, so it must start with a comma. For
  // example, problem("X") ends in "code":"X"} and an extra of ,"field":"name" goes in before the
  // brace.
  auto problem = [](const std::string& code, const std::string& extra = "") {
    return R"({"title":"t","detail":"service said things","code":")" + code + "\"" + extra + "}";
  };
  // In these rows the exit code follows the status alone, while a code is kept only where it fits
  // the status: RUNNER_STATE_CONFLICT survives with 409 but is dropped with 400 and 418, which
  // still exit with 7 and 13. Details are filtered per code. PROVIDER_API_ERROR keeps provider and
  // detail, PROVIDER_CATALOG_UNAVAILABLE only provider, and INVALID_WATCHDOG keeps the field
  // watchdogTimeoutMinutes but not "name". GITHUB_PERMISSION_DENIED keeps the permission and scope
  // parsed from the detail, not the text itself.
  const Case cases[] = {
      {409, problem("RUNNER_STATE_CONFLICT"), 6, "RUNNER_STATE_CONFLICT", {}},
      {400, problem("RUNNER_STATE_CONFLICT"), 7, "", {}},
      {503,
       problem("PROVIDER_CATALOG_UNAVAILABLE", R"(,"provider":"hetzner")"),
       10,
       "PROVIDER_CATALOG_UNAVAILABLE",
       {{"provider", "hetzner"}}},
      {500,
       problem("PROVIDER_API_ERROR", R"(,"provider":"digitalocean")"),
       10,
       "PROVIDER_API_ERROR",
       {{"provider", "digitalocean"}, {"detail", "service said things"}}},
      {502, problem("SOMETHING_ELSE"), 10, "", {}},
      {502, "", 10, "", {}},
      {403, problem("SUBSCRIPTION_REQUIRED"), 4, "SUBSCRIPTION_REQUIRED", {}},
      {418, problem("RUNNER_STATE_CONFLICT"), 13, "", {}},
      {403, problem("INVALID_METRICS_CONNECTION"), 4, "INVALID_METRICS_CONNECTION", {}},
      {400, problem("INVALID_WATCHDOG", R"(,"field":"name")"), 7, "INVALID_WATCHDOG", {}},
      {400,
       problem("INVALID_WATCHDOG", R"(,"field":"watchdogTimeoutMinutes")"),
       7,
       "INVALID_WATCHDOG",
       {{"field", "watchdogTimeoutMinutes"}}},
      {400,
       R"({"code":"GITHUB_PERMISSION_DENIED","detail":"needs the organization permission \"Self-hosted runners\" now"})",
       7,
       "GITHUB_PERMISSION_DENIED",
       {{"permission", "Self-hosted runners"}, {"permissionScope", "organization"}}},
      {400, R"({"code":"GITHUB_PERMISSION_DENIED","detail":"no permission named"})", 7, "GITHUB_PERMISSION_DENIED", {}},
      {401, problem("X"), 3, "", {}},
      {404, problem("DIGITALOCEAN_CONNECTION_NOT_FOUND"), 5, "DIGITALOCEAN_CONNECTION_NOT_FOUND", {}},
      {404, problem(""), 5, "", {}},
      {429, problem(""), 8, "", {}},
      {302, "", 13, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.problem);
    FakeService svc;
    // 429 and 503 are among the statuses, and the GET calls try those three times. A change must
    // show a single request for them as well.
    svc.on("POST", "/rest/runner/42/pause").status(c.status).json(c.problem);
    auto got = kPause(*service(), {}, svc.url());
    EXPECT_EQ(svc.requests().size(), 1u);  // never retried
    ASSERT_FALSE(got.ok());
    const core::ServiceError& e = mutationError(got.error());
    EXPECT_EQ(e.exit, c.exit);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.details, c.details);
    // The message is fixed, so the service's own words can reach the caller only through the
    // filtered details.
    EXPECT_EQ(got.error()->message(), "runner mutation failed");
  }
}

TEST(HTTPRunnerMutationTest, AProviderDetailIsRedactedBeforeItIsKept) {
  FakeService svc;
  // PROVIDER_API_ERROR is used because its detail is kept; the text repeats "tok", the token that
  // kPause sends.
  svc.on("POST", "/rest/runner/42/pause")
      .status(500)
      .json(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":"token tok was refused"})");
  // Held in a variable because e below points into it.
  const ErrorPtr err = kPause(*service(), {}, svc.url()).error();
  const core::ServiceError& e = mutationError(err);
  // The space after "tok" keeps the ordinary word "token" in the message from matching.
  EXPECT_EQ(e.details.at("detail").find("tok "), std::string::npos) << e.details.at("detail");
  EXPECT_NE(e.details.at("detail").find("[redacted]"), std::string::npos) << e.details.at("detail");
}

TEST(HTTPRunnerMutationTest, SecretsOfTheBodyAreRedactedInWhatTheServiceEchoes) {
  // Create carries three secrets and update a fourth. The echoed text holds all four, so each call
  // shows both what it redacts and what it leaves alone.
  RunnerCreateRequest create;
  create.RunnerToken = "glrt-secret-runner-token";
  create.ProviderAuthToken = "provider-secret-0001";
  create.Provider = "digitalocean";
  create.GitHub = GitHubCreateSettings{.Owner = "o", .Token = "github-secret-0002"};
  RunnerUpdateRequest update;
  update.HetznerAuthToken = "hetzner-secret-0003";
  const std::string echo = "glrt-secret-runner-token provider-secret-0001 github-secret-0002 hetzner-secret-0003";
  FakeService svc;
  svc.on("POST", "/rest/runner")
      .status(500)
      .json(R"({"code":"PROVIDER_API_ERROR","provider":"digitalocean","detail":")" + echo + R"("})");
  svc.on("PUT", "/rest/runner/42")
      .status(500)
      .json(R"({"code":"PROVIDER_API_ERROR","provider":"hetzner","detail":")" + echo + R"("})");
  const ErrorPtr created = service()->Create({}, svc.url(), "tok", create, "").error();
  const ErrorPtr updated = service()->Update({}, svc.url(), "tok", "42", update).error();
  const std::string a = mutationError(created).details.at("detail");
  const std::string b = mutationError(updated).details.at("detail");
  // Fragments are searched for instead of whole values, so a secret that was only partly removed
  // would still fail.
  for (const char* secret : {"secret-runner-token", "provider-secret", "github-secret"}) {
    EXPECT_EQ(a.find(secret), std::string::npos) << a;
  }
  EXPECT_EQ(b.find("hetzner-secret"), std::string::npos) << b;
  EXPECT_NE(b.find("provider-secret-0001"), std::string::npos);  // not a secret of that call
}

TEST(HTTPRunnerMutationTest, TransportFailuresAfterSendingAreUnknownOutcomes) {
  FakeService svc;
  // The request is read before the connection closes, so the service may have made the change. The
  // exit code is therefore 10, not the 9 that a read gives for a network error.
  svc.on("POST", "/rest/runner/42/pause").closeAfterRead();
  const ErrorPtr lost = kPause(*service(), {}, svc.url()).error();
  EXPECT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(mutationError(lost).exit, 10);
  EXPECT_EQ(mutationError(lost).code, "");

  // The answer is late: the deadline ends while it is awaited, so the change may have been made.
  svc.on("POST", "/rest/runner/42/pause").delay(2s).json(R"({"runnerId":"42","state":"PAUSED"})");
  auto [ctx, cancel] = Context().withTimeout(1s);
  const ErrorPtr late = kPause(*service(), ctx, svc.url()).error();
  EXPECT_EQ(mutationError(late).exit, 10);
  // A late answer must not look like a plain time-out, because that result is kept for the case
  // below, where nothing was sent.
  EXPECT_FALSE(api::timedOut(late));

  // The deadline had passed before anything was sent.
  auto [over, stop] = Context().withTimeout(1ns);
  // Sleeping 1ms makes sure the 1ns deadline has passed before the call starts.
  std::this_thread::sleep_for(1ms);
  auto early = kPause(*service(), over, vantrel::testing::RefusingPort().url());
  cancel();
  stop();
  // Read through firstWithExitCode, so this check does not require the error to be of the mutation
  // kind.
  EXPECT_EQ(firstWithExitCode(early.error())->exitCode(), 9);
  EXPECT_TRUE(api::timedOut(early.error()));
}

TEST(GitHubPermissionTest, TheFirstNamedPermissionWins) {
  struct Case {
    const char* detail;
    const char* scope;  // null: none
    const char* permission;
  };
  // The text must match in lower case, as the row starting with "The" shows. A scope other than
  // repository or organization is passed over and the search goes on: the "team" row yields
  // "Contents-read". Names may hold spaces and hyphens, but an empty name or one with a digit
  // gives no match.
  const Case cases[] = {
      {R"(the repository permission "Administration")", "repository", "Administration"},
      {R"(x the organization permission "Self-hosted runners" and the repository permission "B")", "organization",
       "Self-hosted runners"},
      {R"(the team permission "A" then the repository permission "Contents-read")", "repository", "Contents-read"},
      {R"(the repository permission "")", nullptr, nullptr},
      {R"(the repository permission "Admin1")", nullptr, nullptr},
      {R"(The repository permission "A")", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    std::string scope, permission;
    // The outputs are compared only after a match; the test makes no demand on them otherwise.
    EXPECT_EQ(findGitHubPermission(c.detail, scope, permission), c.scope != nullptr);
    if (c.scope != nullptr) {
      EXPECT_EQ(scope, c.scope);
      EXPECT_EQ(permission, c.permission);
    }
  }
  std::string scope, permission;
  // A name may have at most 64 characters: 64 are accepted and 65 are not.
  EXPECT_TRUE(findGitHubPermission("the repository permission \"" + std::string(64, 'a') + "\"", scope, permission));
  EXPECT_FALSE(findGitHubPermission("the repository permission \"" + std::string(65, 'a') + "\"", scope, permission));
}

}  // namespace
}  // namespace vantrel::commands::runner
