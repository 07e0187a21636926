/*
 * Turns a stream of bytes into tar entries, one at a time and strictly forwards. A call to next
 * first skips what is left of the previous entry, then reads 512-byte headers, checks each sum and
 * gathers pax and GNU extension headers until an ordinary header arrives, to which the gathered
 * name and size apply. The counts dataLeft_ and paddingLeft_ carry the stream position between
 * calls: readData uses up the first, and next skips whatever remains of both. BudgetReader can
 * stand between the stream and the reader to bound how many bytes are handed out.
 */
#include "selfupdate/tar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

namespace vantrel::selfupdate {

namespace {

constexpr std::size_t kBlock = 512;
// The largest pax header or GNU long name accepted.
constexpr std::int64_t kMaxSpecialSize = 1 << 20;

using Block = std::array<char, kBlock>;

// The zeros that fill up the last block of `size` (0 or more) bytes of data.
std::int64_t padding(std::int64_t size) {
  constexpr auto block = static_cast<std::int64_t>(kBlock);
  // The outer remainder turns a full block into none: 513 bytes need 511 zeros, 512 bytes need 0
  // rather than 512.
  return (block - size % block) % block;
}

bool allZero(const Block& b) {
  return std::all_of(b.begin(), b.end(), [](char c) { return c == '\0'; });
}

// A NUL-terminated field.
std::string_view field(const Block& b, std::size_t offset, std::size_t size) {
  // A field filled to its full width has no NUL; find then gives npos and substr keeps all of it.
  // The view points into the block and must not outlive it.
  std::string_view f(b.data() + offset, size);
  return f.substr(0, f.find('\0'));
}

ErrorPtr invalid(std::string what) { return makeError("invalid tar header: " + what); }

// An octal number, or a base-256 one (leading bit set) as GNU writes large values.
Result<std::int64_t> number(const Block& b, std::size_t offset, std::size_t size) {
  const auto* f = reinterpret_cast<const unsigned char*>(b.data() + offset);
  if ((f[0] & 0x80) != 0) {
    // Negative numbers are big-endian two's complement. Their bytes are inverted while they are
    // gathered and the result is inverted back at the end: a field of all 0xff bytes gathers 0,
    // and ~0 is -1.
    const unsigned char invert = (f[0] & 0x40) != 0 ? 0xff : 0x00;  // negative values
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < size; ++i) {
      unsigned char c = f[i] ^ invert;
      if (i == 0) c &= 0x7f;
      // A shift by 8 would push a non-zero top byte out unnoticed, so it is refused before the
      // shift; the test after the loop keeps bit 63 free for the sign.
      if ((x >> 56) != 0) return invalid("number too large");
      x = x << 8 | c;
    }
    if ((x >> 63) != 0) return invalid("number too large");
    return invert != 0 ? ~static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
  }
  std::string_view text(b.data() + offset, size);
  // Writers pad with spaces or NULs on either side. The explicit length 2 keeps the NUL in the
  // search set, and a blank field counts as 0.
  const auto first = text.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return std::int64_t{0};
  text = text.substr(first, text.find_last_not_of(std::string_view(" \0", 2)) - first + 1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  // The whole trimmed text must be octal digits: "0000644" gives 420, while "12 34" stops at the
  // space and is refused.
  if (ec != std::errc() || end != text.data() + text.size() || (value >> 63) != 0) {
    return invalid("bad number");
  }
  return static_cast<std::int64_t>(value);
}

// The checksum counts the header's bytes with its own field as spaces, unsigned or (as some
// old writers did) signed.
Status checkSum(const Block& b) {
  auto stored = number(b, 148, 8);
  if (!stored) return stored.error();
  std::int64_t unsignedSum = 0, signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const char c = i >= 148 && i < 156 ? ' ' : b[i];
    unsignedSum += static_cast<unsigned char>(c);
    // The two sums differ only for bytes from 0x80 up: 0xe9 adds 233 to one and -23 to the other.
    signedSum += static_cast<signed char>(c);
  }
  if (*stored != unsignedSum && *stored != signedSum) return invalid("bad checksum");
  return nullptr;
}

// Values from extension headers for the next ordinary header. They live for one call of next, so
// they cannot leak into a later entry; an absent one leaves the header's own value in force.
struct Overrides {
  std::optional<std::string> name;
  std::optional<std::int64_t> size;
};

// Records "<length> <key>=<value>\n", the length counting the whole record.
Status readPax(std::string_view data, Overrides& out) {
  while (!data.empty()) {
    const auto sp = data.find(' ');
    std::size_t length = 0;
    if (sp == std::string_view::npos) return invalid("bad pax record");
    const auto [end, ec] = std::from_chars(data.data(), data.data() + sp, length);
    // For "12 path=abc\n" sp is 2 and length 12, which leaves the 9 bytes "path=abc\n". The lower
    // bound keeps the subtraction below from wrapping and the loop advancing; the upper one keeps
    // remove_prefix inside the data.
    if (ec != std::errc() || end != data.data() + sp || length <= sp + 1 || length > data.size()) {
      return invalid("bad pax record");
    }
    std::string_view record = data.substr(sp + 1, length - sp - 1);
    data.remove_prefix(length);
    if (record.empty() || record.back() != '\n') return invalid("bad pax record");
    record.remove_suffix(1);
    // The first "=" ends the key, so a value may itself contain one.
    const auto eq = record.find('=');
    if (eq == std::string_view::npos) return invalid("bad pax record");
    const std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
    if (key == "path") {
      out.name = std::string(value);
    } else if (key == "size") {
      std::int64_t size = 0;
      const auto [e, err] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (err != std::errc() || e != value.data() + value.size() || size < 0) {
        return invalid("bad pax size");
      }
      out.size = size;
    }
  }
  return nullptr;
}

// Types whose header has no data after it, whatever its size field says.
bool headerOnly(char type) { return std::string_view("123456").find(type) != std::string_view::npos; }

}  // namespace

