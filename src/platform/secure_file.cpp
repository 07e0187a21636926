/*
 * Wraps descriptor, directory and random-source calls so that failures come back as error values
 * and an open descriptor has one owner. A file is replaced by taking a TempFile from
 * createPrivateTemp, filling it with writeSyncClose, renaming it, then calling keep and
 * syncDirectory. Leaving before keep lets the destructor remove the file, and
 * removeStaleTemporaries collects what a killed process left behind.
 */
#include "platform/secure_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/system_error.h"

namespace vantrel::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and leave -1 behind.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::close() {
  if (fd_ < 0) return nullptr;
  // Linux releases the descriptor even when close fails, so it is never closed twice.
  int rc = ::close(release());
  if (rc != 0 && errno != EINTR) return systemError("close", errno);
  return nullptr;
}

Result<struct stat> statNoFollow(int dirFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return systemError("lstat " + name, errno);
  }
  return st;
}

Status makeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return nullptr;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? nullptr : systemError("mkdir " + dir, ENOTDIR);
  }
  // Parents are made first, by recursion: for "/a/b/c" with only "/a" present, the calls descend
  // to "/a", then mkdir runs for "/a/b" and "/a/b/c". A slash at position 0 ends the climb.
  auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto err = makeDirs(dir.substr(0, slash), mode)) return err;
  }
  // EEXIST is success because another process may have created the directory since the stat above.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return systemError("mkdir " + dir, errno);
  return nullptr;
}

Result<UniqueFd> openDirectory(int dirFd, const std::string& name, bool followLinks) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  int fd = ::openat(dirFd, name.c_str(), flags);
  if (fd < 0) return systemError("open " + name, errno);
  return UniqueFd(fd);
}

Result<std::string> readAtMost(int fd, std::size_t limit) {
  std::string out;
  char buf[16384];
  // A file of exactly `limit` bytes needs one more read to see its end, hence <= and not <. With
  // limit 10, a size of 10 reads on and 11 stops.
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.resize(limit + 1);
  return out;
}

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from
  // what has arrived.
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return systemError("getrandom", errno);
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

TempFile::TempFile(TempFile&& other) noexcept
    : dirFd_(other.dirFd_), name_(std::move(other.name_)), fd_(std::move(other.fd_)) {
  // An empty name means nothing to remove; otherwise the moved-from object's destructor could
  // delete the file its new owner holds.
  other.name_.clear();
}

Status TempFile::writeSyncClose(std::string_view bytes) {
  std::size_t done = 0;
  // write may accept only part of the bytes, so each round resumes after the last one written.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write " + name_, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd_.get()) != 0) return systemError("fsync " + name_, errno);
  return fd_.close();
}

Status TempFile::discard() {
  Status closed = fd_.close();
  if (name_.empty()) return closed;
  // The name is taken out before the unlink, so a second discard, such as the destructor's, does
  // not try the removal again.
  std::string name = std::move(name_);
  name_.clear();
  if (::unlinkat(dirFd_, name.c_str(), 0) != 0 && errno != ENOENT) {
    return systemError("remove " + name, errno);
  }
  return closed;
}

Result<TempFile> createPrivateTemp(int dirFd, const std::function<Result<std::string>()>& nextName, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    auto name = nextName();
    if (!name) return name.error();
    int fd = ::openat(dirFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // O_EXCL also refuses a name taken by a symbolic link, even a dangling one.
      if (errno == EEXIST) continue;
      return systemError("create " + *name, errno);
    }
    TempFile file(dirFd, *name, UniqueFd(fd));
    // The umask may have taken bits away, never added any; setting the mode again says so.
    if (::fchmod(fd, 0600) != 0) {
      // The error is built before discard, whose own system calls may overwrite errno.
      auto err = systemError("chmod " + *name, errno);
      file.discard();
      return err;
    }
    return file;
  }
  return systemError("create temporary file", EEXIST);
}

Status removeStaleTemporaries(int dirFd, const std::function<bool(std::string_view)>& ownTemporary) {
  // closedir closes the descriptor given to fdopendir, so the directory is opened afresh and the
  // caller's dirFd stays open.
  int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return systemError("open directory", errno);
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    int failure = errno;
    ::close(listed);
    return systemError("read directory", failure);
  }
  // Names are gathered first and removed after the listing ends, so deletions cannot disturb the
  // readdir sequence.
  std::vector<std::string> stale;
  // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (ownTemporary(entry->d_name)) stale.emplace_back(entry->d_name);
  }
  const int readFailure = errno;
  ::closedir(dir);
  if (readFailure != 0) return systemError("read directory", readFailure);
  for (const auto& name : stale) {
    auto st = statNoFollow(dirFd, name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) return systemError("remove " + name, errno);
  }
  return nullptr;
}

Status syncDirectory(int dirFd) {
  if (::fsync(dirFd) != 0) return systemError("fsync directory", errno);
  return nullptr;
}

}  // namespace vantrel::platform
