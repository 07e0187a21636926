#pragma once
// Runs this test executable again as a child process, for tests that need a process of their
// own: a private session bus with a Secret Service, a different environment, or a crash.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct SelfRun {
  int exit = -1;       // the exit code, or 128 + the signal
  std::string output;  // standard output and standard error together
};

// Runs the tests of `filter` (disabled ones included, so child-only tests are named DISABLED_)
// with the process environment changed by `env` (an empty value unsets the variable), after the
// command line `wrapper` when one is given. Killed after `timeoutSeconds`.
SelfRun rerunSelf(const std::string& filter, const std::map<std::string, std::string>& env,
                  const std::vector<std::string>& wrapper = {}, int timeoutSeconds = 120);

// Why a private Secret Service cannot be had here, or nothing when it can.
std::optional<std::string> secretServiceUnavailable();

// rerunSelf inside `dbus-run-session` with an unlocked gnome-keyring-daemon serving the Secret
// Service, its keyrings kept under `home`. The child sees VANTREL_SECRET_SERVICE_SESSION=1.
SelfRun runUnderSecretService(const std::string& filter, const std::string& home);

// Whether all tests of the child run passed and at least one ran.
bool childPassed(const SelfRun& run);
// Whether the child never got as far as the test executable (the session could not be started).
bool childNeverStarted(const SelfRun& run);

}  // namespace vantrel::testing
