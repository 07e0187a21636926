#pragma once
// Shared pieces of the runner adapter tests: the runner sample as an object, and checks of the
// adapters' typed errors.
#include <gtest/gtest.h>

#include <string>

#include "api/error.h"
#include "commands/core/service_error.h"
#include "platform/error.h"
#include "platform/json.h"
#include "support/fake_service.h"
#include "support/runner_sample.h"

namespace vantrel::commands::testing {

using vantrel::testing::FakeService;

// The shared runner sample, parsed, named "r" and its id.
inline json::Value runnerObject(const std::string& id) {
  return json::Value::parse(vantrel::testing::runnerSample(id, "r" + id));
}

// What an adapter's typed error must show.
struct Want {
  const char* typ;
  const char* code;
  const char* message;
  int exit;
};

// `err` holds a service error of `kind` with these values; the exit code is the chain's first, as
// a time-out marker may wrap the error.
inline void expectTyped(const ErrorPtr& err, std::string_view kind, const Want& want) {
  ASSERT_NE(err, nullptr);
  const core::ServiceError* e = core::findServiceError(err, kind);
  ASSERT_NE(e, nullptr) << err->message();
  EXPECT_EQ(e->typ, want.typ);
  EXPECT_EQ(e->code, want.code);
  EXPECT_EQ(err->message(), want.message);
  const Error* coded = firstWithExitCode(err);
  ASSERT_NE(coded, nullptr);
  EXPECT_EQ(coded->exitCode(), want.exit);
}

// The API error of the runner reads' own refusals: compatibility, exit 13, no status.
inline void expectIncompatibleAPIError(const ErrorPtr& err) {
  ASSERT_NE(err, nullptr);
  const auto* e = findInChain<api::Error>(err);
  ASSERT_NE(e, nullptr) << err->message();
  EXPECT_EQ(e->type, "compatibility");
  EXPECT_EQ(e->code, "INCOMPATIBLE_RESPONSE");
  EXPECT_EQ(e->httpStatus, 0);
  EXPECT_EQ(err->message(), "runner response is incompatible");
  EXPECT_EQ(err->exitCode(), 13);
}

// A problem document carrying service texts that must not reach the adapters' errors.
inline std::string problem(const std::string& code) {
  return R"({"title":"service title","detail":"service detail","code":")" + code + R"(","requestId":"svc-req"})";
}

}  // namespace vantrel::commands::testing
