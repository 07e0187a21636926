// The recreate flow: the change is sent at most twice, the second time only after a confirmation,
// and always with the recreate flag then.
#include "commands/cache/recreate_flow.h"

#include <gtest/gtest.h>

#include "commands/cache/http_cache.h"
#include "commands/core/service_error.h"
#include "commands/core/session_fixture.h"

namespace vantrel::commands::cache {
namespace {

// An error of this kind with this code is what triggers the question; the last text becomes the
// message when the answer is no.
const RecreateRequest kRequest{kCacheErrorKind, "CACHE_RECREATE_REQUIRED", "not confirmed"};

// The runners travel as JSON text inside the error's details. The default holds exactly one, which
// the question callback below relies on.
ErrorPtr asking(std::string runners = R"([{"runnerId":"7","name":"build","state":"READY","recreate":false}])") {
  return std::make_shared<core::ServiceError>(std::string(kCacheErrorKind), "conflict", "CACHE_RECREATE_REQUIRED",
                                              "cache request failed", exitcode::Conflict,
                                              core::ServiceDetails{{"runners", std::move(runners)}});
}
// Has the same kind, category and exit as the asking error and differs in its code and missing
// runners, so only an error with the recreate code may lead to a question.
ErrorPtr lockedOut() {
  return std::make_shared<core::ServiceError>(std::string(kCacheErrorKind), "conflict", "RUNNER_LOCKED",
                                              "cache request failed", exitcode::Conflict);
}

class RecreateFlowTest : public testing::SessionFixture {
 protected:
  struct Outcome {
    Result<int> result;
    std::vector<bool> sent;  // the recreate flag of each request
    int asked = 0;
  };

  // Answers the requests in turn with `answers`; the question is answered with `confirm`.
  Outcome flow(bool yes, std::vector<Result<int>> answers, bool confirm) {
    // Starts with the result 0, which no case expects, so a flow that never set its result could
    // not pass for the success value 1.
    Outcome o{0, {}, 0};
    core::Env e = env("cache.update");
    // The three callbacks send the change, put the question and translate other failures. The
    // "mapped: " prefix shows in the final message that an error went through the last one.
    o.result = sendConfirmingRecreate<int>(
        e, yes, kRequest,
        [&](bool recreate) {
          o.sent.push_back(recreate);
          // The flag is recorded first, so the first call reads index 0. With at(), a request
          // beyond the prepared answers throws instead of reading past the end.
          return answers.at(o.sent.size() - 1);
        },
        [&](const std::vector<CacheUsage>& runners) {
          ++o.asked;
          EXPECT_EQ(runners.size(), 1u);
          return confirm;
        },
        [&](const ErrorPtr& err) { return core::usageErr("cache.update", "mapped: " + err->message()); });
    return o;
  }
};

TEST_F(RecreateFlowTest, SentAtMostTwice) {
  struct Case {
    const char* name;
    bool yes;
    std::vector<Result<int>> answers;
    bool confirm;
    std::vector<bool> sent;
    int asked;
    std::string error;  // empty: the result 1
  };
  // In the confirmed case the first send carries false and gets the asking error, the yes leads to
  // a second send with true, and that returns 1. Starting with --yes changes only the first flag
  // and does not suppress the question. A second asking error is not asked about again but mapped
  // like any other failure.
  const Case cases[] = {
      {"accepted at once", false, {1}, true, {false}, 0, ""},
      {"--yes sends the flag first", true, {1}, true, {true}, 0, ""},
      {"confirmed", false, {asking(), 1}, true, {false, true}, 1, ""},
      {"asked even with --yes", true, {asking(), 1}, true, {true, true}, 1, ""},
      {"declined", false, {asking()}, false, {false}, 1, "not confirmed"},
      {"another failure is mapped", false, {lockedOut()}, true, {false}, 0, "mapped: cache request failed"},
      {"asking twice is mapped", false, {asking(), asking()}, true, {false, true}, 1, "mapped: cache request failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = flow(c.yes, c.answers, c.confirm);
    EXPECT_EQ(o.sent, c.sent);
    EXPECT_EQ(o.asked, c.asked);
    if (c.error.empty()) {
      ASSERT_TRUE(o.result.ok()) << o.result.error()->message();
      EXPECT_EQ(*o.result, 1);
    } else {
      ASSERT_FALSE(o.result.ok());
      EXPECT_EQ(o.result.error()->message(), c.error);
    }
  }
}

TEST_F(RecreateFlowTest, TheRefusalNamesTheRunners) {
  Outcome o = flow(false, {asking()}, false);
  ASSERT_FALSE(o.result.ok());
  // The result holds a general error pointer, so the cast is needed to reach the exit, type and
  // details. A declined question ends as a usage error with exit 2, not as the service's conflict.
  const auto* e = dynamic_cast<const core::CliError*>(o.result.error().get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exit, 2);
  EXPECT_EQ(e->typ, "usage");
  EXPECT_EQ(e->code, "CACHE_RECREATE_REQUIRED");
  ASSERT_TRUE(e->details.has_value());
  EXPECT_EQ(json::encode((*e->details)["runners"]),
            R"([{"runnerId":"7","name":"build","state":"READY","recreate":false}])");

  // Without runners in the answer the list is empty, never null.
  EXPECT_EQ(json::encode(recreateRefused("cache.update", kRequest, {})->details.value()["runners"]), "[]");
}

}  // namespace
}  // namespace vantrel::commands::cache
