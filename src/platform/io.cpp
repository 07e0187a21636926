/*
 * Moves bytes between file descriptors, strings and callers through small readers and writers that
 * report failure as a returned error. The buffering classes sit on top of another reader or
 * writer: output gathers until a piece is large enough to pass on, and input is taken in blocks
 * and handed out by count or by line. A read of zero bytes is what tells every loop here that
 * input has ended.
 */
#include "platform/io.h"

#include <unistd.h>

#include <algorithm>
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
    // The system may accept only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return nullptr;
}

PieceBuffer::PieceBuffer(Writer& to, std::size_t pieceSize) : to_(to), pieceSize_(pieceSize > 0 ? pieceSize : 1) {
  // Room for a piece and the stretch after the last cut that ends it, so the text is not moved.
  text_.reserve(pieceSize_ + pieceSize_ / 4);
}

// The text is dropped even after a failed write, so a maker that carries on does not grow the
// buffer without bound.
void PieceBuffer::flush() {
  if (!text_.empty() && error_ == nullptr) error_ = to_.write(text_);
  text_.clear();
}

Status PieceBuffer::finish() {
  flush();
  return error_;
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

const ErrorPtr& endOfInput() {
  static const ErrorPtr error = makeError("end of input");
  return error;
}

// Compares the pointer, not the message: another error reading "end of input" does not match.
bool isEndOfInput(const ErrorPtr& err) { return err != nullptr && err == endOfInput(); }

BufferedReader::BufferedReader(Reader& in, std::size_t size)
    : in_(in), size_(size > 0 ? size : 1), buf_(new char[size_]) {}

Result<bool> BufferedReader::fill() {
  if (start_ < end_) return true;
  // On failure the positions stay equal, so the buffer still counts as empty and a later call
  // reads again.
  auto got = in_.read(buf_.get(), size_);
  if (!got) return got.error();
  start_ = 0;
  end_ = *got;
  return *got > 0;
}

Result<std::size_t> BufferedReader::read(char* buf, std::size_t n) {
  if (n == 0) return std::size_t{0};
  if (start_ == end_ && n >= size_) return in_.read(buf, n);  // nothing held: no copy through the buffer
  auto more = fill();
  if (!more) return more.error();
  if (!*more) return std::size_t{0};
  std::size_t take = std::min(n, end_ - start_);
  std::memcpy(buf, buf_.get() + start_, take);
  start_ += take;
  return take;
}

Result<std::string> BufferedReader::readLine() {
  std::string line;
  for (;;) {
    auto more = fill();
    if (!more) return more.error();
    if (!*more) return line;
    const char* from = buf_.get() + start_;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
    // With "ab\ncd" held, take is 3 and "cd" stays for the next call; without a line feed all is
    // taken and the loop refills.
    std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - from) + 1 : end_ - start_;
    line.append(from, take);
    start_ += take;
    if (nl != nullptr) return line;
  }
}

Result<std::string> readAtMost(Reader& in, std::size_t limit) {
  std::string out;
  char buf[4096];
  while (out.size() <= limit) {
    // With a limit of 5000 the requests are at most 4096, then 905 bytes, stopping at 5001.
    std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
    auto got = in.read(buf, want);
    if (!got) return got.error();
    if (*got == 0) break;
    out.append(buf, *got);
  }
  return out;
}

}  // namespace vantrel::io
