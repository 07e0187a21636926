#include "selfupdate/stale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "selfupdate/replace.h"

namespace vantrel::selfupdate {

bool ownedAside(std::string_view name, std::string_view base) {
  constexpr std::string_view kSuffix = ".old";
  if (name.size() < 1 + base.size() + 1 + kSuffix.size()) return false;
  if (name[0] != '.' || name.substr(1, base.size()) != base || name[1 + base.size()] != '.') return false;
  if (!name.ends_with(kSuffix)) return false;
  std::string_view digits = name.substr(base.size() + 2);
  digits.remove_suffix(kSuffix.size());
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool regularEntry(int dir, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_REG;
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

void removeStaleIn(const std::filesystem::path& exe, const RemoveFunction& remove) {
  const std::string base = exe.filename().string();
  if (base.empty()) return;
  const std::filesystem::path dir = exe.parent_path();
  // A folder that refuses this process removals (a system folder the program was installed in
  // by someone else) cannot lose a copy to unlink, so it is not listed either. access asks the
  // kernel, which weighs permission bits, ACLs, capabilities and read-only mounts for it as it
  // does for unlink.
  if (!remove && ::access(dir.c_str(), W_OK | X_OK) != 0) return;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  const int fd = ::dirfd(listing);
  // The start pays for this in every folder the program is installed in, /usr/local/bin with
  // thousands of entries among them: names are matched first, and only an entry whose name
  // matches has its type looked at (one stat at most, when the listing gives no type).
  while (const dirent* entry = ::readdir(listing)) {
    if (!ownedAside(entry->d_name, base) || !regularEntry(fd, entry->d_name, entry->d_type)) continue;
    if (remove) {
      remove(dir / entry->d_name);
    } else {
      // unlink never removes a directory, even one swapped in since the type was read.
      (void)::unlinkat(fd, entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

void RemoveStale() {
  Result<std::string> exe = Target();
  if (!exe) return;
  removeStaleIn(*exe);
}

}  // namespace vantrel::selfupdate
