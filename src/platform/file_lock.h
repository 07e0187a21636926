#pragma once
// The lock that writers of one of the program's private files take across processes: an
// exclusive advisory lock on a lock file beside it, held across load, change and save, so that no
// process overwrites a change another made meanwhile. Readers take no lock.
#include <chrono>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/secure_file.h"

namespace vantrel::platform {

// How long a writer waits for the lock, and how often it tries.
struct LockTiming {
  std::chrono::milliseconds wait{10000};
  std::chrono::milliseconds retry{20};
};

// Opens or creates the lock file `name` (mode 0600, never through a link) in the directory `dirFd`.
Result<UniqueFd> openLockFile(int dirFd, const std::string& name);

// Takes the exclusive lock on an open lock file, trying again every `retry` until `wait` has
// passed; false when another process held it all that time. The lock lasts until the file is
// closed.
Result<bool> lockExclusive(int lockFd, LockTiming timing);

}  // namespace vantrel::platform
