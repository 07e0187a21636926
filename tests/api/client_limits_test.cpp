// Success and error bodies are read up to their limits, and success bodies decoded.
#include <gtest/gtest.h>

#include "api/client.h"
#include "client_fixture.h"

namespace vantrel::api::testing {
namespace {

constexpr size_t k64 = 65536;

TEST(ClientLimitsTest, SuccessBodies) {
  struct Case {
    const char* name;
    size_t limit;
    std::string body;
    bool chunked;
    bool withOutput;
    const char* code;  // nullptr: success
  };
  // Limits are inclusive, and one below 64 KiB is raised to it: limit 1000 still admits 65536
  // bytes. Without an output neither the size nor the JSON is held against the response, so the
  // oversized body and "<html>" both succeed.
  const Case cases[] = {
      {"exactly 64 KiB", k64, jsonOfSize(k64), false, true, nullptr},
      {"one byte over", k64, jsonOfSize(k64 + 1), false, true, "RESPONSE_TOO_LARGE"},
      {"exactly 64 KiB chunked", k64, jsonOfSize(k64), true, true, nullptr},
      {"one byte over chunked", k64, jsonOfSize(k64 + 1), true, true, "RESPONSE_TOO_LARGE"},
      {"over without output", k64, jsonOfSize(k64 + 1), true, false, nullptr},
      {"a small limit still admits 64 KiB", 1000, jsonOfSize(k64), false, true, nullptr},
      {"a large limit exactly", 100000, jsonOfSize(100000), true, true, nullptr},
      {"a large limit one over", 100000, jsonOfSize(100001), true, true, "RESPONSE_TOO_LARGE"},
      {"far over", k64, jsonOfSize(8 * 1024 * 1024), true, true, "RESPONSE_TOO_LARGE"},
      {"white space only", k64, " \n\t ", false, true, "INVALID_JSON"},
      {"not JSON", k64, "{\"a\":", false, true, "INVALID_JSON"},
      {"trailing data", k64, "{} {}", false, true, "INVALID_JSON"},
      {"not JSON without output", k64, "<html>", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    auto& stub = svc.on("GET", "/rest/runner").body(c.body, "application/json");
    // A chunked response announces no total length, so an excess can only be noticed while
    // reading.
    if (c.chunked) stub.chunked(1000);
    auto client = clientFor(svc);
    Output out;
    auto status = client.getWithLimit(Context(), "/rest/runner", c.withOutput ? &out : nullptr, c.limit);
    if (c.code == nullptr) {
      // The message is evaluated only when the assertion fails, so a null status is not
      // dereferenced.
      ASSERT_EQ(status, nullptr) << status->message();
      if (c.withOutput) {
        // The two quotes are not part of the text: a body of 65536 bytes holds a string of 65534.
        EXPECT_EQ(out->root().text().size(), c.body.size() - 2);
      }
      continue;
    }
    auto err = apiError(status);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->type, "compatibility");
    EXPECT_EQ(err->code, c.code);
    // The service itself answered with success; the error is about the body, and still carries the
    // response's status and request id.
    EXPECT_EQ(err->httpStatus, 200);
    EXPECT_FALSE(err->requestId.empty());
    EXPECT_EQ(err->exitCode(), 13);
    // A body that is refused must not leave a partial document behind.
    EXPECT_FALSE(out.has_value());
  }
}

TEST(ClientLimitsTest, AnEmptyBodyLeavesTheOutputAlone) {
  FakeService svc;
  svc.on("GET", "/public/health");
  auto client = clientFor(svc);
  // Filled beforehand so that the test can tell "left alone" from "reset": the stub sends no body,
  // and the one-element array must survive the successful call.
  Output out = json::Document::parse("[1]").value();
  ASSERT_EQ(client.get(Context(), "/public/health", &out), nullptr);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->root().size(), 1u);
}

TEST(ClientLimitsTest, ErrorBodiesAreReadUpTo64KiB) {
  // A problem document padded to a given size; past 64 KiB it is cut and no longer decodes.
  auto problem = [](size_t size) {
    const std::string head = R"({"detail":")";
    const std::string tail = R"("})";
    // The head takes 11 bytes and the tail 2, so a size of 65536 gets 65523 letters. A size below
    // 13 would make the subtraction wrap.
    return head + std::string(size - head.size() - tail.size(), 'd') + tail;
  };
  struct Case {
    const char* name;
    size_t size;
    bool chunked;
    bool decoded;
  };
  for (const Case& c :
       {Case{"exactly 64 KiB", k64, false, true}, Case{"exactly 64 KiB chunked", k64, true, true},
        Case{"one byte over", k64 + 1, false, false}, Case{"one byte over chunked", k64 + 1, true, false}}) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    auto& stub = svc.on("GET", "/rest/runner/1").status(404).json(problem(c.size));
    if (c.chunked) stub.chunked(777);
    auto client = clientFor(svc);
    // The 1 MiB limit is for success bodies; the cases one byte over 64 KiB show that it does not
    // raise the limit for error bodies.
    auto err = apiError(client.getWithLimit(Context(), "/rest/runner/1", nullptr, 1 << 20));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, "NOT_FOUND");
    // A decoded document supplies its long detail as the message. A cut one falls back to the
    // short status text, while the code NOT_FOUND is the same either way.
    EXPECT_EQ(err->message().size() > 1000, c.decoded);
    if (!c.decoded) {
      EXPECT_EQ(err->message(), "Not Found");
    }
  }
}

TEST(ClientLimitsTest, WantedStatus) {
  struct Case {
    int status;
    const char* code;
  };
  // Only 204 is accepted: 200 and 202 are successes in HTTP, yet count as incompatible here.
  for (const Case& c : {Case{204, nullptr}, Case{200, "UNEXPECTED_STATUS"}, Case{202, "UNEXPECTED_STATUS"}}) {
    SCOPED_TRACE(c.status);
    FakeService svc;
    svc.on("DELETE", "/rest/cache/7").status(c.status);
    auto client = clientFor(svc);
    auto status = client.deleteNoContent(Context(), "/rest/cache/7");
    if (c.code == nullptr) {
      EXPECT_EQ(status, nullptr);
      continue;
    }
    auto err = apiError(status);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, c.code);
    EXPECT_EQ(err->message(), "response status is incompatible");
    EXPECT_EQ(err->httpStatus, c.status);
    EXPECT_EQ(err->exitCode(), 13);
  }
}

TEST(ClientLimitsTest, RedirectsAreNotFollowed) {
  FakeService svc;
  svc.on("GET", "/rest/runner").status(302).header("Location", "/elsewhere");
  auto client = clientFor(svc);
  auto err = apiError(client.get(Context(), "/rest/runner", nullptr));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->type, "redirect");
  EXPECT_EQ(err->code, "REDIRECT_REJECTED");
  EXPECT_EQ(err->message(), "Found");
  EXPECT_EQ(err->exitCode(), 70);
  // One recorded request shows that the Location was not fetched.
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
}  // namespace vantrel::api::testing
