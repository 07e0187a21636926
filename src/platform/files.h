#pragma once
// Facts about files that several modules need.
#include <string>

#include "platform/result.h"

namespace vantrel::platform {

// The path of the running executable with every link resolved; fails when the system cannot
// tell it (for instance after the file was deleted) or when it is not a regular file.
Result<std::string> executablePath();

// The user's home directory ($HOME).
Result<std::string> userHomeDir();
// The per-user configuration directory: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config.
Result<std::string> userConfigDir();

}  // namespace vantrel::platform
