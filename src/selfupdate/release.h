#pragma once
// What a release is: its manifest, the archive entry of one platform, version texts and their
// order. Pure data and rules; fetching is the client's (client.h).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::selfupdate {

inline constexpr std::int64_t kManifestLimit = 65536;
inline constexpr std::int64_t kMaxArchiveSize = 128 << 20;
inline constexpr std::int64_t kMaxExecutableSize = 256 << 20;
// What a gzip-compressed tar archive may expand to, headers and skipped entries included.
inline constexpr std::int64_t kDecompressionBudget = 256 << 20;

// One entry of a manifest's platforms.
struct Asset {
  std::string File;
  std::string URL;  // read and not used: archives are fetched from the path of version and file
  std::int64_t Size = 0;
  std::string SHA256;

  bool operator==(const Asset&) const = default;
};

struct Manifest {
  std::string Version;
  std::string Commit;
  std::string Date;
  std::map<std::string, selfupdate::Asset> Platforms;  // by platform key ("linux_amd64")

  // The entry for `platformKey`: kind NoBuild when there is none, kind InvalidRelease when its
  // file name, size or digest is not what this manifest allows.
  Result<selfupdate::Asset> Asset(std::string_view platformKey) const;
};

// Reads one manifest document: keys matched without regard to case, unknown keys ignored,
// nothing but white space after the document. Fails with a plain error; the rules on the values
// are the caller's.
Result<Manifest> decodeManifest(std::string_view body);

// Whether `version` is MAJOR.MINOR.PATCH: decimal parts of 1 to 9 digits, no leading zero
// except a lone 0, no "v" and nothing after.
bool IsRelease(std::string_view version);
// Whether `digest` is 64 lower-case hexadecimal digits.
bool isDigest(std::string_view digest);

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`, part by part as numbers (1.10.0
// is newer than 1.9.9). Both must be releases.
int Compare(std::string_view a, std::string_view b);

// This build's operating system and architecture joined by "_" ("linux_amd64").
std::string PlatformKey();
// A platform key as messages show it: its first "_" turned into "/" ("linux/amd64").
std::string platformText(std::string_view key);
// The archive file name of a release for a platform: zip for Windows keys, else tar.gz.
std::string archiveName(std::string_view version, std::string_view key);
// The executable's name inside an archive, chosen by the archive's file name.
std::string_view executableInArchive(std::string_view file);

}  // namespace vantrel::selfupdate
