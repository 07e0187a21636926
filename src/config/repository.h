#pragma once
// The configuration repository: the user's named API profiles in config.json, the active
// profile and each profile's organization. The only code that reads or writes that file. It
// keeps no cache: every operation reads the file again, and every change replaces it whole.
// Changes in different processes exclude each other through an advisory lock on ".config.lock"
// beside the file; readers take no lock.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"
#include "platform/file_lock.h"
#include "platform/result.h"

namespace vantrel::config {

struct FileDoc;

class Repository {
 public:
  // Use newRepository.
  Repository(std::string path, bool allowLoopback, platform::LockTiming lockTiming = {})
      : path_(std::move(path)), allowLB_(allowLoopback), lockTiming_(lockTiming) {}

  // Creates the profile or changes its origin (normalized; plain HTTP on loopback hosts only when
  // the repository allows it). The active profile and the organizations stay as they are.
  Status setAPI(std::string_view name, std::string_view origin);
  // Makes a listed profile, or "default", the active one.
  Status use(std::string_view name);
  // Stores the organization id of a listed profile or "default"; an empty id removes it.
  Status setOrganization(std::string_view name, std::string_view organizationID);
  // The active profile (Active is true).
  Result<Profile> show();
  // Every listed profile plus "default", sorted by name in byte order.
  Result<std::vector<Profile>> list();

  // The absolute path of config.json.
  const std::string& path() const { return path_; }

 private:
  Result<FileDoc> load();
  // Loads, applies `change` and saves, holding the lock beside the file throughout, so a change
  // another process saved meanwhile is never overwritten. Runs with `mu_` held.
  Status update(const std::function<Status(FileDoc&)>& change);
  Status save(FileDoc doc, int dirFd);

  std::mutex mu_;
  const std::string path_;
  const bool allowLB_;
  const platform::LockTiming lockTiming_;
};

// Checks and stores the path (made absolute against the working directory); touches nothing on
// disk but a status query of the path, which must be missing or a private regular file.
Result<std::shared_ptr<Repository>> newRepository(std::string_view path, bool allowLoopback,
                                                  platform::LockTiming lockTiming = {});

}  // namespace vantrel::config
