/*
 * Finds the running binary through /proc and the user's directories through the environment, and
 * returns each failure as an error value.
 */
#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vantrel::platform {

Result<std::string> executablePath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path resolved = fs::canonical("/proc/self/exe", ec);
  if (ec) return makeError("cannot locate the running binary", makeError(ec.message()));
  // symlink_status does not follow a link, so one put at the resolved path in the meantime is
  // refused as not regular.
  fs::file_status st = fs::symlink_status(resolved, ec);
  if (ec) return makeError("cannot read " + resolved.string(), makeError(ec.message()));
  if (!fs::is_regular_file(st)) return makeError(resolved.string() + " is not a regular file");
  return resolved.string();
}

Result<std::string> userHomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return makeError("$HOME is not defined");
  return std::string(home);
}

Result<std::string> userConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    // A relative value is an error, not a reason to use $HOME; an unset or empty variable does
    // fall back to it.
    if (!std::filesystem::path(xdg).is_absolute()) return makeError("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  auto home = userHomeDir();
  if (!home) return makeError("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return (std::filesystem::path(*home) / ".config").string();
}

}  // namespace vantrel::platform
