#pragma once
// Putting a new executable in place of the running one through renames, so that its path never
// holds a half-written file. Temporary names beside the executable are "." + its base name + "."
// + decimal digits + ".new" (the new file, a writability probe) or ".old" (the copy set aside,
// which RemoveStale deletes at a later start). Failures are selfupdate::Error values.
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::selfupdate {

// What Resolve saw of the executable, so that the swap can tell whether it changed meanwhile.
struct FileInfo {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  mode_t mode = 0;  // type and permission bits
};

struct Resolved {
  std::string path;  // every link resolved
  FileInfo info;
};

// The running executable's path with every link resolved; kind ReplaceFailed when the system
// cannot tell it.
Result<std::string> Target();

// The file `path` names, links resolved; kind ReplaceFailed when it cannot be resolved, opened or
// read, or is not a regular file.
Result<Resolved> Resolve(const std::string& path);

// Whether the directory of `path` takes a new file: a probe is created there and deleted again.
// Kind NotWritable when it cannot be created; a failure to delete it is a plain error.
Status CheckWritable(const std::string& path);

// Whether `path` (links followed) is still the file `info` describes, with the same size and
// modification time.
bool unchanged(const std::string& path, const FileInfo& info);

// Replaces an existing file at `to` by the file at `from`.
using RenameFunction = std::function<Status(const std::string& from, const std::string& to)>;
// Gives the file at `from` the further name `to`; fails when `to` exists.
using LinkFunction = std::function<Status(const std::string& from, const std::string& to)>;

// Writes `bytes` to a new file beside `path` with the permission bits of `info`, flushed to
// disk, then puts it at `path` by a rename. With `setAside` the old file keeps a reserved ".old"
// name: made by `link` while `path` still holds it, so `path` is never empty; where no link can
// be made (or without `link`), by moving the old file there first and back when the second
// rename fails. Every failure leaves the old executable at `path` (or, when even putting it back
// failed, at the set-aside path the message names) and removes the new file.
Status install(const std::string& path, const FileInfo& info, std::string_view bytes, bool setAside,
               const RenameFunction& rename, const LinkFunction& link = nullptr);

// install with the old file set aside and the system's rename and link.
Status Install(const std::string& path, const FileInfo& info, std::string_view bytes);

}  // namespace vantrel::selfupdate
