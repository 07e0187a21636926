// Commands that need no network start without loading the libraries only some commands use:
// the dynamic loader's own trace of the built binary lists what it loaded.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/service_e2e.h"

namespace vantrel::testing {
namespace {

// The file names of the shared objects the loader initialised, from an LD_DEBUG=libs trace.
std::set<std::string> loadedLibraries(const std::string& trace) {
  std::set<std::string> names;
  std::istringstream lines(trace);
  const std::string marker = "calling init: ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string path = line.substr(at + marker.size());
    names.insert(path.substr(path.rfind('/') + 1));
  }
  return names;
}

TEST(StartupE2E, OfflineCommandsLoadNoLibraryTheyDoNotUse) {
  std::vector<std::string> unused = {"libcurl",    "libsecret", "libglib", "libgio",
                                     "libgobject", "libcrypto", "libssl",  "libarchive"};
#ifdef VANTREL_STATIC_CXX_RUNTIME
  // The C++ runtime and its unwinder are linked in; any C++ shared library would load a second
  // runtime.
  unused.insert(unused.end(), {"libstdc++", "libgcc_s", "libre2", "libfmt", "libdate-tz"});
#endif
  const std::vector<std::vector<std::string>> commands = {
      {"--version"}, {"commands", "--json"}, {"config", "show", "--json"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    RunOptions options;
    options.env["LD_DEBUG"] = "libs";
    RunResult r = runVantrel(args, options);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::set<std::string> loaded = loadedLibraries(r.err);
    ASSERT_FALSE(loaded.empty()) << "no loader trace in: " << r.err.substr(0, 2000);
    std::string all;
    for (const auto& name : loaded) all += name + " ";
    for (const auto& prefix : unused) {
      for (const auto& name : loaded) {
        EXPECT_NE(name.rfind(prefix, 0), 0u) << name << " is loaded at start; loaded: " << all;
      }
    }
  }
}

#ifdef VANTREL_GNUTLS_SKIP_EXPORTED
// libcurl's dependencies bring GnuTLS along, which the program tells not to set itself up on
// loading; that holds only while the binary exports the function GnuTLS asks.
class FirstRequestE2E : public ServiceE2E {};

TEST_F(FirstRequestE2E, GnuTlsLoadedWithLibcurlLeavesItsSetUpToItsUsers) {
  svc.on("GET", "/rest/runner/5").status(404);
  RunOptions options;
  options.home = home.path().string();
  options.env = {{"VANTREL_TOKEN", token}, {"LD_DEBUG", "bindings"}};
  RunResult r = runVantrel({"runner", "get", "--id", "5", "--json"}, options);
  ASSERT_EQ(r.exit, 5) << r.out;
  if (r.err.find("libgnutls") == std::string::npos) GTEST_SKIP() << "this libcurl does not bring GnuTLS along";
  std::istringstream lines(r.err);
  bool bound = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("`_gnutls_global_init_skip'") == std::string::npos) continue;
    EXPECT_NE(line.find("/vantrel [0]"), std::string::npos) << line;
    bound = true;
  }
  EXPECT_TRUE(bound) << "GnuTLS never asked whether to set itself up";
}
#endif

}  // namespace
}  // namespace vantrel::testing
