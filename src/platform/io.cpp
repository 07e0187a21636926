#include "platform/io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::io {

Status FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return makeError(std::string("write failed: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return nullptr;
}

Result<std::size_t> FdReader::read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return makeError(std::string("read failed: ") + std::strerror(errno));
  }
}

Result<std::size_t> StringReader::read(char* buf, std::size_t n) {
  std::size_t take = std::min(n, text_.size() - pos_);
  std::memcpy(buf, text_.data() + pos_, take);
  pos_ += take;
  return take;
}

Result<std::string> readAtMost(Reader& in, std::size_t limit) {
  std::string out;
  char buf[4096];
  while (out.size() <= limit) {
    std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
    auto got = in.read(buf, want);
    if (!got) return got.error();
    if (*got == 0) break;
    out.append(buf, *got);
  }
  return out;
}

}  // namespace vantrel::io
