/*
 * Classifies one path as absent, foreign, owned or owned and edited, without following a link at
 * its last component. It looks at the entry, opens it, proves that both steps met the same file
 * and only then reads the content, from that descriptor. The ownership facts come from the text
 * alone.
 */
#include "commands/skill/skill_inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/system_error.h"

namespace vantrel::commands::skill {

namespace {

constexpr std::string_view kOwnerMarker = "owner: vantrel";
constexpr std::string_view kVersionMarker = "version: \"1\"";

ErrorPtr unsafe() { return makeError("unsafe skill path"); }

// The whole file behind an open descriptor.
Result<std::string> readAll(int fd) {
  std::string content;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::systemError("read skill file", errno);
    }
    if (n == 0) return content;
    content.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<SkillInspection> inspectSkill(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return SkillInspection{};
    return unsafe();
  }
  // lstat describes a link itself, not its target, so links are refused here too.
  if (!S_ISREG(st.st_mode)) return unsafe();
  // Opened without following a link and checked again, so a swap after the look is not read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return unsafe();
    return platform::systemError("open skill file", errno);
  }
  struct stat opened {};
  // Device and inode together identify a file, so a different regular file put at the path in
  // between is also caught.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    ::close(fd);
    return unsafe();
  }
  auto content = readAll(fd);
  ::close(fd);
  if (!content) return content.error();
  SkillInspection result;
  result.exists = true;
  result.owned = content->find(kOwnerMarker) != std::string::npos && content->find(kVersionMarker) != std::string::npos;
  // An edit that breaks either marker makes the copy unowned, not modified, so callers must test
  // owned as well.
  result.modified = result.owned && *content != skillText();
  return result;
}

}  // namespace vantrel::commands::skill
