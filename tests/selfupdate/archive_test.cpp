/*
 * Feeds small archives built in memory to the tar.gz and zip extractors, which must return the
 * contents of one regular file with exactly the wanted name. Each broken or misleading archive has
 * to end in a Rejected update error with a fixed message, so the tests also show which kind of
 * damage is reported how. For tar there is a byte budget on the expanded stream, tested through
 * the extractor and on BudgetReader alone.
 */
#include "selfupdate/archive.h"

#include <gtest/gtest.h>

#include <limits>

#include "expect_update_error.h"
#include "selfupdate/error.h"
#include "selfupdate/tar.h"
#include "support/release_archives.h"
#include "support/temp_dir.h"

namespace vantrel::selfupdate {
namespace {

using vantrel::testing::ArchiveItem;
using vantrel::testing::gzip;
using vantrel::testing::messageOf;
using vantrel::testing::paxHeader;
using vantrel::testing::tarArchive;
using vantrel::testing::tarEntry;
using vantrel::testing::zipArchive;

// 1 MiB, far more than the small archives expand to, so the budget does not decide the outcome
// where this is used.
constexpr std::int64_t kBudget = 1 << 20;
// Two 512-byte blocks of zeros mark the end of a tar archive. Archives put together from single
// entries need them added by hand.
const std::string kEnd(1024, '\0');

void expectRejected(const Result<std::string>& got, const std::string& message) {
  expectUpdateError(got, Kind::Rejected, message);
}

TEST(ExtractTarGzTest, TakesOnlyTheRegularFileOfExactlyThatName) {
  struct Case {
    const char* name;
    std::string tar;
    std::string want;
  };
  // The name must match exactly, so "./vantrel" and "bin/vantrel" are passed over, as are links
  // and directories called "vantrel". The first regular file wins. Extended headers override the
  // entry after them: the pax size 3 replaces the 999 in the header, and the pax or GNU long name
  // replaces the name stored there.
  const Case cases[] = {
      {"after decoys",
       tarArchive({{"bin/", "", '5'},
                   {"README", "read me"},
                   {"./vantrel", "dot slash"},
                   {"bin/vantrel", "in a folder"},
                   {"vantrel", "", '2', "README"},
                   {"vantrel", "", '1', "README"},
                   {"vantrel/", "", '5'},
                   {"vantrel", "the binary"},
                   {"vantrel", "a second one"}}),
       "the binary"},
      {"old regular type", tarArchive({{"vantrel", "old style", '\0'}}), "old style"},
      {"pax path", paxHeader({"path=vantrel"}) + tarEntry({"placeholder", "from pax"}) + kEnd, "from pax"},
      {"pax size", paxHeader({"size=3"}) + tarEntry({"vantrel", "abc"}, 999) + kEnd, "abc"},
      {"GNU long name",
       tarEntry({"././@LongLink", std::string("vantrel\0", 8), 'L'}) + tarEntry({"truncated", "long named"}) + kEnd,
       "long named"},
      {"global header skipped", tarEntry({"pax_global", "11 a=b\n", 'g'}) + tarArchive({{"vantrel", "x"}}), "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = extractTarGz(gzip(c.tar), "vantrel", kBudget);
    ASSERT_TRUE(got.ok()) << messageOf(got.error());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ExtractTarGzTest, HostileOrBrokenArchivesAreRejected) {
  // Changing the first letter of the name from "v" to "w" raises the sum of the header bytes by
  // one, so the stored checksum no longer fits.
  std::string badSum = tarEntry({"vantrel", "x"});
  badSum[0] = 'w';
  const std::string contains = "archive contains no vantrel";
  struct Case {
    const char* name;
    std::string archive;  // already compressed
    std::string message;
  };
  // The message depends on how far reading got. A well-formed archive without a match "contains no
  // vantrel", even if its closing zero blocks are absent. A match with too little data "cannot be
  // read", and a damaged header or pax record makes the whole tar invalid. The bad pax record
  // claims 99 bytes but has 16.
  const Case cases[] = {
      {"only dot slash", gzip(tarArchive({{"./vantrel", "x"}})), contains},
      {"only a symbolic link", gzip(tarArchive({{"vantrel", "", '2', "/usr/bin/evil"}})), contains},
      {"only a hard link", gzip(tarArchive({{"vantrel", "", '1', "other"}})), contains},
      {"path outside the target", gzip(tarArchive({{"../vantrel", "x"}, {"/vantrel", "x"}})), contains},
      {"pax path outside", gzip(paxHeader({"path=../vantrel"}) + tarEntry({"vantrel", "x"}) + kEnd), contains},
      {"directory", gzip(tarArchive({{"vantrel", "", '5'}})), contains},
      {"empty archive", gzip(kEnd), contains},
      {"ends without zero blocks", gzip(tarEntry({"README", "x"})), contains},
      {"zero size", gzip(tarArchive({{"vantrel", ""}})), "vantrel in the archive has an invalid size"},
      {"data cut short", gzip(tarEntry({"vantrel", "abc"}, 4096)), "cannot read vantrel from the archive"},
      {"not gzip", tarArchive({{"vantrel", "x"}}), "archive is not a gzip file"},
      {"nothing", "", "archive is not a gzip file"},
      {"gzip of no tar", gzip(std::string(700, 'z')), "archive is not a valid tar file"},
      {"bad checksum", gzip(badSum + kEnd), "archive is not a valid tar file"},
      {"header cut short", gzip(tarEntry({"vantrel", "x"}).substr(0, 300)), "archive is not a valid tar file"},
      {"bad pax record", gzip(tarEntry({"p", "99 path=vantrel\n", 'x'}) + tarArchive({{"vantrel", "x"}})),
       "archive is not a valid tar file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRejected(extractTarGz(c.archive, "vantrel", kBudget), c.message);
  }
}

// A member whose data would run past the end of the stream hides what follows it: the next
// header is part of its data, so the executable after it is never found.
TEST(ExtractTarGzTest, AMemberLargerThanTheArchiveHidesWhatFollows) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::string vantrel = tarArchive({{"vantrel", "hidden"}});
  struct Case {
    const char* name;
    std::string tar;
  };
  // Data is padded to 512-byte blocks, so rounding up 2^63-511 would reach 2^63 and overflow a
  // signed 64-bit integer. 2^63-512 is already a multiple of 512 and needs no padding, but adding
  // it to a position in the stream would still overflow. The octal case is 2^33-1, the most that
  // eleven octal digits can hold.
  const Case cases[] = {
      {"base-256 2^63-1", tarEntry({"big", ""}, kMax) + vantrel},
      {"base-256 2^63-511", tarEntry({"big", ""}, kMax - 510) + vantrel},
      {"base-256 2^63-512, whole blocks", tarEntry({"big", ""}, kMax - 511) + vantrel},
      {"base-256 2^40", tarEntry({"big", ""}, std::int64_t{1} << 40) + vantrel},
      {"octal at its largest", tarEntry({"big", ""}, (std::int64_t{1} << 33) - 1) + vantrel},
      {"pax 2^63-1", paxHeader({"size=" + std::to_string(kMax)}) + tarEntry({"big", ""}) + vantrel},
      {"a few bytes past the end", tarEntry({"README", "abc"}, 4096) + vantrel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several of these sizes are far above the budget, yet the error is about the tar. The stream
    // runs out before that many bytes have been expanded.
    expectRejected(extractTarGz(gzip(c.tar), "vantrel", kBudget), "archive is not a valid tar file");
  }
}

TEST(ExtractTarGzTest, OnlyTypeFlagZeroIsARegularFile) {
  for (char type : {'1', '2', '3', '4', '5', '6', '7', 'S', 'A', 'V'}) {
    SCOPED_TRACE(std::string(1, type));
    // Links, devices, directories and FIFOs are built without data, while the remaining types
    // carry some. The old NUL type is left out of the list because it does count as a regular
    // file.
    const bool headerOnly = type >= '1' && type <= '6';
    const std::string tar = tarArchive({{"vantrel", headerOnly ? "" : "data", type}});
    expectRejected(extractTarGz(gzip(tar), "vantrel", kBudget), "archive contains no vantrel");
  }
}

TEST(ExtractTarGzTest, HeadersAndSkippedEntriesCountAgainstTheBudget) {
  const std::string over = "archive expands to more than 4096 bytes";
  // 512 bytes of header and 3584 of data: exactly the budget.
  const std::string exact = tarEntry({"vantrel", std::string(3584, 'v')});
  struct Case {
    const char* name;
    std::string tar;
    std::int64_t budget;
    const char* message;  // nullptr: extracted
  };
  // Every expanded byte counts, not just those of the wanted file. The skipped filler costs 512 +
  // 4000 bytes, and nine empty entries cost 9 * 512 = 4608 bytes in headers alone, so both go over
  // 4096 before the file is reached.
  const Case cases[] = {
      {"exactly the budget", exact, 4096, nullptr},
      {"one byte short", exact, 4095, "archive expands to more than 4095 bytes"},
      {"a skipped entry's data", tarEntry({"filler", std::string(4000, 'f')}) + tarArchive({{"vantrel", "x"}}), 4096,
       over.c_str()},
      {"many empty entries",
       [] {
         std::string t;
         for (int i = 0; i < 9; ++i) t += tarEntry({"empty" + std::to_string(i), ""});
         return t + tarArchive({{"vantrel", "x"}});
       }(),
       4096, over.c_str()},
      {"a pax header", paxHeader({"comment=" + std::string(4000, 'c')}) + tarArchive({{"vantrel", "x"}}), 4096,
       over.c_str()},
      {"the file itself", tarArchive({{"vantrel", std::string(8000, 'v')}}), 4096, over.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = extractTarGz(gzip(c.tar), "vantrel", c.budget);
    if (c.message == nullptr) {
      ASSERT_TRUE(got.ok()) << messageOf(got.error());
      EXPECT_EQ(got->size(), 3584u);
    } else {
      expectRejected(got, c.message);
    }
  }
}

TEST(BudgetReaderTest, FailsOnceSpentEvenAtTheEndOfItsSource) {
  std::string source = "abcdef";
  std::size_t at = 0;
  // The source and the budget are both six bytes long. Reads of four give 4 and then 2, and the
  // third fails although the source has nothing more to give. exceeded() turns true at that failed
  // read, not when the last byte is handed out.
  BudgetReader r(
      [&](char* buf, std::size_t n) -> Result<std::size_t> {
        const std::size_t k = std::min(n, source.size() - at);
        std::copy_n(source.data() + at, k, buf);
        at += k;
        return k;
      },
      6);
  char buf[4];
  auto got = r.read(buf, sizeof buf);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 4u);
  got = r.read(buf, sizeof buf);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 2u) << "never more than is left";
  EXPECT_FALSE(r.exceeded());
  EXPECT_FALSE(r.read(buf, sizeof buf).ok());
  EXPECT_TRUE(r.exceeded());
}

TEST(ExtractZipTest, TakesTheFirstRegularFileOfExactlyThatName) {
  // A link with the right name and a nested file come before the match, and a second match comes
  // after it, so both the exact-name rule and the first-match rule are tested.
  const std::string zip = zipArchive({{"docs/", "", '5'},
                                      {"vantrel.exe", "", '2', "C:/evil.exe"},
                                      {"sub/vantrel.exe", "nested"},
                                      {"vantrel.exe", "the binary"},
                                      {"vantrel.exe", "a second one"}});
  auto got = extractZip(zip, "vantrel.exe");
  ASSERT_TRUE(got.ok()) << messageOf(got.error());
  EXPECT_EQ(*got, "the binary");
  auto stored = extractZip(zipArchive({{"vantrel.exe", "stored"}}, true), "vantrel.exe");
  ASSERT_TRUE(stored.ok()) << messageOf(stored.error());
  EXPECT_EQ(*stored, "stored");
}

TEST(ExtractZipTest, HostileOrBrokenArchivesAreRejected) {
  std::string corrupt = zipArchive({{"vantrel.exe", "payload-payload-payload"}}, true);
  // The data has to be stored without compression, or "payload" could not be found in the raw
  // bytes. The zip structure stays intact, so the failure is reported as an unreadable file, not
  // as an invalid archive.
  corrupt[corrupt.find("payload")] = 'P';  // the stored data no longer matches its CRC
  struct Case {
    const char* name;
    std::string archive;
    std::string message;
  };
  const Case cases[] = {
      {"zero length", zipArchive({{"vantrel.exe", ""}}), "vantrel.exe in the archive has an invalid size"},
      {"only a link", zipArchive({{"vantrel.exe", "", '2', "target"}}), "archive contains no vantrel.exe"},
      {"only elsewhere", zipArchive({{"bin/vantrel.exe", "x"}, {"./vantrel.exe", "x"}}),
       "archive contains no vantrel.exe"},
      {"a directory", zipArchive({{"vantrel.exe/", "", '5'}}), "archive contains no vantrel.exe"},
      {"bad checksum", corrupt, "cannot read vantrel.exe from the archive"},
      {"not a zip", gzip("plain"), "archive is not a valid zip file"},
      {"nothing", "", "archive is not a valid zip file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRejected(extractZip(c.archive, "vantrel.exe"), c.message);
  }
}

}  // namespace
}  // namespace vantrel::selfupdate
