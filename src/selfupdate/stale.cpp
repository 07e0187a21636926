#include "selfupdate/stale.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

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

void removeStaleIn(const std::filesystem::path& exe, const RemoveFunction& remove) {
  namespace fs = std::filesystem;
  const std::string base = exe.filename().string();
  if (base.empty()) return;
  const fs::path dir = exe.parent_path();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeErr;
    // symlink_status: a link with a matching name is not a set-aside copy, whatever it points to.
    if (!fs::is_regular_file(it->symlink_status(typeErr)) || typeErr) continue;
    const std::string name = it->path().filename().string();
    if (!ownedAside(name, base)) continue;
    if (remove) {
      remove(dir / name);
    } else {
      // unlink never removes a directory, even one swapped in since the type was read.
      (void)::unlink((dir / name).c_str());
    }
  }
}

void RemoveStale() {
  Result<std::string> exe = Target();
  if (!exe) return;
  removeStaleIn(*exe);
}

}  // namespace vantrel::selfupdate
