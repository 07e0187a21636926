#include "commands/skill/skill_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "commands/skill/skill_target.h"
#include "commands/skill/skill_text.h"
#include "platform/secure_file.h"
#include "platform/system_error.h"

namespace vantrel::commands::skill {

namespace {

Result<std::string> nextSkillTempName() {
  auto bytes = platform::randomBytes(8);
  if (!bytes) return bytes.error();
  std::uint64_t n = 0;
  for (char c : *bytes) n = (n << 8) | static_cast<unsigned char>(c);
  return ".skill-" + std::to_string(n) + ".tmp";
}

// Creates `dir` and the missing directories above it, each 0700 whatever the umask. Only the
// directories made here get that mode; the ones that were there are not touched.
Status createMissingDirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  for (auto at = dir; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) break;
    if (errno != ENOENT) return platform::systemError("lstat " + at.string(), errno);
    missing.push_back(at);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      // Made meanwhile by someone else: it is theirs, so its mode stays.
      if (errno == EEXIST) continue;
      return platform::systemError("mkdir " + it->string(), errno);
    }
    if (::chmod(it->c_str(), 0700) != 0) return platform::systemError("chmod " + it->string(), errno);
  }
  return nullptr;
}

}  // namespace

Status installSkill(const std::string& dir) {
  auto seen = platform::statNoFollow(AT_FDCWD, dir);
  if (seen) {
    if (!S_ISDIR(seen->st_mode)) return makeError("unsafe target");
  } else if (platform::isNotExist(seen.error())) {
    if (Status err = createMissingDirs(dir)) return err;
  } else {
    return seen.error();
  }
  // Opened without following a link, so what is written below is the directory looked at.
  auto dirFd = platform::openDirectory(AT_FDCWD, dir, false);
  if (!dirFd) {
    // Swapped for a link or a file since the look above.
    const auto& err = dirFd.error();
    return platform::hasErrno(err, ELOOP) || platform::hasErrno(err, ENOTDIR) ? makeError("unsafe target") : err;
  }
  auto temp = platform::createPrivateTemp(dirFd->get(), nextSkillTempName, 100);
  if (!temp) return temp.error();
  if (Status err = temp->writeSyncClose(skillText())) return err;
  const std::string file(kSkillFileName);
  if (::renameat(dirFd->get(), temp->name().c_str(), dirFd->get(), file.c_str()) != 0) {
    return platform::systemError("rename " + temp->name(), errno);
  }
  temp->keep();
  if (Status err = platform::syncDirectory(dirFd->get())) return err;
  if (::fchmodat(dirFd->get(), file.c_str(), 0600, 0) != 0) return platform::systemError("chmod " + file, errno);
  return nullptr;
}

Status removeSkill(const std::string& file) {
  if (::unlink(file.c_str()) != 0) return platform::systemError("remove " + file, errno);
  return nullptr;
}

}  // namespace vantrel::commands::skill
