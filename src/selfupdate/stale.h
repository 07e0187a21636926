#pragma once
// Clean-up of the copies that a replaced executable leaves beside the new one.
#include <filesystem>
#include <functional>
#include <string_view>

namespace vantrel::selfupdate {

// Removes the set-aside copies beside the running executable (Target, replace.h). Reports
// nothing: a failure to find the executable, list its directory or remove a file is ignored.
void RemoveStale();

// Deletes one file; its failure is ignored by the walk.
using RemoveFunction = std::function<void(const std::filesystem::path& file)>;

// The same walk for the executable at `exe` (links already resolved): calls `remove` for every
// regular file in its directory named like a set-aside copy of it, in listing order. Links are
// never followed or removed. Without `remove` the file is unlinked (and a folder this process
// may not remove from is not listed).
void removeStaleIn(const std::filesystem::path& exe, const RemoveFunction& remove = nullptr);

// Whether the entry `name` of the open directory `dir` is a regular file, by the type its listing
// gave (a dirent's d_type); a link is not one, whatever it points to. Where the file system gives
// no type (DT_UNKNOWN), the entry itself is looked up without following a link.
bool regularEntry(int dir, const char* name, unsigned char type);

// Whether `name` is "." + base + "." + one or more decimal digits + ".old".
bool ownedAside(std::string_view name, std::string_view base);

}  // namespace vantrel::selfupdate
