#pragma once
// Byte streams. Commands see standard input, output and error only through these seams, so
// tests drive a command with strings and the program itself with file descriptors.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::io {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes` or fails.
  virtual Status write(std::string_view bytes) = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` bytes; 0 means end of input.
  virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
  // The operating-system file descriptor behind the reader, when it is a file.
  virtual std::optional<int> fd() const { return std::nullopt; }
};

// A writer on a file descriptor; writes go straight to the descriptor.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write(std::string_view bytes) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Text made in pieces for one writer: the maker appends to text() and calls cut() wherever the
// text may be split; once the buffer holds a piece (256 KiB by default) it is written and emptied.
// Emptying keeps the memory, so a reference to text() stays valid throughout. After a failed
// write nothing more is written; the first error is kept for finish().
class PieceBuffer {
 public:
  static constexpr std::size_t kPieceSize = 256 * 1024;

  // `to` is not owned and must outlive the buffer.
  explicit PieceBuffer(Writer& to, std::size_t pieceSize = kPieceSize);
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

  std::string& text() { return text_; }
  void cut() {
    if (text_.size() >= pieceSize_) flush();
  }
  // Writes what is left (nothing when empty); the first write error, or nullptr.
  [[nodiscard]] Status finish();

 private:
  void flush();

  Writer& to_;
  std::size_t pieceSize_;
  std::string text_;
  ErrorPtr error_;
};

class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::size_t> read(char* buf, std::size_t n) override;
  std::optional<int> fd() const override { return fd_; }

 private:
  int fd_;
};

// Collects what is written (tests, in-memory generation).
class StringWriter final : public Writer {
 public:
  Status write(std::string_view bytes) override {
    if (fail_) return makeError("write failed");
    text_.append(bytes);
    return nullptr;
  }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  void setFail(bool fail) { fail_ = fail; }

 private:
  std::string text_;
  bool fail_ = false;
};

class StringReader final : public Reader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// The end of input where a reader needed more: the error of a line reader that found no text.
const ErrorPtr& endOfInput();
bool isEndOfInput(const ErrorPtr& err);

// Reads ahead from another reader into a buffer of a fixed size, so lines can be taken one at a
// time. What it read ahead is its own: readers of the input behind it do not see those bytes.
class BufferedReader final : public Reader {
 public:
  // `in` is not owned and must outlive the reader.
  BufferedReader(Reader& in, std::size_t size);

  Result<std::size_t> read(char* buf, std::size_t n) override;
  // The bytes up to and including the next line feed; at the end of input the bytes before it,
  // without a line feed (none when the input had ended already). A read error is returned as it
  // is, and the bytes of that line are lost.
  Result<std::string> readLine();
  std::size_t size() const { return size_; }

 private:
  // Refills an empty buffer; false at the end of input.
  Result<bool> fill();

  Reader& in_;
  std::size_t size_;
  std::unique_ptr<char[]> buf_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// Reads until end of input or until more than `limit` bytes were read (then `limit` + 1 bytes
// are returned so the caller can tell an oversized input).
Result<std::string> readAtMost(Reader& in, std::size_t limit);

}  // namespace vantrel::io
