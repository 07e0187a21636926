#pragma once
// The building blocks of the program's private files (configuration, credentials): link-free
// inspection, directories created 0700, and replacement through a private temporary file that is
// flushed and renamed into place, so a reader sees the old or the new file and never a part.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::platform {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();
  // Closes the descriptor and reports a failure of close itself.
  Status close();

 private:
  int fd_ = -1;
};

// The status of `name` inside the directory `dirFd` (AT_FDCWD: relative to the working
// directory) without following a final link. A missing entry gives the not-exist condition.
Result<struct stat> statNoFollow(int dirFd, const std::string& name);
// Whether the mode grants any permission to group or others.
inline bool openToOthers(mode_t mode) { return (mode & 0077) != 0; }

// Creates `dir` and every missing directory above it with `mode`; existing ones are left alone.
Status makeDirs(const std::string& dir, mode_t mode);
// Opens a directory as a handle for the *at calls.
Result<UniqueFd> openDirectory(int dirFd, const std::string& name, bool followLinks);

// Reads until end of file or until more than `limit` bytes were read; then `limit` + 1 bytes are
// returned so the caller can tell an oversized file.
Result<std::string> readAtMost(int fd, std::size_t limit);

// Bytes from the system's cryptographic random source.
Result<std::string> randomBytes(std::size_t n);

// A private temporary file: removed again by `discard` or by the destructor unless `keep` was
// called after it was renamed into place.
class TempFile {
 public:
  TempFile(int dirFd, std::string name, UniqueFd fd) : dirFd_(dirFd), name_(std::move(name)), fd_(std::move(fd)) {}
  ~TempFile() { discard(); }
  TempFile(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;

  const std::string& name() const { return name_; }
  UniqueFd& fd() { return fd_; }
  // Writes all of `bytes`, flushes them to stable storage and closes the file.
  Status writeSyncClose(std::string_view bytes);
  // Closes (if open) and removes the file; reports the removal failure first, then the close one.
  Status discard();
  // The file was renamed into place: nothing is removed any more.
  void keep() { name_.clear(); }

 private:
  int dirFd_;
  std::string name_;
  UniqueFd fd_;
};

// Creates a new file inside `dirFd`, exclusively (never opening an existing file), write-only,
// with mode 0600 (set once more after creation). Names come from `nextName`; a name that exists
// already is followed by the next one, at most `attempts` names, then the already-exists
// condition is given.
Result<TempFile> createPrivateTemp(int dirFd, const std::function<Result<std::string>()>& nextName, int attempts);

// Flushes a directory, so that a rename inside it survives a crash.
Status syncDirectory(int dirFd);

// Removes the regular files of `dirFd` whose names `ownTemporary` accepts: the temporary files of
// writers killed before their rename, which may hold secrets. Only for a caller holding the
// directory's writer lock, so no live writer's file is touched.
Status removeStaleTemporaries(int dirFd, const std::function<bool(std::string_view)>& ownTemporary);

}  // namespace vantrel::platform
