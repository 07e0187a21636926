/*
 * Changes a token by loading the whole map, editing it in memory and writing it all back. set,
 * remove and check run inside locked, which hands them the open directory, while get reads without
 * it. The load has to stay inside the lock: two writers starting from the same map would otherwise
 * each save it, and the later save would drop the other's token.
 */
#include "auth/file_store.h"

#include <filesystem>

#include "auth/credential_file.h"
#include "auth/error.h"
#include "platform/file_lock.h"
#include "platform/system_error.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

Result<std::shared_ptr<FileStore>> newFileStore(std::string_view path, FileLockTiming timing) {
  if (platform::isBlank(path)) return storeError();
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return storeError();
  // Normalizing works on the text alone and does not look at the disk. For example
  // "/home/u/x/../c.json/" becomes "/home/u/c.json/", and the loop then drops the last slash so
  // that baseName finds "c.json".
  std::string clean = absolute.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  if (baseName(clean).empty() || clean == "/") return storeError();
  return std::make_shared<FileStore>(std::move(clean), timing);
}

template <class Op>
Status FileStore::locked(Op&& op) {
  auto dir = openCredentialDir(path_, true);
  if (!dir) return dir.error();
  auto lock = platform::openLockFile(dir->get(), kCredentialLockName);
  if (!lock) return lock.error();
#ifdef _WIN32
  // No advisory file lock here: writers could not exclude each other, so nothing is written.
  return makeError("file credential store is not supported on this platform");
#endif
  auto taken = platform::lockExclusive(lock->get(), timing_);
  if (!taken) return taken.error();
  // A lock call that worked may still report that the lock was not obtained, which is a different
  // failure from the error returned above.
  if (!*taken) return makeError("credential file is locked by another process");
  // This must come after the lock is taken: writers make their temporaries while holding it, so a
  // matching name found now belongs to no running writer.
  if (auto err = platform::removeStaleTemporaries(dir->get(), isCredentialTempName)) return err;
  // Closing the lock file (when `lock` goes out of scope) releases the lock.
  return op(dir->get());
}

Result<std::string> FileStore::get(const std::string& key) {
  auto dir = openCredentialDir(path_, false);
  if (!dir) return dir.error();
  auto tokens = loadCredentials(dir->get(), baseName(path_));
  if (!tokens) return tokens.error();
  auto it = tokens->find(key);
  if (it == tokens->end()) return platform::notExistError("credential not found");
  return it->second;
}

Status FileStore::set(const std::string& key, const std::string& token) {
  return locked([&](int dirFd) -> Status {
    auto tokens = loadCredentials(dirFd, baseName(path_));
    if (!tokens) return tokens.error();
    (*tokens)[key] = token;
    return saveCredentials(dirFd, baseName(path_), *tokens);
  });
}

Status FileStore::remove(const std::string& key) {
  return locked([&](int dirFd) -> Status {
    auto tokens = loadCredentials(dirFd, baseName(path_));
    if (!tokens) return tokens.error();
    if (tokens->erase(key) == 0) return platform::notExistError("credential not found");
    return saveCredentials(dirFd, baseName(path_), *tokens);
  });
}

Status FileStore::check() {
  return locked([&](int dirFd) -> Status {
    auto tokens = loadCredentials(dirFd, baseName(path_));
    if (!tokens) return tokens.error();
    auto temp = createCredentialTemp(dirFd);
    if (!temp) return temp.error();
    // The result of discard is the result of the check, so a temporary file that cannot be removed
    // also fails it.
    return temp->discard();
  });
}

}  // namespace vantrel::auth
