#pragma once
// Shared pieces of the API client tests: a client aimed at a fake service, with the sleeps it
// would make recorded instead of slept.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/error.h"
#include "support/fake_service.h"

namespace vantrel::api::testing {

using vantrel::testing::FakeService;
using vantrel::testing::RecordedRequest;

struct Sleeps {
  std::vector<std::chrono::nanoseconds> waits;
};

// A client for the service; sleeps are recorded into `sleeps` when given.
inline Client clientFor(const FakeService& svc, ClientOptions options = {}, std::shared_ptr<Sleeps> sleeps = nullptr) {
  if (options.baseUrl.empty()) options.baseUrl = svc.url();
  if (sleeps) options.sleep = [sleeps](std::chrono::nanoseconds d) { sleeps->waits.push_back(d); };
  auto client = newClient(std::move(options));
  EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error()->message());
  return std::move(client).value();
}

// The API error of a failed call (null when the call succeeded or failed otherwise); it keeps
// the whole chain alive.
inline ErrorRef apiError(const Status& status) { return ErrorRef(status, findInChain<Error>(status)); }

// A JSON document of exactly `size` bytes (at least 2): one string.
inline std::string jsonOfSize(std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; }

}  // namespace vantrel::api::testing
