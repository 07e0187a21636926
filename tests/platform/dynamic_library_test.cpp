// Libraries opened on first use: failures are values, a table is loaded once, and the tables of
// the libraries the program opens this way are complete against the libraries installed here.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive_api.h"
#include "platform/curl_api.h"
#include "platform/secret_api.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace vantrel::platform {
namespace {

using vantrel::testing::messageOf;

// decltype takes the pointer type from the header's declaration, so the table entry cannot drift
// from the real signature.
struct MathApi {
  decltype(&::cos) cos;
};

// Shared by the tests of this process. A test may expect zero only if none before it has bound
// this table; otherwise it compares with an earlier reading.
std::atomic<int> mathBinds{0};

// The binder gathers the outcome of its lookups, so the status is asked for once at the end and
// not after each name.
Status bindMath(const DynamicLibrary& library, MathApi& api) {
  ++mathBinds;
  SymbolBinder bind(library);
  bind(api.cos, "cos");
  return bind.status();
}

struct MissingApi {
  decltype(&::cos) cos;
  decltype(&::cos) absent;
};

std::atomic<int> missingBinds{0};

Status bindMissing(const DynamicLibrary& library, MissingApi& api) {
  ++missingBinds;
  SymbolBinder bind(library);
  // The missing name comes first on purpose: the successful lookup after it must not clear the
  // error, and the message must still name this function.
  bind(api.absent, "vantrel_no_such_function");
  bind(api.cos, "cos");
  return bind.status();
}

// Names are tried in order, and soname() tells which one loaded. When none does, the error has to
// mention every name tried, not just the last.
TEST(DynamicLibraryTest, OpensTheFirstNameThatLoads) {
  auto lib = DynamicLibrary::open({"libvantrel-absent.so.9", "libm.so.6"});
  ASSERT_TRUE(lib.ok()) << messageOf(lib.error());
  EXPECT_EQ(lib->soname(), "libm.so.6");
  EXPECT_NE(lib->find("cos"), nullptr);
  EXPECT_EQ(lib->find("vantrel_no_such_function"), nullptr);

  auto none = DynamicLibrary::open({"libvantrel-absent.so.9", "libvantrel-absent.so.8"});
  ASSERT_FALSE(none.ok());
  ASSERT_NE(findInChain<LibraryLoadError>(none.error()), nullptr);
  EXPECT_NE(messageOf(none.error()).find("libvantrel-absent.so.9"), std::string::npos);
  EXPECT_NE(messageOf(none.error()).find("libvantrel-absent.so.8"), std::string::npos);
}

TEST(LazyLibraryTest, LoadsOnceForAllThreads) {
  const LazyLibrary<MathApi> math({"libm.so.6"}, &bindMath);
  EXPECT_EQ(mathBinds, 0) << "nothing is opened before the first use";
  std::vector<const MathApi*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // `seen` has its full size before the threads start, so the references stay valid, and each
  // thread writes only its own slot.
  for (auto& slot : seen) {
    threads.emplace_back([&math, &slot] {
      auto api = math.get();
      if (api) slot = *api;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mathBinds, 1);
  ASSERT_NE(seen[0], nullptr);
  // One address for all threads shows that they share a single table.
  for (const MathApi* api : seen) EXPECT_EQ(api, seen[0]);
  EXPECT_EQ(seen[0]->cos(0.0), 1.0);
}

TEST(LazyLibraryTest, MissingLibraryOrFunctionIsAnErrorKeptForLaterCalls) {
  const LazyLibrary<MathApi> absentLibrary({"libvantrel-absent.so.9"}, &bindMath);
  const int bindsBefore = mathBinds;
  auto first = absentLibrary.get();
  auto second = absentLibrary.get();
  ASSERT_FALSE(first.ok());
  ASSERT_FALSE(second.ok());
  // The second call must hand back the error kept from the first.
  EXPECT_EQ(first.error(), second.error());
  EXPECT_EQ(mathBinds, bindsBefore) << "no table is bound from a library that did not open";

  const LazyLibrary<MissingApi> missingFunction({"libm.so.6"}, &bindMissing);
  auto got = missingFunction.get();
  ASSERT_FALSE(got.ok());
  ASSERT_NE(findInChain<LibraryLoadError>(got.error()), nullptr);
  EXPECT_EQ(messageOf(got.error()), "libm.so.6 has no function vantrel_no_such_function");
  EXPECT_FALSE(missingFunction.get().ok());
  // Two calls but one bind: a failed load is not tried again.
  EXPECT_EQ(missingBinds, 1);
}

// A misspelt symbol name in one of the program's tables would only show when that library is
// first used; every table must load completely from the libraries the setup script installs.
TEST(RuntimeLoadedLibrariesTest, EveryTableIsComplete) {
  struct Case {
    const char* name;
    ErrorPtr error;
  };
  // A generic lambda, because the results carry different value types. Null means success.
  auto errorOf = [](const auto& result) -> ErrorPtr { return result.ok() ? nullptr : result.error(); };
  const Case cases[] = {
      {"libcurl", errorOf(curlApi())},
      {"libsecret", errorOf(secretApi())},
      {"libarchive", errorOf(archiveApi())},
      {"libcrypto", errorOf(sha256Hex(""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, nullptr) << messageOf(c.error);
  }
}

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  // The 56-byte input needs a second 64-byte block, since padding adds at least 9 bytes. The
  // million bytes fill exactly 15625 blocks before padding. The last input is built with an
  // explicit length, or it would stop at its zero byte.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const Case& c : cases) {
    // Keeps the million-byte input out of the failure message.
    SCOPED_TRACE(c.input.substr(0, 16));
    auto got = sha256Hex(c.input);
    ASSERT_TRUE(got.ok()) << messageOf(got.error());
    EXPECT_EQ(*got, c.hex);
  }
}

// One regular file in a ustar archive, written by hand so the test needs no archiver.
std::string tarWithOneFile(const std::string& name, const std::string& content) {
  // Fields not set below stay zero, which also terminates the name. The name field holds 100
  // bytes, so longer names do not fit this header.
  std::string header(512, '\0');
  std::memcpy(header.data(), name.data(), name.size());
  auto octal = [&](std::size_t offset, std::size_t width, unsigned long value) {
    // Writes width - 1 octal digits and a terminating zero: a size of 8 in a field of 12 becomes
    // "00000000010".
    std::snprintf(header.data() + offset, width, "%0*lo", static_cast<int>(width - 1), value);
  };
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, content.size());
  octal(136, 12, 0);
  header[156] = '0';
  // The literal is split because "\0" directly followed by "00" would be read as one octal escape.
  std::memcpy(header.data() + 257,
              "ustar\0"
              "00",
              8);
  // The checksum is defined over the header with its own field as eight spaces, so this must
  // follow every other field. The result then overwrites seven of them with six digits and a zero.
  std::memset(header.data() + 148, ' ', 8);
  unsigned long sum = 0;
  for (unsigned char ch : header) sum += ch;
  std::snprintf(header.data() + 148, 8, "%06lo", sum);
  std::string body = content;
  // Rounds up to whole 512-byte blocks: 8 bytes become 512, and empty content stays 0. The two
  // zero blocks added after it mark the end of the archive.
  body.resize((content.size() + 511) / 512 * 512, '\0');
  return header + body + std::string(1024, '\0');
}

TEST(ArchiveApiTest, ReadsAnEntryFromMemory) {
  auto api = archiveApi();
  ASSERT_TRUE(api.ok()) << messageOf(api.error());
  const ArchiveApi& a = **api;
  const std::string tar = tarWithOneFile("vantrel", "#!binary");
  archive* r = a.readNew();
  ASSERT_NE(r, nullptr);
  // Filters and formats must be registered before the open. Gzip is only an extra choice here; the
  // plain tar still has to be recognised.
  a.supportFilterGzip(r);
  a.supportFormatTar(r);
  // libarchive reads from this buffer without copying it, so `tar` has to outlive the reader.
  ASSERT_EQ(a.openMemory(r, tar.data(), tar.size()), ARCHIVE_OK) << a.errorString(r);
  archive_entry* entry = nullptr;
  ASSERT_EQ(a.nextHeader(r, &entry), ARCHIVE_OK) << a.errorString(r);
  EXPECT_STREQ(a.entryPathname(entry), "vantrel");
  EXPECT_EQ(a.entryFiletype(entry), static_cast<unsigned>(AE_IFREG));
  ASSERT_EQ(a.entrySize(entry), 8);
  std::string got(8, '\0');
  EXPECT_EQ(a.readData(r, got.data(), got.size()), 8);
  EXPECT_EQ(got, "#!binary");
  EXPECT_EQ(a.nextHeader(r, &entry), ARCHIVE_EOF);
  a.readFree(r);
}

}  // namespace
}  // namespace vantrel::platform
