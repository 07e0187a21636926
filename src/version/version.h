#pragma once
// Which build is running: texts fixed when the executable is produced.
#include <optional>
#include <string>

namespace vantrel::version {

struct Info {
  std::string Version;
  std::string Commit;
  std::string BuildDate;
  std::string Platform;
  std::optional<bool> Dirty;  // present only when the build's dirty text is clearly true or false
  std::string ToolchainVersion;
};

// A fresh record on every call; two calls give equal records.
Info Current();

// The dirty rule, exposed for tests: "true"/"false" in any case, else absent.
std::optional<bool> parseDirty(const std::string& text);

// Go-style names of the build target ("linux", "amd64"), used in "%s/%s" and release keys.
const char* targetOS();
const char* targetArch();

}  // namespace vantrel::version
