// The tar reader and the extraction of the executable from release archives. The input is read
// as a tar stream, as that stream gzip-compressed, and as a zip archive. Every header the reader
// gives starts after the whole member before it; extraction from the gzip form gives exactly the
// executable the reader finds in the plain stream, or fails when it finds none; every failure of
// extraction is a refused archive.
#include "selfupdate/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "selfupdate/error.h"
#include "selfupdate/release.h"
#include "selfupdate/tar.h"

namespace {

using namespace vantrel;
using selfupdate::TarEntry;

// Small, so an input that expands a lot costs little; the budget's own rules are unit-tested.
constexpr std::int64_t kBudget = 1 << 20;
constexpr std::int64_t kBlock = 512;

// The executable a walk of the plain stream meets: the data of the first regular file "vantrel"
// when its size is valid, nothing when the walk ends, fails or meets one with an invalid size.
std::optional<std::string> walk(std::string_view tar) {
  std::size_t at = 0;
  selfupdate::BudgetReader budgeted(
      [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min(size, tar.size() - at);
        std::memcpy(buffer, tar.data() + at, n);
        at += n;
        return n;
      },
      kBudget);
  selfupdate::TarReader reader([&](char* buffer, std::size_t size) { return budgeted.read(buffer, size); });
  std::int64_t memberEnd = 0;  // where the data and padding of the last member end
  for (;;) {
    auto entry = reader.next();
    if (!entry || !*entry) return std::nullopt;
    const TarEntry& e = **entry;
    const auto offset = static_cast<std::int64_t>(at);
    fuzz::require(offset % kBlock == 0 && offset - kBlock >= memberEnd,
                  "a header starts after the whole member before it");
    fuzz::require(e.size >= 0, "a member's size is not negative");
    const std::int64_t padded = e.size + (kBlock - e.size % kBlock) % kBlock;
    memberEnd = padded > std::numeric_limits<std::int64_t>::max() - offset ? std::numeric_limits<std::int64_t>::max()
                                                                           : offset + padded;
    if (e.name != "vantrel" || e.type != '0') continue;
    if (e.size < 1 || e.size > selfupdate::kMaxExecutableSize) return std::nullopt;
    auto data = reader.readData();
    if (!data) return std::nullopt;
    fuzz::require(static_cast<std::int64_t>(data->size()) == e.size && at <= tar.size(),
                  "a member's data is as long as its size and lies inside the stream");
    return std::move(*data);
  }
}

std::string gzip(std::string_view data) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_raw(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_set_options(a, "gzip:compression-level=1");
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* target, const void* bytes, std::size_t size) -> la_ssize_t {
        static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(a, entry);
  archive_entry_free(entry);
  if (!data.empty()) archive_write_data(a, data.data(), data.size());
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

bool refused(const ErrorPtr& err) {
  const auto* e = dynamic_cast<const selfupdate::Error*>(err.get());
  return e != nullptr && e->kind() == selfupdate::Kind::Rejected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  const std::optional<std::string> found = walk(text);

  auto extracted = selfupdate::extractTarGz(gzip(text), "vantrel", kBudget);
  // The archive library undoes every gzip layer it meets, so an input that is gzip already is
  // read through to the tar inside it, which the plain walk does not see.
  const bool gzipInside = text.starts_with("\x1f\x8b");
  fuzz::require(gzipInside || (extracted.ok() == found.has_value() && (!found || *extracted == *found)),
                "extraction gives the executable the tar reader finds");
  if (!extracted) fuzz::require(refused(extracted.error()), "a tar archive that cannot be used is refused");
  // The input as it stands, in case it is gzip already.
  if (auto direct = selfupdate::extractTarGz(text, "vantrel", kBudget); !direct) {
    fuzz::require(refused(direct.error()), "a gzip archive that cannot be used is refused");
  }

  auto zipped = selfupdate::extractZip(text, "vantrel.exe");
  if (zipped) {
    fuzz::require(!zipped->empty() && static_cast<std::int64_t>(zipped->size()) <= selfupdate::kMaxExecutableSize,
                  "an executable taken from a zip archive has a valid size");
  } else {
    fuzz::require(refused(zipped.error()), "a zip archive that cannot be used is refused");
  }
  return 0;
}
