/*
 * Opens a lock file and polls flock on it without blocking, so that the wait can be bounded.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "platform/system_error.h"

namespace vantrel::platform {

Result<UniqueFd> openLockFile(int dirFd, const std::string& name) {
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // on.
  int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("open " + name, errno);
  return UniqueFd(fd);
}

Result<bool> lockExclusive(int lockFd, LockTiming timing) {
  const auto deadline = std::chrono::steady_clock::now() + timing.wait;
  while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return systemError("lock", errno);
    // Checked after a failed try, so a zero wait still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(timing.retry);
  }
  return true;
}

}  // namespace vantrel::platform
