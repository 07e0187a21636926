#pragma once
// Clean-up of the copies that a replaced executable leaves beside the new one.
#include <filesystem>
#include <string_view>

namespace vantrel::selfupdate {

// Removes the set-aside copies beside the running executable. Reports nothing: a failure to
// find the executable, list its directory or remove a file is ignored.
void RemoveStale();

// The same walk for the executable at `exe` (links already resolved): removes every regular
// file in its directory named like a set-aside copy of it. Links are never followed or removed.
void removeStaleIn(const std::filesystem::path& exe);

// Whether `name` is "." + base + "." + one or more decimal digits + ".old".
bool ownedAside(std::string_view name, std::string_view base);

}  // namespace vantrel::selfupdate
