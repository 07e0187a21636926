#pragma once
// Release archives and manifests built in memory for tests: tar by hand (so any header can be
// written, hostile ones included), gzip and zip with libarchive's writer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

struct ArchiveItem {
  std::string name;
  std::string data;
  char type = '0';        // tar type flag; for zip '0' file, '2' symbolic link, '5' directory
  std::string link = {};  // the target of a link
};

// One ustar header block and the data padded to whole blocks. `size` overrides the header's
// size field (the data written stays `item.data`); one of 2^33 or more is written in base-256.
std::string tarEntry(const ArchiveItem& item, std::int64_t size = -1);
// The entries followed by the two zero blocks that end an archive.
std::string tarArchive(const std::vector<ArchiveItem>& items);
// A pax extended header giving the next entry's records ("path=...", "size=...").
std::string paxHeader(const std::vector<std::string>& records);

// gzip of the bytes `produce` writes through its argument, in as many pieces as it likes.
std::string gzipStream(const std::function<void(const std::function<void(std::string_view)>&)>& produce);
std::string gzip(std::string_view data);

std::string zipArchive(const std::vector<ArchiveItem>& items, bool stored = false);

std::string sha256Of(std::string_view bytes);

// A release manifest listing `archive` for the platform `key` under the name the release client
// expects, with the archive's true size and digest.
std::string manifestFor(const std::string& version, const std::string& key, const std::string& archive);
// The archive's file name for a release and platform.
std::string archiveFileName(const std::string& version, const std::string& key);

}  // namespace vantrel::testing
