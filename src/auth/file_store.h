#pragma once
// The file credential store: tokens in a private JSON file (credentials.json, 0600, in a 0700
// directory). Writers in different processes exclude each other with an advisory lock on
// ".credentials.lock"; readers take no lock and see the old or the new file, which only ever
// changes by one rename. Holding the lock, a writer first removes the temporary files of writers
// that were killed before their rename.
#include <memory>
#include <string>
#include <string_view>

#include "auth/credential_store.h"
#include "platform/file_lock.h"

namespace vantrel::auth {

// How long a writer waits for the lock, and how often it tries.
using FileLockTiming = platform::LockTiming;

class FileStore final : public CredentialStore,
                        public CredentialLoader,
                        public CredentialDeleter,
                        public CredentialChecker {
 public:
  // Use newFileStore; `path` is absolute and clean.
  explicit FileStore(std::string path, FileLockTiming timing = {}) : path_(std::move(path)), timing_(timing) {}

  const std::string& path() const { return path_; }
  // "file:" and the path.
  std::string toString() const override { return "file:" + path_; }

  // The token, or the not-exist condition when the directory, the file or the key is missing.
  // Takes no lock and creates nothing.
  Result<std::string> get(const std::string& key) override;
  Status set(const std::string& key, const std::string& token) override;
  // A key that is not there gives the not-exist condition and the file is not rewritten.
  Status remove(const std::string& key) override;
  // Proves a write would work: the file is sound and a private temporary file can be made.
  Status check() override;

 private:
  template <class Op>
  Status locked(Op&& op);

  std::string path_;
  FileLockTiming timing_;
};

// The store for `path` made absolute and clean; nothing is opened or created yet. A blank path,
// or one that cannot be made absolute, gives the store kind of auth::Error.
Result<std::shared_ptr<FileStore>> newFileStore(std::string_view path, FileLockTiming timing = {});

}  // namespace vantrel::auth
