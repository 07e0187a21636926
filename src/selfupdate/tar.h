#pragma once
// A reader of tar archives over a stream of bytes, and the budget that bounds such a stream.
// Entries keep their raw type flag ("0" for a regular file), which is what an executable taken
// out of a release must be; names and sizes carry the pax and GNU long-name overrides.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace vantrel::selfupdate {

// Reads up to `size` bytes into `buffer`; 0 at the end of the stream.
using ByteSource = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Hands out at most `budget` bytes of a source. Once they are spent the next read fails and
// marks the reader exceeded, even when the source has nothing more.
class BudgetReader {
 public:
  BudgetReader(ByteSource source, std::int64_t budget) : source_(std::move(source)), left_(budget) {}
  Result<std::size_t> read(char* buffer, std::size_t size);
  bool exceeded() const { return exceeded_; }

 private:
  ByteSource source_;
  std::int64_t left_;
  bool exceeded_ = false;
};

struct TarEntry {
  std::string name;
  char type = '0';        // the header's type flag; the old "\0" of a regular file reads as "0"
  std::int64_t size = 0;  // bytes of data (none for links, devices, directories and pipes)
};

class TarReader {
 public:
  explicit TarReader(ByteSource source) : source_(std::move(source)) {}

  // The next entry, the data of the previous one skipped; nullopt at the end of the archive.
  Result<std::optional<TarEntry>> next();
  // All data of the entry `next` returned last; fails when the stream ends before it does.
  Result<std::string> readData();

 private:
  Result<std::size_t> readFull(char* buffer, std::size_t size);
  Result<std::string> readExactly(std::int64_t size);
  Status skip(std::int64_t size);

  ByteSource source_;
  std::int64_t dataLeft_ = 0;     // data of the current entry not yet read
  std::int64_t paddingLeft_ = 0;  // then the zeros up to its last block
};

}  // namespace vantrel::selfupdate
