/*
 * Checks the release rules that need no network: which version texts count as releases, how they
 * compare, how a manifest is decoded and when a platform's entry may be used. Decoding looks only
 * at the shape of the JSON; the fields of an entry are judged later, when Manifest::Asset is asked
 * for a platform. That check ties an entry to its manifest, as the file name must fit both version
 * and key. Most tests walk a table of cases, with the case at hand named in the trace.
 */
#include "selfupdate/release.h"

#include <gtest/gtest.h>

#include "expect_update_error.h"
#include "selfupdate/error.h"
#include "support/temp_dir.h"

namespace vantrel::selfupdate {
namespace {

using vantrel::testing::messageOf;

// The parentheses matter: with braces this would be a string of two characters instead of 64 times
// 'a', the length of a SHA-256 digest in hex.
const std::string kDigest(64, 'a');

TEST(ReleaseVersionTest, OnlyPlainMajorMinorPatch) {
  struct Case {
    const char* version;
    bool release;
  };
  // Each part may go up to 999999999, while 1000000000 is refused. Leading zeros are refused but a
  // lone 0 is allowed, and nothing may follow the third part, not even a space or a newline.
  const Case cases[] = {
      {"1.2.3", true},           {"0.0.0", true},   {"10.20.30", true}, {"999999999.0.1", true},
      {"1000000000.0.0", false}, {"01.2.3", false}, {"1.02.3", false},  {"1.2.03", false},
      {"v1.2.3", false},         {"1.2", false},    {"1.2.3.4", false}, {"1.2.3-rc1", false},
      {"1.2.3 ", false},         {"", false},       {"1..3", false},    {"1.2.", false},
      {".1.2", false},           {"a.b.c", false},  {"1.2.3\n", false}, {"+1.2.3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(IsRelease(c.version), c.release);
  }
}

TEST(ReleaseVersionTest, CompareIsNumericPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Compared as text, 1.10.0 would sort before 1.9.9; by number the second part decides, as 10 is
  // greater than 9. The result is exactly -1, 0 or 1, not just a sign.
  const Case cases[] = {
      {"1.10.0", "1.9.9", 1},
      {"1.9.9", "1.10.0", -1},
      {"2.0.0", "2.0.0", 0},
      {"1.2.3", "1.3.0", -1},
      {"2.0.0", "1.99.99", 1},
      {"0.0.10", "0.0.9", 1},
      {"999999999.0.0", "99999999.9.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Compare(c.a, c.b), c.want);
  }
}

TEST(ReleaseManifestTest, DecodesKeysInAnyCaseAndIgnoresUnknownOnes) {
  auto m = decodeManifest(R"({"VERSION":"1.2.3","Commit":"c","date":"d","extra":[1,{}],
      "Platforms":{"linux_amd64":{"FILE":"f","url":"u","Size":42,"sha256":"s","more":true},
                   "darwin_arm64":null}}  )");
  ASSERT_TRUE(m.ok()) << messageOf(m.error());
  EXPECT_EQ(m->Version, "1.2.3");
  EXPECT_EQ(m->Commit, "c");
  EXPECT_EQ(m->Date, "d");
  ASSERT_EQ(m->Platforms.size(), 2u);
  EXPECT_EQ(m->Platforms.at("linux_amd64"), (Asset{"f", "u", 42, "s"}));
  // A platform listed as null is kept, with an entry of default values, and does not make the
  // document invalid.
  EXPECT_EQ(m->Platforms.at("darwin_arm64"), Asset{});

  // Both spellings match the same field, so their order in the document decides. The manifest also
  // decodes without platforms; it is the client that refuses such a one.
  auto later = decodeManifest(R"({"version":"1.0.0","Version":"2.0.0"})");
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->Version, "2.0.0") << "a later key overrides an earlier one";
}

TEST(ReleaseManifestTest, RefusesDocumentsOfTheWrongShape) {
  // A size must be written as a plain integer: 1e3 is refused although its value is whole, and
  // 18446744073709551615 does not fit in a signed 64-bit number. A second document or stray text
  // after the first is refused as well.
  for (const char* body : {
           "",
           "[]",
           R"("1.2.3")",
           R"({"version":1})",
           R"({"platforms":[]})",
           R"({"platforms":{"k":[]}})",
           R"({"platforms":{"k":{"size":"42"}}})",
           R"({"platforms":{"k":{"size":4.5}}})",
           R"({"platforms":{"k":{"size":1e3}}})",
           R"({"platforms":{"k":{"size":18446744073709551615}}})",
           R"({"version":"1.2.3"} {})",
           R"({"version":"1.2.3"} x)",
           R"({"version":)",
       }) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(decodeManifest(body).ok());
  }
}

TEST(ReleaseManifestTest, AssetOfAPlatformFollowsTheEntryRules) {
  struct Case {
    const char* name;
    Asset asset;
    const char* key;  // listed under, and asked for unless `asked` is set
    Kind kind;        // Kind{} for success
    const char* message;
    // The default lets the cases leave this out; only the one without a build asks for a key other
    // than the listed one.
    const char* asked = nullptr;
  };
  const std::string tgz = "vantrel_1.4.0_linux_amd64.tar.gz";
  // The size may run from 1 to 134217728 bytes (128 MiB), and one byte more is refused. The file
  // name must be the very one expected for version and key, which rules out paths, other versions
  // and the wrong archive type. The digest must be 64 lower-case hex digits.
  const Case cases[] = {
      {"good", {tgz, "", 1, kDigest}, "linux_amd64", Kind{}, ""},
      {"largest", {tgz, "", 134217728, kDigest}, "linux_amd64", Kind{}, ""},
      {"windows zip", {"vantrel_1.4.0_windows_amd64.zip", "", 9, kDigest}, "windows_amd64", Kind{}, ""},
      {"no build",
       {tgz, "", 1, kDigest},
       "linux_amd64",
       Kind::NoBuild,
       "release 1.4.0 has no build for freebsd/riscv64",
       "freebsd_riscv64"},
      {"zip for linux",
       {"vantrel_1.4.0_linux_amd64.zip", "", 1, kDigest},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
      {"tar for windows",
       {"vantrel_1.4.0_windows_amd64.tar.gz", "", 1, kDigest},
       "windows_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for windows_amd64"},
      {"other version",
       {"vantrel_1.3.0_linux_amd64.tar.gz", "", 1, kDigest},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
      {"a path",
       {"../" + tgz, "", 1, kDigest},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
      {"empty",
       {tgz, "", 0, kDigest},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
      {"too large",
       {tgz, "", 134217729, kDigest},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
      {"upper-case digest",
       {tgz, "", 1, std::string(64, 'A')},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
      {"short digest",
       {tgz, "", 1, std::string(63, 'a')},
       "linux_amd64",
       Kind::InvalidRelease,
       "release 1.4.0 has an invalid entry for linux_amd64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The manifest holds just this one entry, so the outcome depends on nothing else.
    const Manifest m{"1.4.0", "", "", {{c.key, c.asset}}};
    auto got = m.Asset(c.asked != nullptr ? c.asked : c.key);
    if (c.kind == Kind{}) {
      ASSERT_TRUE(got.ok()) << messageOf(got.error());
      EXPECT_EQ(*got, c.asset);
      continue;
    }
    expectUpdateError(got, c.kind, c.message);
  }
}

TEST(ReleaseManifestTest, ThisBuildAsksForItsOwnPlatform) {
  const std::string key = PlatformKey();
  // The key differs by build machine, so in general only the separator is checked, and the exact
  // value just for Linux on x86-64.
  ASSERT_NE(key.find('_'), std::string::npos);
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(key, "linux_amd64");
#endif
  // Messages show the platform with a slash, as in "no build for freebsd/riscv64" above.
  EXPECT_EQ(platformText("linux_amd64"), "linux/amd64");
  // The system part of the key decides the ending: zip for Windows, tar.gz for Linux. The name of
  // the executable inside is then derived from the archive's file name alone.
  EXPECT_EQ(archiveName("1.2.3", "linux_amd64"), "vantrel_1.2.3_linux_amd64.tar.gz");
  EXPECT_EQ(archiveName("1.2.3", "windows_arm64"), "vantrel_1.2.3_windows_arm64.zip");
  EXPECT_EQ(executableInArchive("vantrel_1.2.3_windows_arm64.zip"), "vantrel.exe");
  EXPECT_EQ(executableInArchive("vantrel_1.2.3_linux_amd64.tar.gz"), "vantrel");
}

}  // namespace
}  // namespace vantrel::selfupdate
