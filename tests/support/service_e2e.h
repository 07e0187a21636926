#pragma once
// The fixture of end-to-end tests of service commands: the built binary with a fresh home whose
// default profile points at a scripted service on a loopback port, a token in the environment.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

class ServiceE2E : public ::testing::Test {
 protected:
  ServiceE2E() {
    auto r = vantrel({"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  RunResult vantrel(std::vector<std::string> args) {
    RunOptions options;
    options.home = home.path().string();
    options.env = {{"VANTREL_TOKEN", token}};
    return runVantrel(std::move(args), options);
  }

  FakeService svc;
  TempDir home;
  std::string token = "tok";  // VANTREL_TOKEN of every run
};

}  // namespace vantrel::testing
