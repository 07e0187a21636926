#pragma once
// Commands run whole through their HTTP adapters against the scripted service: the default
// profile points at it and VANTREL_TOKEN is set. Also the parse-step error of a command line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/core/session_fixture.h"
#include "support/fake_service.h"

namespace vantrel::commands::testing {

// The error of a parse step, null when it parsed.
template <class T>
ErrorPtr errorOf(const Result<T>& r) {
  return r.ok() ? nullptr : r.error();
}

class ServiceCommandFixture : public SessionFixture {
 protected:
  ServiceCommandFixture() {
    writeConfig("default", {{"default", svc.url()}});
    inv.Env = std::map<std::string, std::string>{{"VANTREL_TOKEN", "tok"}};
  }

  // The data of a successful run.
  json::Value data(const vantrel::testing::CommandRun& r) {
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    return envelope(r)["data"];
  }
  // A run that reads the configuration afresh, as a new process would.
  vantrel::testing::CommandRun runFresh(std::vector<std::string> args) {
    freshReads();
    return run(std::move(args));
  }

  vantrel::testing::FakeService svc;
};

}  // namespace vantrel::commands::testing
