#pragma once
// Taking the executable out of a release archive held in memory. Nothing is written to disk and
// no path inside an archive is ever used as a path: only the entry with exactly the wanted name
// counts, and only when it is a regular file.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::selfupdate {

// The data of the regular file `name` in a gzip-compressed tar archive. The decompressed stream
// may not exceed `budget` bytes up to the end of that file, headers and skipped entries included.
// Failures are kind Rejected.
Result<std::string> extractTarGz(std::string_view archive, std::string_view name, std::int64_t budget);

// The data of the first regular file `name` in the central directory of a zip archive.
// Failures are kind Rejected.
Result<std::string> extractZip(std::string_view archive, std::string_view name);

}  // namespace vantrel::selfupdate
