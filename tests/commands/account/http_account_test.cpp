/*
 * Checks which exit code each kind of failure gets when the account and organization readers talk
 * to the service. The readers sit in one table of path and call, and most tests put each of them
 * through the same bad answers from a fake service. A shared check then looks at the resulting
 * error: its fixed message, its exit code and the absence of the service's own error. The last
 * test skips HTTP and hands constructed errors straight to the mapping function.
 */
#include "commands/account/http_account.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/error.h"
#include "commands/org/http_organizations.h"
#include "support/fake_service.h"

namespace vantrel::commands::account {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::FakeService;

// One account reader over the fake service: the path it reads and a call giving its failure.
struct Reader {
  const char* name;
  const char* path;
  // Gives null when the read succeeds.
  std::function<ErrorPtr(const std::string& origin, const Context& ctx)> call;
};

// The order matters: one test takes the subscription reader as kReaders[1], and it is also picked
// out by its name.
const Reader kReaders[] = {
    {"profile", "/rest/user/me",
     [](const std::string& origin, const Context& ctx) {
       return (*NewHTTPAccountService())->GetProfile(ctx, origin, "tok").error();
     }},
    {"subscription", "/rest/subscription",
     [](const std::string& origin, const Context& ctx) {
       return (*NewHTTPAccountService())->GetSubscription(ctx, origin, "tok").error();
     }},
    {"plans", "/rest/billing/plans",
     [](const std::string& origin, const Context& ctx) {
       return (*NewHTTPAccountService())->List(ctx, origin, "tok").error();
     }},
    {"organizations", "/rest/organizations",
     [](const std::string& origin, const Context& ctx) {
       return (*org::NewHTTPOrganizationLister())->List(ctx, origin, "tok").error();
     }},
};

// A failed ASSERT leaves only this helper, so the calling loop goes on with its next case.
void expectAccountError(const ErrorPtr& err, int exit) {
  ASSERT_NE(err, nullptr);
  ASSERT_NE(core::findServiceError(err, "accountReadError"), nullptr) << err->message();
  EXPECT_EQ(err->message(), "account request failed");
  ASSERT_NE(firstWithExitCode(err), nullptr);
  EXPECT_EQ(firstWithExitCode(err)->exitCode(), exit);  // a time-out marker may wrap the error
  EXPECT_EQ(findInChain<api::Error>(err), nullptr);     // nothing of the service's answer is kept
}

// The title and detail are there to show that they do not reach the user, as the expected message
// is a fixed text.
std::string problem(const std::string& code) {
  return R"({"title":"service title","detail":"service detail","code":")" + code + R"("})";
}

TEST(AccountHTTPErrorTest, StatusesMapOntoExitCodes) {
  struct Case {
    int status;
    int attempts;
    const char* code;
    int exit;
  };
  // The second number is how many times the request is expected. 429, 502 and 503 are tried three
  // times before giving exit 8, while 500 and 501 give the same code after a single try.
  const Case cases[] = {
      {401, 1, "", 3},  {403, 1, "", 4},  {403, 1, "ORGANIZATION_PERMISSION_DENIED", 4},
      {423, 1, "", 13}, {409, 1, "", 13}, {400, 1, "", 13},
      {422, 1, "", 13}, {302, 1, "", 13}, {429, 3, "", 8},
      {503, 3, "", 8},  {502, 3, "", 8},  {500, 1, "", 8},
      {501, 1, "", 8},
  };
  for (const auto& reader : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reader.name) + " " + std::to_string(c.status));
      FakeService svc;
      // A Retry-After of 0 asks for no pause between the tries, which keeps the test quick.
      svc.on("GET", reader.path).status(c.status).header("Retry-After", "0").json(problem(c.code)).times(c.attempts);
      expectAccountError(reader.call(svc.url(), {}), c.exit);
    }
  }
}

// For the subscription a 404 normally means that there is none, so no error results. The other
// readers have no such meaning for it and report 13.
TEST(AccountHTTPErrorTest, NotFoundIsIncompatibleExceptForTheSubscription) {
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    FakeService svc;
    svc.on("GET", reader.path).status(404).json(problem("NOT_FOUND"));
    ErrorPtr err = reader.call(svc.url(), {});
    if (std::string(reader.name) == "subscription") {
      EXPECT_EQ(err, nullptr);
    } else {
      expectAccountError(err, 13);
    }
  }
  FakeService svc;
  svc.on("GET", "/rest/subscription").status(404).json(problem("ORGANIZATION_NOT_FOUND"));
  // The code in the body decides here: a missing organization is a failure even for the
  // subscription, with exit 5.
  expectAccountError(kReaders[1].call(svc.url(), {}), 5);
}

// A refused connection and a passed deadline share exit 9, and only the time-out marker tells them
// apart.
TEST(AccountHTTPErrorTest, TransportFailures) {
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    vantrel::testing::RefusingPort nobody;
    ErrorPtr refused = reader.call(nobody.url(), {});
    expectAccountError(refused, 9);
    EXPECT_FALSE(api::timedOut(refused));

    FakeService svc;
    // The answer comes after 5 seconds against a deadline of 1 second, so the deadline is reached
    // first.
    svc.on("GET", reader.path).delay(5s);
    auto [ctx, cancel] = Context().withTimeout(1s);
    ErrorPtr late = reader.call(svc.url(), ctx);
    cancel();
    expectAccountError(late, 9);
    EXPECT_TRUE(api::timedOut(late));

    // A refused origin sends nothing.
    expectAccountError(reader.call("http://example.com", {}), 13);
  }
}

// The bodies are a cut-off object, a string of 65538 bytes (65536 letters and two quotes) and a
// lone blank. Each one counts as an incompatible answer.
TEST(AccountHTTPErrorTest, OversizedAndUndecodableAnswers) {
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    for (const std::string& body :
         {std::string("{"), std::string("\"") + std::string(65536, 'a') + "\"", std::string(" ")}) {
      FakeService svc;
      svc.on("GET", reader.path).json(body);
      expectAccountError(reader.call(svc.url(), {}), 13);
    }
  }
}

TEST(MapAccountHTTPErrorTest, ReadsTheAPIErrorInTheChain) {
  // Sets type, status and retry flag independently. With status 0 the type alone must decide, and
  // with 418 the retry flag alone leads to exit 8.
  auto apiErr = [](const char* type, int status, bool retryable) {
    auto e = api::makeClientError(type, "X", "m", nullptr);
    e->httpStatus = status;
    e->retryable = retryable;
    return e;
  };
  struct Case {
    const char* name;
    ErrorPtr err;
    int exit;
  };
  const Case cases[] = {
      {"no API error", makeError("plain"), 13},
      {"authorization type", apiErr("authorization", 0, false), 4},
      {"authentication type", apiErr("authentication", 0, false), 3},
      {"retryable marker", apiErr("http", 418, true), 8},
      {"rate limited", apiErr("rate_limited", 0, true), 8},
      {"timeout type", apiErr("timeout", 0, false), 9},
      {"unknown outcome", apiErr("unknown_outcome", 0, false), 13},
      {"wrapped", makeError("outer", apiErr("authentication", 401, false)), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstWithExitCode(mapAccountHTTPError(c.err))->exitCode(), c.exit);
  }
  // The exit code is not enough for a time-out: the marker must survive the mapping as well.
  EXPECT_TRUE(api::timedOut(mapAccountHTTPError(apiErr("timeout", 0, false))));
}

}  // namespace
}  // namespace vantrel::commands::account
