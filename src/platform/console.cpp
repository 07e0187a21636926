/*
 * Holds a line typed without echo in one fixed buffer and applies the editing rules to it byte by
 * byte. The question routine writes the prompt, calls the supplied reader and closes the line on
 * the console, reporting the read and that last write separately.
 */
#include "platform/console.h"

#include <utility>

namespace vantrel::platform {
namespace {

// Stores through a volatile pointer cannot be dropped as dead by the optimiser.
void secureZero(char* p, std::size_t n) {
  volatile char* v = p;
  for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

SecretBytes::SecretBytes() : data_(new char[kCapacity]) {}

SecretBytes::~SecretBytes() { wipe(); }

// The source is left with no buffer and zero counts; bytes pushed to it afterwards are only
// counted.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      overflow_(std::exchange(other.overflow_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Must come before the move, which frees the old buffer without zeroing it.
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    overflow_ = std::exchange(other.overflow_, 0);
  }
  return *this;
}

void SecretBytes::push(char byte) {
  // With 4096 bytes held, the next push sets the overflow to 1, and one backspace makes the line
  // usable again.
  if (data_ && size_ < kCapacity && overflow_ == 0) {
    data_[size_++] = byte;
  } else {
    ++overflow_;
  }
}

void SecretBytes::popBack() {
  if (overflow_ > 0) {
    --overflow_;
  } else if (size_ > 0) {
    data_[--size_] = 0;
  }
}

void SecretBytes::wipe() {
  // Clears the full capacity, whatever the current size.
  if (data_) secureZero(data_.get(), kCapacity);
  size_ = 0;
  overflow_ = 0;
}

bool applyHiddenByte(SecretBytes& line, char byte, LineRules rules) {
  const char end = rules == LineRules::lineFeedEnds ? '\n' : '\r';
  if (byte == end) return true;
  if (byte == '\b') {
    line.popBack();
  } else if (!(rules == LineRules::carriageReturnEnds && byte == '\n')) {
    line.push(byte);
  }
  return false;
}

HiddenAnswer askHidden(int fd, io::Writer& out, std::string_view prompt, const HiddenLineRead& read) {
  if (!prompt.empty()) {
    if (Status err = out.write(prompt)) return {err, nullptr};
  }
  Result<SecretBytes> line = read ? read(fd) : Result<SecretBytes>(makeError("no console reader"));
  Status lineFeed = out.write("\n");
  return {std::move(line), std::move(lineFeed)};
}

}  // namespace vantrel::platform