Result<std::size_t> BudgetReader::read(char* buffer, std::size_t size) {
  // Only delivered bytes are charged. With a budget of 10, a read of 8 that is filled leaves 2,
  // the next read of 8 asks the source for 2, and once those have come the following read fails
  // here without touching the source.
  if (left_ <= 0) {
    exceeded_ = true;
    return makeError("decompression budget exceeded");
  }
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(size)));
  auto got = source_(buffer, want);
  if (got) left_ -= static_cast<std::int64_t>(*got);
  return got;
}

// A source may return less than asked before its end, so this keeps asking. A short count
// therefore means the stream ended, which callers use to tell a clean end from a cut one.
Result<std::size_t> TarReader::readFull(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto got = source_(buffer + done, size - done);
    if (!got) return got.error();
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

Result<std::string> TarReader::readExactly(std::int64_t size) {
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  std::array<char, 65536> chunk;
  while (static_cast<std::int64_t>(out.size()) < size) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(size - static_cast<std::int64_t>(out.size()), chunk.size()));
    auto got = readFull(chunk.data(), want);
    if (!got) return got.error();
    out.append(chunk.data(), *got);
    if (*got < want) return makeError("unexpected end of archive");
  }
  return out;
}

Status TarReader::skip(std::int64_t size) {
  std::array<char, 65536> chunk;
  while (size > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size, chunk.size()));
    auto got = readFull(chunk.data(), want);
    if (!got) return got.error();
    if (*got < want) return makeError("unexpected end of archive");
    size -= static_cast<std::int64_t>(want);
  }
  return nullptr;
}

Result<std::optional<TarEntry>> TarReader::next() {
  // After readData only the padding remains to be skipped. The sum cannot overflow because next
  // bounds both counts before it stores them.
  if (auto err = skip(dataLeft_ + paddingLeft_)) return err;
  dataLeft_ = paddingLeft_ = 0;
  Overrides overrides;
  for (;;) {
    Block block;
    auto got = readFull(block.data(), kBlock);
    if (!got) return got.error();
    if (*got == 0) return std::optional<TarEntry>();
    if (*got < kBlock) return makeError("unexpected end of archive");
    // Tested ahead of the checksum, which a zero block would fail: it stores 0, but its sum field
    // counted as eight spaces gives 256.
    if (allZero(block)) {
      // The end: two zero blocks, or one at the very end of the stream.
      got = readFull(block.data(), kBlock);
      if (!got) return got.error();
      if (*got == 0 || (*got == kBlock && allZero(block))) return std::optional<TarEntry>();
      return *got < kBlock ? makeError("unexpected end of archive") : invalid("data after a zero block");
    }
    if (auto err = checkSum(block)) return err;
    auto size = number(block, 124, 12);
    if (!size) return size.error();
    if (*size < 0) return invalid("negative size");
    const char type = block[156];

    // Extension headers describe the entry that follows and are never returned. The data of "K", a
    // long link target, is read and dropped, since TarEntry has no place for it.
    if (type == 'x' || type == 'L' || type == 'K') {
      if (*size > kMaxSpecialSize) return invalid("extended header too large");
      auto data = readExactly(*size);
      if (!data) return data.error();
      // The data of an extension is padded like a file's: after 100 bytes, 412 zeros must go or
      // the next header would be read out of step.
      if (auto err = skip(padding(*size))) return err;
      if (type == 'x') {
        if (auto err = readPax(*data, overrides)) return err;
      } else if (type == 'L') {
        overrides.name = data->substr(0, data->find('\0'));
      }
      continue;
    }

    TarEntry entry;
    entry.name = std::string(field(block, 0, 100));
    // The literal is split because "\0" directly followed by "00" would be read as one octal
    // escape. Headers with GNU's own magic do not match, and their bytes at 345 are not taken for
    // a name prefix.
    const bool posix = std::memcmp(block.data() + 257,
                                   "ustar\0"
                                   "00",
                                   8) == 0;
    if (const auto prefix = field(block, 345, 155); posix && !prefix.empty()) {
      entry.name = std::string(prefix) + "/" + entry.name;
    }
    if (overrides.name) entry.name = *overrides.name;
    // Eleven octal digits end just below 8 GiB, so larger files may bring their size in a pax
    // record instead.
    std::int64_t length = overrides.size.value_or(*size);
    entry.type = type;
    // Decided after the override, so that the slash ending a long directory name counts.
    if (type == '\0') entry.type = entry.name.ends_with('/') ? '5' : '0';
    if (headerOnly(entry.type)) length = 0;
    // Data and padding past the largest offset a stream can have would wrap the count that the
    // next call skips, and the header after this one would be read from inside its data.
    const std::int64_t pad = padding(length);
    if (length > std::numeric_limits<std::int64_t>::max() - pad) return invalid("entry larger than any archive");
    entry.size = length;
    dataLeft_ = length;
    paddingLeft_ = pad;
    return std::optional<TarEntry>(std::move(entry));
  }
}

Result<std::string> TarReader::readData() {
  // The count is cleared only on success and the padding is left for next. A second call for the
  // same entry gives an empty string.
  auto data = readExactly(dataLeft_);
  if (data) dataLeft_ = 0;
  return data;
}

}  // namespace vantrel::selfupdate
