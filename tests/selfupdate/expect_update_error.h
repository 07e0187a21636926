#pragma once
// The check every failure test of the update library makes: the failure is a selfupdate::Error
// itself (not one wrapped by something else) of this kind and with exactly this message.
#include <gtest/gtest.h>

#include <string>

#include "selfupdate/error.h"

namespace vantrel::selfupdate {

inline void expectUpdateError(const ErrorPtr& err, Kind kind, const std::string& message) {
  ASSERT_NE(err, nullptr) << "succeeded";
  const auto* e = dynamic_cast<const Error*>(err.get());
  ASSERT_NE(e, nullptr) << err->message();
  EXPECT_EQ(e->kind(), kind) << e->message();
  EXPECT_EQ(e->message(), message);
}

// The same for a result that must have failed.
template <class T>
void expectUpdateError(const Result<T>& got, Kind kind, const std::string& message) {
  expectUpdateError(got.ok() ? nullptr : got.error(), kind, message);
}

}  // namespace vantrel::selfupdate
