#include "selfupdate/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/files.h"
#include "platform/system_error.h"
#include "selfupdate/error.h"

namespace vantrel::selfupdate {

namespace {

std::string directoryOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

struct TempFile {
  int fd = -1;
  std::string path;
};

// Calls `create` on "." + base + "." + digits + suffix names in the directory of `path` until it
// fails for another reason than the name being taken; gives the name it made.
Result<std::string> claimBeside(const std::string& path, std::string_view suffix,
                                const std::function<Status(const std::string& candidate)>& create) {
  static thread_local std::mt19937 random{std::random_device{}()};
  const std::filesystem::path target(path);
  const std::string stem = "." + target.filename().string() + ".";
  const std::filesystem::path dir = target.parent_path();
  Status failure;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string name = stem + std::to_string(static_cast<std::uint32_t>(random())) + std::string(suffix);
    const std::string candidate = (dir / name).string();
    failure = create(candidate);
    if (!failure) return candidate;
    if (!platform::hasErrno(failure, EEXIST)) break;
  }
  return failure;
}

// Creates a file by claimBeside, never reusing a name that exists.
Result<TempFile> createBeside(const std::string& path, std::string_view suffix) {
  int fd = -1;
  auto name = claimBeside(path, suffix, [&](const std::string& candidate) -> Status {
    fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd >= 0 ? nullptr : platform::systemError("create a file in " + directoryOf(path), errno);
  });
  if (!name) return name.error();
  return TempFile{fd, std::move(*name)};
}

ErrorPtr notWritable(const std::string& path, ErrorPtr cause) {
  return updateError(Kind::NotWritable, directoryOf(path) + " is not writable", std::move(cause));
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::systemError("write", errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return nullptr;
}

// Writes, sets the permission bits, flushes and closes, reporting the first failure.
Status fill(int fd, std::string_view bytes, mode_t mode) {
  Status failure = writeAll(fd, bytes);
  if (!failure && ::fchmod(fd, mode & 0777) != 0) failure = platform::systemError("chmod", errno);
  if (!failure && ::fsync(fd) != 0) failure = platform::systemError("sync", errno);
  if (::close(fd) != 0 && !failure) failure = platform::systemError("close", errno);
  return failure;
}

Status systemRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return platform::systemError("rename " + from, errno);
  return nullptr;
}

Status systemLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return platform::systemError("link " + from, errno);
  return nullptr;
}

}  // namespace

Result<std::string> Target() {
  auto exe = platform::executablePath();
  if (!exe) return updateError(Kind::ReplaceFailed, "cannot locate the running binary", exe.error());
  auto resolved = Resolve(*exe);
  if (!resolved) return resolved.error();
  return std::move(resolved->path);
}

Result<Resolved> Resolve(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) {
    return updateError(Kind::ReplaceFailed, "cannot resolve " + path, platform::systemError("resolve", ec.value()));
  }
  Resolved out{canonical.string(), {}};
  // Not blocking: a named pipe put in the executable's place must not hold the update up.
  const int fd = ::open(out.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return updateError(Kind::ReplaceFailed, "cannot open " + out.path, platform::systemError("open", errno));
  }
  struct stat st {};
  Status failure;
  if (::fstat(fd, &st) != 0) failure = platform::systemError("stat", errno);
  if (::close(fd) != 0 && !failure) failure = platform::systemError("close", errno);
  if (failure) return updateError(Kind::ReplaceFailed, "cannot read " + out.path, failure);
  if (!S_ISREG(st.st_mode)) return updateError(Kind::ReplaceFailed, out.path + " is not a regular file");
  out.info = FileInfo{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_mode};
  return out;
}

Status CheckWritable(const std::string& path) {
  auto probe = createBeside(path, ".new");
  if (!probe) return notWritable(path, probe.error());
  ::close(probe->fd);
  if (::unlink(probe->path.c_str()) != 0) return platform::systemError("remove " + probe->path, errno);
  return nullptr;
}

bool unchanged(const std::string& path, const FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return st.st_dev == info.device && st.st_ino == info.inode && st.st_size == info.size &&
         st.st_mtim.tv_sec == info.modified.tv_sec && st.st_mtim.tv_nsec == info.modified.tv_nsec;
}

Status install(const std::string& path, const FileInfo& info, std::string_view bytes, bool setAside,
               const RenameFunction& rename, const LinkFunction& link) {
  auto created = createBeside(path, ".new");
  if (!created) return notWritable(path, created.error());
  const std::string fresh = created->path;
  // Every way out removes the new file unless it became the executable.
  struct Cleanup {
    const std::string& file;
    bool installed = false;
    ~Cleanup() {
      if (!installed) (void)::unlink(file.c_str());
    }
  } cleanup{fresh};

  if (auto err = fill(created->fd, bytes, info.mode)) {
    return updateError(Kind::ReplaceFailed, "cannot write the new binary to " + directoryOf(path), err);
  }
  if (!unchanged(path, info)) {
    return updateError(Kind::TargetChanged, path +
                                                " changed while self-update was running and was left as it is; "
                                                "run self-update again");
  }
  if (!setAside) {
    if (auto err = rename(fresh, path)) {
      return updateError(Kind::ReplaceFailed, "cannot replace " + path + "; it was not changed", err);
    }
    cleanup.installed = true;
    return nullptr;
  }

  // The set-aside copy as a second name of the old file, so the path holds the old program until
  // one rename puts the new one there: an update stopped at any point leaves a program to start.
  if (link) {
    auto linked = claimBeside(path, ".old", [&](const std::string& candidate) { return link(path, candidate); });
    if (linked) {
      const std::string aside = *linked;
      if (auto err = rename(fresh, path)) {
        (void)::unlink(aside.c_str());
        return updateError(Kind::ReplaceFailed, "cannot replace " + path + "; it was not changed", err);
      }
      cleanup.installed = true;
      (void)::unlink(aside.c_str());
      return nullptr;
    }
    // No link to be had here (a file system without them, a full link count): the old file is
    // moved aside instead, which leaves the path empty until the second rename.
  }

  auto reserved = createBeside(path, ".old");
  if (!reserved) return notWritable(path, reserved.error());
  ::close(reserved->fd);
  const std::string aside = reserved->path;
  if (auto err = rename(path, aside)) {
    (void)::unlink(aside.c_str());
    return updateError(Kind::ReplaceFailed, "cannot move " + path + " aside; it was not changed", err);
  }
  if (auto err = rename(fresh, path)) {
    if (rename(aside, path)) {
      return updateError(Kind::ReplaceFailed,
                         "cannot install the new binary, and restoring the previous one failed; it is at " + aside,
                         err);
    }
    return updateError(Kind::ReplaceFailed, "cannot replace " + path + "; it was not changed", err);
  }
  cleanup.installed = true;
  // Left behind when it cannot go now; RemoveStale deletes it at a later start.
  (void)::unlink(aside.c_str());
  return nullptr;
}

Status Install(const std::string& path, const FileInfo& info, std::string_view bytes) {
  return install(path, info, bytes, true, systemRename, systemLink);
}

}  // namespace vantrel::selfupdate
