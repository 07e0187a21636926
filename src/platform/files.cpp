#include "platform/files.h"

#include <filesystem>
#include <system_error>

namespace vantrel::platform {

Result<std::string> executablePath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path resolved = fs::canonical("/proc/self/exe", ec);
  if (ec) return makeError("cannot locate the running binary", makeError(ec.message()));
  fs::file_status st = fs::symlink_status(resolved, ec);
  if (ec) return makeError("cannot read " + resolved.string(), makeError(ec.message()));
  if (!fs::is_regular_file(st)) return makeError(resolved.string() + " is not a regular file");
  return resolved.string();
}

}  // namespace vantrel::platform
