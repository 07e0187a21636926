/*
 * Builds release archives and their manifest in memory. Tar headers are laid out byte by byte,
 * which lets an entry declare a size that differs from its data, while gzip and zip go through
 * libarchive, whose write callback appends to a string. Libarchive errors become exceptions. The
 * manifest takes its file name, size and digest from the same helpers and bytes, so it agrees with
 * the archive it is given.
 */
#include "support/release_archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/json.h"
#include "platform/sha256.h"

namespace vantrel::testing {

namespace {

void put(std::string& block, std::size_t offset, std::string_view text, std::size_t width) {
  // Text that fills the field gets no closing zero, and longer text is cut; shorter text keeps the
  // zeros already in the block.
  std::memcpy(block.data() + offset, text.data(), std::min(text.size(), width));
}

void putOctal(std::string& block, std::size_t offset, std::size_t width, std::uint64_t value) {
  char buf[32];
  // Leaves the field's last byte as the zero that ends it: 0755 in a width of 8 becomes "0000755".
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
  put(block, offset, buf, width - 1);
}

la_ssize_t appendTo(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

void check(archive* a, int rc, const char* what) {
  // Libarchive's codes fall as they get worse (OK 0, WARN -20, FAILED -25), so warnings pass.
  if (rc < ARCHIVE_WARN) throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
}

}  // namespace

std::string tarEntry(const ArchiveItem& item, std::int64_t size) {
  std::string block(512, '\0');
  put(block, 0, item.name, 100);
  putOctal(block, 100, 8, 0755);
  putOctal(block, 108, 8, 0);
  putOctal(block, 116, 8, 0);
  // A negative size means the data's own length; any other is declared as given, whatever the data
  // holds.
  const auto declared = static_cast<std::uint64_t>(size >= 0 ? size : static_cast<std::int64_t>(item.data.size()));
  // Eleven octal digits hold 33 bits, so the largest size written this way is 8 GiB less one byte.
  if (declared < (std::uint64_t{1} << 33)) {
    putOctal(block, 124, 12, declared);
  } else {
    // Too large for eleven octal digits: base-256, as GNU tar writes it.
    block[124] = static_cast<char>(0x80);
    // Fills the field from its last byte backwards, low byte first: 2^33 puts 2 in byte 131 and 0
    // in the others.
    for (std::size_t i = 0; i < 8; ++i) block[135 - i] = static_cast<char>(declared >> (8 * i) & 0xff);
  }
  putOctal(block, 136, 12, 1700000000);
  block[156] = item.type;
  put(block, 157, item.link, 100);
  // The literal is split because "\000" would be read as a single octal escape, and the length is
  // given because the text holds a zero.
  put(block, 257,
      std::string_view("ustar\0"
                       "00",
                       8),
      8);
  // The checksum is defined over a header whose own checksum field is eight spaces, so this must
  // come before the sum and after every other field.
  std::memset(block.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06o", sum);
  // Copies six digits and the zero; the eighth byte remains a space.
  std::memcpy(block.data() + 148, buf, 7);
  std::string data = item.data;
  // Pads to whole 512-byte blocks: 1 byte becomes 512, 512 stay 512, and empty data adds nothing.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return block + data;
}

std::string tarArchive(const std::vector<ArchiveItem>& items) {
  std::string out;
  for (const auto& item : items) out += tarEntry(item);
  // Two zero blocks mark the end of a tar archive.
  return out + std::string(1024, '\0');
}

std::string paxHeader(const std::vector<std::string>& records) {
  std::string data;
  // "path=a" gives 9: one digit, a space, six bytes and a newline. A record of 96 bytes starts at
  // 99 and settles at 101, as the number itself grows to three digits.
  for (const auto& r : records) {
    // The length counts itself: find the width that fits.
    std::size_t length = r.size() + 3;
    while (std::to_string(length).size() + 1 + r.size() + 1 != length) ++length;
    data += std::to_string(length) + " " + r + "\n";
  }
  return tarEntry({"PaxHeaders/x", data, 'x'});
}

std::string gzipStream(const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
  std::string out;
  archive* a = archive_write_new();
  check(a, archive_write_add_filter_gzip(a), "gzip filter");
  // The raw format stores one entry's bytes and no name, so the result is the plain gzip of the
  // data.
  check(a, archive_write_set_format_raw(a), "raw format");
  check(a, archive_write_set_bytes_in_last_block(a, 1), "block size");
  check(a, archive_write_open(a, &out, nullptr, &appendTo, nullptr), "open");
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "data");
  archive_entry_set_filetype(e, AE_IFREG);
  check(a, archive_write_header(a, e), "header");
  // `produce` may call this many times, so a large input need not be in memory at once.
  produce([&](std::string_view piece) {
    if (archive_write_data(a, piece.data(), piece.size()) < 0) throw std::runtime_error("gzip write");
  });
  archive_entry_free(e);
  // Closing flushes the last compressed bytes, so `out` is complete only after it.
  check(a, archive_write_close(a), "close");
  archive_write_free(a);
  return out;
}

std::string gzip(std::string_view data) {
  return gzipStream([&](const auto& write) { write(data); });
}

std::string zipArchive(const std::vector<ArchiveItem>& items, bool stored) {
  std::string out;
  archive* a = archive_write_new();
  check(a, archive_write_set_format_zip(a), "zip format");
  if (stored) check(a, archive_write_set_options(a, "zip:compression=store"), "store");
  check(a, archive_write_set_bytes_in_last_block(a, 1), "block size");
  check(a, archive_write_open(a, &out, nullptr, &appendTo, nullptr), "open");
  for (const auto& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_perm(e, 0755);
    if (item.type == '2') {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, item.link.c_str());
    } else if (item.type == '5') {
      archive_entry_set_filetype(e, AE_IFDIR);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
    }
    check(a, archive_write_header(a, e), "header");
    if (item.type == '0' && !item.data.empty() && archive_write_data(a, item.data.data(), item.data.size()) < 0) {
      throw std::runtime_error("zip write");
    }
    archive_entry_free(e);
  }
  // Closing writes the zip's central directory, without which readers cannot list the entries.
  check(a, archive_write_close(a), "close");
  archive_write_free(a);
  return out;
}

std::string sha256Of(std::string_view bytes) {
  auto digest = platform::sha256Hex(bytes);
  if (!digest) throw std::runtime_error(digest.error()->message());
  return *digest;
}

std::string archiveFileName(const std::string& version, const std::string& key) {
  // "1.2.0" with "linux_amd64" gives "vantrel_1.2.0_linux_amd64.tar.gz".
  return "vantrel_" + version + "_" + key + (key.starts_with("windows_") ? ".zip" : ".tar.gz");
}

std::string manifestFor(const std::string& version, const std::string& key, const std::string& archive) {
  const std::string file = archiveFileName(version, key);
  json::Value asset = {{"file", file},
                       {"url", "https://example.invalid/" + file},
                       {"size", archive.size()},
                       {"sha256", sha256Of(archive)}};
  json::Value m = {{"version", version}, {"commit", "abc123"}, {"date", "2025-01-02T03:04:05Z"}};
  m["platforms"][key] = asset;
  return json::encode(m);
}

}  // namespace vantrel::testing
