/*
 * Carries each repository operation from a profile name to the file and back. Readers go through
 * `load`, which reads, checks and decodes the file. Setters validate their arguments and hand
 * `update` a function; it takes the lock file, loads the document, applies the function and passes
 * the result to `save`, which writes a temporary and renames it over the config file. The public
 * operations take `mu_`, while `load`, `update` and `save` do not, so these three must be called
 * with it held.
 */
#include "config/repository.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "config/config_file.h"
#include "config/defaults.h"
#include "config/error.h"
#include "config/origin.h"
#include "platform/file_lock.h"
#include "platform/secure_file.h"
#include "platform/system_error.h"
#include "platform/trim.h"

namespace vantrel::config {

namespace {

// A file of its own, because each save puts a new file under the config name and a lock on the
// replaced one would exclude nobody.
constexpr const char* kConfigLockName = ".config.lock";

// The existing-file rules, first failure wins.
Status validateExisting(const struct stat& st) {
  // Only a status taken without following links can reach this case. An `fstat` of an opened file
  // describes the file itself and does not report a link.
  if (S_ISLNK(st.st_mode)) return configError("config path must not be a symlink");
  if (!S_ISREG(st.st_mode)) return configError("config path must be a regular file");
  if (platform::openToOthers(st.st_mode)) return configError("config file permissions are too open");
  return nullptr;
}

// The status of the path when it exists; nothing when it does not.
Result<std::optional<struct stat>> inspectExisting(const std::string& path) {
  auto st = platform::statNoFollow(AT_FDCWD, path);
  if (!st) {
    // A missing file is a success holding an empty optional, so callers test the outer Result for
    // failure and the inner one for existence.
    if (platform::isNotExist(st.error())) return std::optional<struct stat>();
    return configError("config path is inaccessible");
  }
  if (auto err = validateExisting(*st)) return err;
  return std::optional<struct stat>(*st);
}

// The file's bytes, or nothing when there is no file. The file is opened first and what was
// opened is checked, so a save that replaces it meanwhile shows the old file or the new one.
Result<std::optional<std::string>> readConfigBytes(const std::string& path) {
  // `O_NOFOLLOW` makes a link at the last component fail with `ELOOP`, `O_NONBLOCK` keeps a FIFO
  // without a writer from hanging the open, and `O_NOCTTY` keeps a terminal from becoming the
  // controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return configError("config path must not be a symlink");
    // Saved first, because the status query that follows may overwrite `errno`.
    const int failure = errno;
    // What cannot be opened (a socket, say) may still be named by the rule it breaks.
    if (auto st = platform::statNoFollow(AT_FDCWD, path)) {
      if (auto err = validateExisting(*st)) return err;
    }
    if (failure == ENOTDIR || failure == ENAMETOOLONG) return configError("config path is inaccessible");
    return configError("config file could not be read");
  }
  platform::UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return configError("config file could not be read");
  if (auto err = validateExisting(st)) return err;
  auto bytes = platform::readAtMost(file.get(), kMaxConfigFileSize);
  if (!bytes) return configError("config file could not be read");
  if (bytes->size() > kMaxConfigFileSize) return configError("config file is too large");
  return std::optional<std::string>(std::move(*bytes));
}

// ".config-", the decimal digits of a 32-bit number, ".tmp": the name nextConfigTempName makes.
bool isConfigTempName(std::string_view name) {
  constexpr std::string_view kPrefix = ".config-", kSuffix = ".tmp";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // No tail of the prefix equals a start of the suffix, so the two cannot overlap and the
  // subtraction cannot wrap. ".config-42.tmp" has 14 characters, which leaves 14 - 8 - 4 = 2
  // digits.
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Ten digits is the length of 4294967295, the largest 32-bit number.
  return !digits.empty() && digits.size() <= 10 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::string> nextConfigTempName() {
  auto bytes = platform::randomBytes(4);
  if (!bytes) return bytes.error();
  std::uint32_t n = 0;
  // The first byte ends up highest: bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258 and the name
  // ".config-258.tmp". Without the cast a negative `char` would be sign-extended and set all the
  // higher bits.
  for (char c : *bytes) n = (n << 8) | static_cast<unsigned char>(c);
  return ".config-" + std::to_string(n) + ".tmp";
}

std::string cleanAbsolute(const std::string& path) {
  // Works on the text alone and resolves no links: "/a/./b/../c/" becomes "/a/c/", and the loop
  // then drops the last slash. The loop stops at one character so that "/" stays.
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

Result<std::shared_ptr<Repository>> newRepository(std::string_view path, bool allowLoopback,
                                                  platform::LockTiming lockTiming) {
  if (platform::isBlank(path)) return configError("config path is required");
  std::string absolute(path);
  // A relative path is resolved once, here, so a later change of working directory does not point
  // the repository at another file.
  if (absolute[0] != '/') {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec || cwd.empty()) return configError("config path is invalid");
    absolute = cwd.string() + "/" + absolute;
  }
  absolute = cleanAbsolute(absolute);
  if (auto st = inspectExisting(absolute); !st) return st.error();
  return std::make_shared<Repository>(std::move(absolute), allowLoopback, lockTiming);
}

Result<FileDoc> Repository::load() {
  auto bytes = readConfigBytes(path_);
  if (!bytes) return bytes.error();
  if (!*bytes) return FileDoc{};
  return decodeConfigFile(**bytes);
}

// When the directory is missing, `change` runs twice, first on a throwaway default document and
// then on the loaded one. It must therefore touch nothing but the document it is given.
Status Repository::update(const std::function<Status(FileDoc&)>& change) {
  if (auto st = inspectExisting(path_); !st) return st.error();
  std::filesystem::path target(path_);
  const std::string dir = target.parent_path().string();
  auto dirFd = platform::openDirectory(AT_FDCWD, dir, true);
  if (!dirFd && platform::isNotExist(dirFd.error())) {
    // Nothing is stored yet: a change the defaults refuse creates nothing either.
    FileDoc defaults;
    if (auto err = change(defaults)) return err;
    if (platform::makeDirs(dir, 0700)) return configError("config directory could not be created");
    dirFd = platform::openDirectory(AT_FDCWD, dir, true);
  }
  if (!dirFd) return configError("config could not be written");
  // Narrows a directory that already existed as well. Going through the descriptor ties the change
  // to the directory that was opened, whatever its path names by now.
  if (::fchmod(dirFd->get(), 0700) != 0) return configError("config directory could not be secured");

  auto lock = platform::openLockFile(dirFd->get(), kConfigLockName);
  if (!lock) return configError("config could not be written");
  // Two layers of outcome: an error means locking itself failed, while a false value means the
  // lock was not obtained.
  auto taken = platform::lockExclusive(lock->get(), lockTiming_);
  if (!taken) return configError("config could not be written");
  if (!*taken) return configError("config file is locked by another process");

  // The lock lasts until `lock` is closed, after the save.
  if (platform::removeStaleTemporaries(dirFd->get(), isConfigTempName))
    return configError("config could not be written");
  // Loading only after the lock is taken makes the change start from the last saved document. A
  // file that cannot be read or decoded ends the update here and is not overwritten.
  auto doc = load();
  if (!doc) return doc.error();
  if (auto err = change(*doc)) return err;
  return save(std::move(*doc), dirFd->get());
}

// Every step that can fail comes before the rename, except the directory sync and the final mode
// change. An error from those two is returned with the new document already in place.
Status Repository::save(FileDoc doc, int dirFd) {
  if (auto st = inspectExisting(path_); !st) return st.error();
  const std::string base = std::filesystem::path(path_).filename().string();

  // Set on every save, whatever the loaded document held.
  doc.schemaVersion = 1;
  std::string bytes;
  // Encoding runs before the temporary is created, so an exception becomes a Status with nothing
  // on disk to undo.
  try {
    bytes = encodeConfigFile(doc);
  } catch (const std::exception&) {
    return configError("config could not be encoded");
  }
  // A file the reader would refuse must never replace a good one.
  if (bytes.size() > kMaxConfigFileSize) {
    return configError("config file would exceed " + std::to_string(kMaxConfigFileSize) + " bytes");
  }

  auto notWritten = [] { return configError("config could not be written"); };
  // Created in the directory of the target, so the rename stays within one file system and swaps
  // the files in one step.
  auto temp = platform::createPrivateTemp(dirFd, nextConfigTempName, 100);
  if (!temp) return notWritten();
  // The bytes must be written out before the rename; otherwise a crash could leave the config name
  // on an incomplete file.
  if (temp->writeSyncClose(bytes)) return notWritten();

  // Looked at again just before the rename, because `renameat` replaces an existing file or link
  // without asking.
  auto existing = platform::statNoFollow(dirFd, base);
  if (!existing && !platform::isNotExist(existing.error())) return configError("config path is inaccessible");
  if (existing) {
    if (auto err = validateExisting(*existing)) return err;
  }
  if (::renameat(dirFd, temp->name().c_str(), dirFd, base.c_str()) != 0) return notWritten();
  temp->keep();
  // The rename is an entry in the directory, so the directory needs its own sync to survive a
  // crash.
  if (platform::syncDirectory(dirFd)) return notWritten();
  if (::fchmodat(dirFd, base.c_str(), 0600, 0) != 0) return configError("config file could not be secured");
  return nullptr;
}

namespace {

Status requireListed(const FileDoc& doc, const std::string& profile) {
  // "default" passes without an entry in the map. The setters call this inside their change, so it
  // judges the document loaded under the lock.
  if (profile != kDefaultProfile && doc.profiles.count(profile) == 0) return configError("profile does not exist");
  return nullptr;
}

}  // namespace

Status Repository::setAPI(std::string_view name, std::string_view origin) {
  std::lock_guard<std::mutex> lock(mu_);
  auto profile = validateProfile(name);
  if (!profile) return profile.error();
  auto normalized = normalizeOrigin(origin, allowLB_);
  if (!normalized) return normalized.error();
  // The name and origin are already checked, so bad input neither takes the file lock nor creates
  // a directory. Capturing by reference works because `update` runs the function before it
  // returns.
  return update([&](FileDoc& doc) -> Status {
    doc.profiles[*profile] = *normalized;
    return nullptr;
  });
}

Status Repository::use(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto profile = validateProfile(name);
  if (!profile) return profile.error();
  return update([&](FileDoc& doc) -> Status {
    if (auto err = requireListed(doc, *profile)) return err;
    doc.activeProfile = *profile;
    return nullptr;
  });
}

Status Repository::setOrganization(std::string_view name, std::string_view organizationID) {
  std::lock_guard<std::mutex> lock(mu_);
  auto profile = validateProfile(name);
  if (!profile) return profile.error();
  return update([&](FileDoc& doc) -> Status {
    if (auto err = requireListed(doc, *profile)) return err;
    // An unknown profile is reported before a bad id. Erasing an absent entry does nothing, so
    // removing an id twice succeeds.
    if (organizationID.empty()) {
      doc.organizations.erase(*profile);
    } else {
      if (!validOrganizationID(organizationID)) return configError("organization id is invalid");
      doc.organizations[*profile] = std::string(organizationID);
    }
    return nullptr;
  });
}

namespace {

std::string organizationOf(const FileDoc& doc, const std::string& name) {
  auto it = doc.organizations.find(name);
  return it == doc.organizations.end() ? std::string() : it->second;
}

}  // namespace

Result<Profile> Repository::show() {
  std::lock_guard<std::mutex> lock(mu_);
  auto doc = load();
  if (!doc) return doc.error();
  const std::string& active = doc->activeProfile;
  std::string origin;
  // A stored entry wins, so a listed "default" overrides the built-in origin. Only "default" may
  // fall back; another unlisted active name is an error.
  if (auto it = doc->profiles.find(active); it != doc->profiles.end()) {
    origin = it->second;
  } else if (active == kDefaultProfile) {
    origin = kDefaultAPIOrigin;
  } else {
    return configError("active profile is missing");
  }
  return Profile{active, origin, true, organizationOf(*doc, active)};
}

Result<std::vector<Profile>> Repository::list() {
  std::lock_guard<std::mutex> lock(mu_);
  auto doc = load();
  if (!doc) return doc.error();
  // A copy, so adding "default" leaves the document alone; the map's own order gives the sorted
  // result.
  std::map<std::string, std::string> origins = doc->profiles;
  origins.emplace(kDefaultProfile, kDefaultAPIOrigin);  // a listed "default" keeps its origin
  std::vector<Profile> out;
  out.reserve(origins.size());
  for (const auto& [name, origin] : origins) {
    // Unlike `show`, this accepts an active name that is not listed; then no entry is marked
    // active.
    out.push_back(Profile{name, origin, name == doc->activeProfile, organizationOf(*doc, name)});
  }
  return out;
}

}  // namespace vantrel::config
