// Commands that need no network start without loading the libraries only some commands use:
// the dynamic loader's own trace of the built binary lists what it loaded.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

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

}  // namespace
}  // namespace vantrel::testing
