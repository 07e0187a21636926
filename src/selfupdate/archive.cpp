/*
 * Takes one named regular file out of an archive held in memory and returns its contents. For
 * tar.gz, libarchive's decompressed stream passes through a BudgetReader into a TarReader; for
 * zip, libarchive also reads the entries. Both functions return the first entry that fits, check
 * its announced size before reading its data, and report failures as Kind::Rejected. The input
 * bytes must stay in place until the call returns, as libarchive reads from them directly.
 */
#include "selfupdate/archive.h"

#include <memory>
#include <optional>

#include "platform/archive_api.h"
#include "selfupdate/error.h"
#include "selfupdate/release.h"
#include "selfupdate/tar.h"

namespace vantrel::selfupdate {

namespace {

ErrorPtr rejected(std::string message, ErrorPtr cause = nullptr) {
  return updateError(Kind::Rejected, std::move(message), std::move(cause));
}

// One libarchive reader, freed with its owner.
class Reader {
 public:
  // readNew may give null; users of the class test get() before passing the handle on.
  explicit Reader(const platform::ArchiveApi& api) : api_(api), a_(api.readNew()) {}
  ~Reader() {
    if (a_ != nullptr) api_.readFree(a_);
  }
  // A copy would free the same handle a second time.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  archive* get() const { return a_; }
  ErrorPtr failure() const {
    // Without a handle there is no error text to ask for, so the general message is used.
    const char* text = a_ != nullptr ? api_.errorString(a_) : nullptr;
    return makeError(text != nullptr ? text : "the archive library failed");
  }

 private:
  // Kept by reference, so the function table must outlive the reader, whose destructor calls
  // through it.
  const platform::ArchiveApi& api_;
  archive* a_;
};

Result<const platform::ArchiveApi*> library() {
  auto api = platform::archiveApi();
  if (!api) return rejected("cannot read the archive: " + api.error()->message(), api.error());
  return api;
}

// Zero is refused as well as negative sizes, so -1 can stand for "not announced" in extractZip.
bool validSize(std::int64_t size) { return size >= 1 && size <= kMaxExecutableSize; }

}  // namespace

Result<std::string> extractTarGz(std::string_view bytes, std::string_view name, std::int64_t budget) {
  auto api = library();
  if (!api) return api.error();
  const platform::ArchiveApi& a = **api;

  // libarchive only undoes the gzip layer (its raw format hands out the decompressed stream);
  // the tar headers are read here, as its tar reader does not report their type flags.
  Reader gz(a);
  archive_entry* raw = nullptr;
  // The order is fixed: the null test comes first, filter and format are enabled before opening,
  // and the header is read before any data. The raw format would also accept data that is not
  // compressed, so the filter code is what proves the gzip layer.
  if (gz.get() == nullptr || a.supportFilterGzip(gz.get()) != ARCHIVE_OK ||
      a.supportFormatRaw(gz.get()) != ARCHIVE_OK || a.openMemory(gz.get(), bytes.data(), bytes.size()) != ARCHIVE_OK ||
      a.filterCode(gz.get(), 0) != ARCHIVE_FILTER_GZIP || a.nextHeader(gz.get(), &raw) != ARCHIVE_OK) {
    return rejected("archive is not a gzip file", gz.failure());
  }
  // The budget applies to decompressed bytes, tar headers and skipped entries included. The
  // lambdas hold references to `gz` and `budgeted`, which are declared before their users and so
  // outlive them.
  BudgetReader budgeted(
      [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        const la_ssize_t got = a.readData(gz.get(), buffer, size);
        // A negative count is a failure, while 0 is the end of the stream.
        if (got < 0) return gz.failure();
        return static_cast<std::size_t>(got);
      },
      budget);
  TarReader tar([&](char* buffer, std::size_t size) { return budgeted.read(buffer, size); });
  const std::string overBudget = "archive expands to more than " + std::to_string(budget) + " bytes";

  for (;;) {
    auto entry = tar.next();
    // Tested before the entry itself, so that going over the budget is reported as such whatever
    // next() returned.
    if (budgeted.exceeded()) return rejected(overBudget);
    if (!entry) return rejected("archive is not a valid tar file", entry.error());
    if (!*entry) return rejected("archive contains no " + std::string(name));
    const TarEntry& e = **entry;
    // The whole name must match, so "bin/tool" does not answer for "tool". Type '0' is a regular
    // file in tar; a directory or link of the same name is passed over.
    if (e.name != name || e.type != '0') continue;
    if (!validSize(e.size)) return rejected(std::string(name) + " in the archive has an invalid size");
    auto data = tar.readData();
    if (budgeted.exceeded()) return rejected(overBudget);
    if (!data) return rejected("cannot read " + std::string(name) + " from the archive", data.error());
    return data;
  }
}

Result<std::string> extractZip(std::string_view bytes, std::string_view name) {
  auto api = library();
  if (!api) return api.error();
  const platform::ArchiveApi& a = **api;

  // The seekable reader walks the central directory, the zip's own list of its entries.
  Reader zip(a);
  if (zip.get() == nullptr || a.supportFormatZipSeekable(zip.get()) != ARCHIVE_OK ||
      a.openMemory(zip.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return rejected("archive is not a valid zip file", zip.failure());
  }
  const std::string cannotRead = "cannot read " + std::string(name) + " from the archive";
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = a.nextHeader(zip.get(), &entry);
    if (rc == ARCHIVE_EOF) return rejected("archive contains no " + std::string(name));
    // ARCHIVE_EOF is positive and would pass this test, so it is handled above. A header that
    // comes with only a warning is still used.
    if (rc < ARCHIVE_WARN) return rejected("archive is not a valid zip file", zip.failure());
    const char* path = a.entryPathname(entry);
    if (path == nullptr || path != name || a.entryFiletype(entry) != AE_IFREG) continue;

    const std::int64_t size = a.entrySizeIsSet(entry) != 0 ? a.entrySize(entry) : -1;
    if (!validSize(size)) return rejected(std::string(name) + " in the archive has an invalid size");
    // One byte more than announced, so an entry longer than its size shows.
    std::string data(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    // One call may deliver less than was asked for, so reading goes on until the buffer is full or
    // the entry ends.
    while (got < data.size()) {
      const la_ssize_t n = a.readData(zip.get(), data.data() + got, data.size() - got);
      // A warning here is the reader's own integrity check failing (a bad CRC).
      if (n < 0) return rejected(cannotRead, zip.failure());
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    // For an announced size of 5 the buffer holds 6 bytes: 4 read means a short entry, 6 a longer
    // one, and both are refused.
    if (got != static_cast<std::size_t>(size)) return rejected(cannotRead);
    // Drops the spare byte, so the result has exactly the announced size.
    data.resize(got);
    return data;
  }
}

}  // namespace vantrel::selfupdate
