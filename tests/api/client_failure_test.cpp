// Transport failures: whether the request may have reached the service decides the outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client.h"
#include "client_fixture.h"

namespace vantrel::api::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;

constexpr const char* kUnknown = "mutation outcome is unknown; do not retry blindly";
constexpr const char* kNetwork = "network error before the request was accepted";
constexpr const char* kBeforeSent = "deadline expired before the request was sent";
constexpr const char* kBeforeAnswer = "deadline expired before the response was received";

struct Expect {
  const char* type;
  const char* code;
  const char* message;
  int exit;
};

// Checks the whole error, including what these failures share: no response arrived, so there is no
// HTTP status or request id, and none is marked retryable. Exit code 10 and unknownOutcome must go
// together, and timedOut must hold for type "timeout" alone. A failed ASSERT leaves only this
// helper, not the calling test.
void expectError(const Status& status, const Expect& want) {
  auto err = apiError(status);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->type, want.type);
  EXPECT_EQ(err->code, want.code);
  EXPECT_EQ(err->message(), want.message);
  EXPECT_EQ(err->exitCode(), want.exit);
  EXPECT_EQ(err->unknownOutcome, want.exit == 10);
  EXPECT_FALSE(err->retryable);
  EXPECT_EQ(err->httpStatus, 0);
  EXPECT_EQ(err->requestId, "");
  EXPECT_TRUE(timedOut(status) == (std::string(want.type) == "timeout"));
}

// The outcome for a mutation that may have reached the service; a read that fails the same way
// changes nothing there and gets kNetworkError.
const Expect kUnknownOutcome{"unknown_outcome", "UNKNOWN_OUTCOME", kUnknown, 10};
const Expect kNetworkError{"network", "NETWORK", kNetwork, 9};

TEST(ClientFailureTest, AnEndedContextSendsNothing) {
  struct Case {
    const char* name;
    bool deadline;  // else cancelled
    Expect want;
  };
  const Case cases[] = {
      {"deadline passed", true, {"timeout", "TIMEOUT", kBeforeSent, 9}},
      {"cancelled", false, kNetworkError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;  // no stub: a request would fail the test
    auto client = clientFor(svc);
    auto [ctx, cancel] = c.deadline ? Context().withTimeout(-1s) : Context().withCancel();
    // Runs in the deadline case too, which must still be reported as a timeout: a later cancel
    // does not replace the first cause.
    cancel();
    const json::Value body = json::Value::object();
    // Even the POST gets no unknown outcome, because it was never sent.
    expectError(client.post(ctx, "/rest/runner", &body, nullptr), c.want);
    expectError(client.get(ctx, "/rest/runner", nullptr), c.want);
  }
}

TEST(ClientFailureTest, DeadlineWhileWaitingForTheAnswer) {
  struct Case {
    const char* method;
    Expect want;
  };
  for (const Case& c : {Case{"GET", {"timeout", "TIMEOUT", kBeforeAnswer, 9}}, Case{"POST", kUnknownOutcome},
                        Case{"DELETE", kUnknownOutcome}}) {
    SCOPED_TRACE(c.method);
    FakeService svc;
    svc.on(c.method, "/rest/runner").delay(10s);
    auto client = clientFor(svc);
    auto [ctx, cancel] = Context().withTimeout(1s);
    const auto start = Clock::now();
    // The answer would take 10 s and the deadline passes after 1 s. By then the request is out, so
    // only GET may report a plain timeout.
    expectError(client.doLimited(ctx, c.method, "/rest/runner", nullptr, nullptr, {}, 0, 3, 0), c.want);
    cancel();
    // Well below the 10 s delay, with slack for a slow machine: the call ended by its deadline,
    // not by the answer. The single recorded request shows that it was not repeated.
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(svc.requests().size(), 1u);
  }
}

TEST(ClientFailureTest, TheClientsOwnTimeOutIsNoDeadline) {
  for (const auto& [method, want] : {std::pair{"GET", kNetworkError}, std::pair{"PUT", kUnknownOutcome}}) {
    SCOPED_TRACE(method);
    FakeService svc;
    svc.on(method, "/rest/x").delay(10s);
    auto client = clientFor(svc, {.timeout = 200ms});
    // The context has no deadline here; the client's 200 ms limit ends the wait. A GET must then
    // be a network error rather than a timeout, while a PUT stays unknown.
    expectError(client.doLimited(Context(), method, "/rest/x", nullptr, nullptr, {}, 0, 1, 0), want);
  }
}

TEST(ClientFailureTest, ConnectionBrokenAfterTheRequestWasWritten) {
  for (const auto& [method, want] : {std::pair{"POST", kUnknownOutcome}, std::pair{"GET", kNetworkError}}) {
    SCOPED_TRACE(method);
    FakeService svc;
    // The service has read the request before it closes, so a POST may have taken effect.
    svc.on(method, "/rest/runner").closeAfterRead();
    auto client = clientFor(svc);
    const json::Value body = {{"name", "r"}};
    const json::Value* sent = std::string(method) == "POST" ? &body : nullptr;
    expectError(client.doLimited(Context(), method, "/rest/runner", sent, nullptr, {}, 0, 1, 0), want);
  }
}

TEST(ClientFailureTest, NoConnectionMeansNotSentEvenForAMutation) {
  vantrel::testing::RefusingPort nobody;
  auto client = newClient({.baseUrl = nobody.url()}).value();
  const json::Value body = json::Value::object();
  // A refused connection proves that nothing was sent, so the POST is a plain network error and
  // not an unknown outcome.
  expectError(client.post(Context(), "/rest/runner", &body, nullptr), kNetworkError);
}

// Both halves are needed: a context whose deadline has passed, and an error that is itself a
// deadline or time-out.
TEST(CausedByDeadlineTest, NeedsAnEndedConditionAndAnExpiredContext) {
  auto [expired, cancelExpired] = Context().withTimeout(-1s);
  auto [cancelled, cancel] = Context().withCancel();
  cancel();
  const ErrorPtr deadline = std::make_shared<ContextError>(ContextError::Kind::DeadlineExceeded);
  const ErrorPtr clientTimeout =
      std::make_shared<platform::HttpError>(platform::HttpError::Kind::TimedOut, "timed out");
  const ErrorPtr wrapped = makeError("read failed", deadline);
  const ErrorPtr other = makeError("connection refused");

  EXPECT_TRUE(causedByDeadline(expired, deadline));
  // A transport time-out counts too when the context has expired.
  EXPECT_TRUE(causedByDeadline(expired, clientTimeout));
  // The cause is looked for down the chain, not just in the outermost error.
  EXPECT_TRUE(causedByDeadline(expired, wrapped));
  // An expired context does not turn an unrelated failure into a deadline.
  EXPECT_FALSE(causedByDeadline(expired, other));
  // The last two checks keep the deadline error and change the context: one cancelled, one still
  // live.
  EXPECT_FALSE(causedByDeadline(cancelled, deadline));
  EXPECT_FALSE(causedByDeadline(Context(), deadline));
}

}  // namespace
}  // namespace vantrel::api::testing
