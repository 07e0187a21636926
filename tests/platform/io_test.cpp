/*
 * Checks the buffering on both sides of the I/O layer: BufferedReader, which reads ahead and hands
 * out lines or bytes, and PieceBuffer, which gathers text and passes it on in larger writes. Small
 * in-memory readers and writers stand at the far end; they set the size of each read and can fail
 * on demand. On both sides an error from the far end has to come back to the caller.
 */
#include "platform/io.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::io {
namespace {

// Serves its text in pieces of at most `chunk` bytes, then fails instead of ending when `failAtEnd`.
class ChunkedReader final : public Reader {
 public:
  ChunkedReader(std::string text, std::size_t chunk, bool failAtEnd = false)
      : text_(std::move(text)), chunk_(chunk), failAtEnd_(failAtEnd) {}
  Result<std::size_t> read(char* buf, std::size_t n) override {
    ++reads;
    if (pos_ == text_.size() && failAtEnd_) return makeError("read failed");
    // Gives the least of what was asked for, the chunk size and what is left. At the end that is
    // 0, which means end of input unless failAtEnd turned it into an error above.
    std::size_t take = std::min({n, chunk_, text_.size() - pos_});
    text_.copy(buf, take, pos_);
    pos_ += take;
    return take;
  }
  int reads = 0;

 private:
  std::string text_;
  std::size_t chunk_;
  bool failAtEnd_;
  std::size_t pos_ = 0;
};

TEST(BufferedReaderTest, ReadLineTakesOneLineAtATime) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t chunk;               // bytes per read of the input
    std::size_t size;                // the buffer
    std::vector<std::string> lines;  // successive readLine answers, the last one the empty end
  };
  // A blank line comes back as "\n", so the empty string can only mean the end. With a buffer of
  // 4, the 11 bytes of "abcdefghij\n" take at least three fills, which readLine must join.
  const Case cases[] = {
      {"two lines and the end", "y\n42\n", 64, 16, {"y\n", "42\n", ""}},
      {"last line without line feed", "a\nb", 64, 16, {"a\n", "b", ""}},
      {"empty line is not the end", "\n", 64, 16, {"\n", ""}},
      {"carriage return stays", "yes\r\n", 64, 16, {"yes\r\n", ""}},
      {"line longer than the buffer", "abcdefghij\nk\n", 64, 4, {"abcdefghij\n", "k\n", ""}},
      {"input in one-byte pieces", "ab\ncd\n", 1, 16, {"ab\n", "cd\n", ""}},
      {"nothing", "", 64, 16, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkedReader in(c.input, c.chunk);
    BufferedReader buffered(in, c.size);
    for (const std::string& want : c.lines) {
      auto got = buffered.readLine();
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, want);
    }
  }
}

TEST(BufferedReaderTest, AReadErrorIsReturnedAndTheBytesOfItsLineAreLost) {
  // The first read takes all seven bytes, so "two" is already buffered when looking for its line
  // feed runs into the error.
  ChunkedReader in("one\ntwo", 64, true);
  BufferedReader buffered(in, 16);
  EXPECT_EQ(*buffered.readLine(), "one\n");
  auto failed = buffered.readLine();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error()->message(), "read failed");
}

TEST(BufferedReaderTest, KeepsWhatItReadAheadFromLaterReadersOfTheInput) {
  StringReader in("y\nrest of the input");
  BufferedReader buffered(in, 4096);
  EXPECT_EQ(*buffered.readLine(), "y\n");
  char buf[64];
  EXPECT_EQ(*in.read(buf, sizeof buf), 0u);  // all of it went into the buffer
  EXPECT_EQ(*buffered.read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "rest");
  // After "y\n" 17 bytes were left and 4 are taken, so a request for 64 gets the remaining 13. The
  // next one gets 0.
  EXPECT_EQ(*buffered.read(buf, sizeof buf), 13u);
  EXPECT_EQ(*buffered.read(buf, sizeof buf), 0u);
  EXPECT_EQ(buffered.size(), 4096u);
  EXPECT_FALSE(buffered.fd().has_value());  // its bytes are not those of a file descriptor
}

TEST(EndOfInputTest, IsOneValue) {
  EXPECT_TRUE(isEndOfInput(endOfInput()));
  // The same text in another error object is not the end: the check goes by identity, not by
  // message.
  EXPECT_FALSE(isEndOfInput(makeError("end of input")));
  EXPECT_FALSE(isEndOfInput(nullptr));
}

// Keeps every write apart, and fails from the `failFrom`-th write on when it is positive.
class PieceRecorder final : public Writer {
 public:
  Status write(std::string_view bytes) override {
    // The stored writes plus one give the number of this write. Failed ones are not stored, so
    // once one fails the number stays put and later ones fail too.
    if (failFrom > 0 && static_cast<int>(writes.size()) + 1 >= failFrom) {
      ++failed;
      return makeError("closed");
    }
    writes.emplace_back(bytes);
    return nullptr;
  }
  std::vector<std::string> writes;
  int failFrom = 0;
  int failed = 0;
};

TEST(PieceBufferTest, WritesAtTheFirstCutOnceAPieceIsFullAndTheRestAtTheEnd) {
  PieceRecorder w;
  PieceBuffer out(w, 8);
  std::string& text = out.text();
  text += "abc";
  out.cut();  // not full yet
  EXPECT_TRUE(w.writes.empty());
  text += "defghij";
  // Ten bytes are past the limit of 8, so this cut writes them all as one piece. The limit says
  // when to write, not how much. "kl" is then too short and waits for finish().
  EXPECT_TRUE(w.writes.empty());  // only a cut writes
  out.cut();
  text += "kl";
  out.cut();
  // The string must stay the same object across cuts, because callers hold on to the reference.
  EXPECT_EQ(&out.text(), &text);
  ASSERT_EQ(out.finish(), nullptr);
  EXPECT_EQ(w.writes, (std::vector<std::string>{"abcdefghij", "kl"}));

  PieceRecorder none;
  PieceBuffer empty(none, 8);
  ASSERT_EQ(empty.finish(), nullptr);
  EXPECT_TRUE(none.writes.empty());  // nothing made, nothing written
}

TEST(PieceBufferTest, AFailedWriteIsKeptAndNothingIsWrittenAfterIt) {
  PieceRecorder w;
  w.failFrom = 2;
  PieceBuffer out(w, 4);
  // With a limit of 4, "one!" is written and "two!" fails. "three" must not be tried at all, so
  // the recorder counts one failure and not two.
  for (const char* part : {"one!", "two!", "three"}) {
    out.text() += part;
    out.cut();
  }
  Status err = out.finish();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "closed");
  EXPECT_EQ(w.writes, (std::vector<std::string>{"one!"}));
  EXPECT_EQ(w.failed, 1);
}

}  // namespace
}  // namespace vantrel::io
