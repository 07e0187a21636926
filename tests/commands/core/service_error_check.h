#pragma once
// The one check of an adapter's failure: a core::ServiceError of the resource's kind with its
// fixed text, the exit of the chain's first coded error (a time-out marker may wrap it) and the
// code it kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/core/service_error.h"
#include "platform/error.h"

namespace vantrel::commands::testing {

struct AdapterError {
  std::string_view kind;
  std::string_view text;
};

inline const core::ServiceError* expectAdapterError(const AdapterError& of, const ErrorPtr& err, int exit,
                                                    std::string_view code = {}) {
  EXPECT_NE(err, nullptr);
  if (err == nullptr) return nullptr;
  const core::ServiceError* e = core::findServiceError(err, of.kind);
  EXPECT_NE(e, nullptr) << err->message();
  if (e == nullptr) return nullptr;
  EXPECT_EQ(err->message(), of.text);
  const Error* coded = firstWithExitCode(err);
  EXPECT_TRUE(coded != nullptr && coded->exitCode() == exit) << "exit " << (coded ? *coded->exitCode() : -1);
  EXPECT_EQ(e->code, code);
  return e;
}

}  // namespace vantrel::commands::testing
