// The release client against a local HTTPS release server whose certificate comes from a test
// authority made for the test (SSL_CERT_FILE names it).
#include "selfupdate/client.h"

#include <gtest/gtest.h>

#include "config/defaults.h"
#include "expect_update_error.h"
#include "platform/json.h"
#include "selfupdate/error.h"
#include "support/fake_service.h"
#include "support/local_proxy.h"
#include "support/release_archives.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace vantrel::selfupdate {
namespace {

using vantrel::testing::ArchiveItem;
using vantrel::testing::FakeService;
using vantrel::testing::messageOf;
using vantrel::testing::ScopedEnv;

// The key joins operating system and architecture with an underscore and indexes Platforms. kFile
// must stay in step with it and with the version 1.4.0 that the tests publish, because a download
// address is built from version and file name.
const std::string kKey = "linux_amd64";
const std::string kFile = "vantrel_1.4.0_linux_amd64.tar.gz";
// The literal is split after \x7f because a hex escape takes in every hex digit that follows, and
// the E of ELF is one. Joined, the compiler would read \x7fE, which does not fit in a char.
const std::string kBinary =
    "\x7f"
    "ELF new vantrel";

// The README stands before the executable, so extraction has to pass over an entry it does not
// want before it finds vantrel.
std::string releaseArchive(const std::string& binary = kBinary) {
  return vantrel::testing::gzip(vantrel::testing::tarArchive({{"README.md", "notes"}, {"vantrel", binary}}));
}

// Each test gets its own certificates, environment setting and HTTPS server. The members are
// optional or pointers because they are filled in SetUp, which can still decide to skip the test.
class ReleaseClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = vantrel::testing::makeTestTls(dir_.path());
    // The skip returns from SetUp and keeps the test body from running, so no test goes on to use
    // the empty svc_.
    if (!tls_) GTEST_SKIP() << "the openssl command cannot make test certificates";
    // The variable has to name the test authority before a client connects, or the server's
    // certificate would not be trusted.
    bundle_.emplace("SSL_CERT_FILE", tls_->caFile);
    svc_ = std::make_unique<FakeService>(FakeService::Tls{tls_->certFile, tls_->keyFile});
  }

  std::string origin() const { return svc_->url(); }
  ReleaseClient client() const {
    // The streamed message is evaluated only when the expectation fails, so error() is not asked
    // of a successful result.
    auto c = NewClient(origin());
    EXPECT_TRUE(c.ok()) << messageOf(c.error());
    return *c;
  }
  // The manifest of 1.4.0 with `archive` listed for linux_amd64, served as the latest release.
  Manifest publishLatest(const std::string& archive) {
    // One text is both served and decoded here, so a test can compare what the client fetched with
    // the manifest returned from this method.
    const std::string text = vantrel::testing::manifestFor("1.4.0", kKey, archive);
    svc_->on("GET", "/cli/latest.json").json(text);
    auto m = decodeManifest(text);
    EXPECT_TRUE(m.ok());
    return *m;
  }

  // Members are destroyed in reverse order: the server goes first, then the environment setting,
  // and the directory given to makeTestTls last. Keep dir_ above the others.
  vantrel::testing::TempDir dir_;
  std::optional<vantrel::testing::TestTls> tls_;
  std::optional<ScopedEnv> bundle_;
  std::unique_ptr<FakeService> svc_;
};

TEST(NewClientTest, OnlyAnHttpsOriginWithoutPath) {
  struct Case {
    const char* origin;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://releases.example", "https://releases.example"},
      {"https://releases.example/", "https://releases.example"},
      {"https://releases.example///", "https://releases.example"},
      {"HTTPS://Releases.Example:8443", "https://Releases.Example:8443"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"http://releases.example", nullptr},
      {"https://", nullptr},
      {"https://user@releases.example", nullptr},
      {"https://releases.example/cli", nullptr},
      {"https://releases.example?x=1", nullptr},
      {"https://releases.example#top", nullptr},
      {"releases.example", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto got = NewClient(c.origin);
    if (c.want == nullptr) {
      ASSERT_FALSE(got.ok());
      // A bad origin is no selfupdate::Error and so carries no Kind; callers that sort failures by
      // kind will not find one here.
      EXPECT_EQ(findInChain<Error>(got.error()), nullptr) << "a plain error";
      EXPECT_EQ(got.error()->message(),
                std::string("download origin must be an HTTPS origin, got \"") + c.origin + "\"");
    } else {
      ASSERT_TRUE(got.ok()) << messageOf(got.error());
      EXPECT_EQ(got->Origin(), c.want);
      // Joining puts exactly one slash between origin and path, even for the case that was given
      // with three at its end.
      EXPECT_EQ(got->url("cli/latest.json"), std::string(c.want) + "/cli/latest.json");
    }
  }
  EXPECT_EQ(New().Origin(), config::kReleaseOrigin);
}

// Runs the whole sequence a caller follows: Latest fetches the manifest, Asset picks the
// platform's entry, and Download needs both, the manifest for the version and the entry for file
// name, size and digest.
TEST_F(ReleaseClientTest, DownloadsChecksAndExtractsTheLatestRelease) {
  const std::string archive = releaseArchive();
  const Manifest published = publishLatest(archive);
  svc_->on("GET", "/cli/1.4.0/" + kFile).body(archive, "application/gzip");
  const ReleaseClient c = client();

  auto latest = c.Latest(Context());
  ASSERT_TRUE(latest.ok()) << messageOf(latest.error());
  EXPECT_EQ(latest->Version, "1.4.0");
  EXPECT_EQ(latest->Commit, "abc123");
  auto asset = latest->Asset(kKey);
  ASSERT_TRUE(asset.ok()) << messageOf(asset.error());
  EXPECT_EQ(*asset, published.Platforms.at(kKey));
  auto exe = c.Download(Context(), *latest, *asset);
  ASSERT_TRUE(exe.ok()) << messageOf(exe.error());
  EXPECT_EQ(*exe, kBinary);

  const auto requests = svc_->requests();
  // One request for the manifest and one for the archive; looking up the asset in between must not
  // touch the network.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    SCOPED_TRACE(r.path);
    // Requests to the release server must carry no credentials, cookies or identifying headers.
    // The loop covers both requests, so a header added to only one of them is noticed too.
    for (const char* own : {"Authorization", "User-Agent", "X-Request-ID", "Idempotency-Key", "Cookie"}) {
      EXPECT_FALSE(r.hasHeader(own)) << own;
    }
  }
}

// Release reads the manifest under the version's own path instead of latest.json. The platform key
// is passed explicitly, so the zip path is tested on whatever system runs the test.
TEST_F(ReleaseClientTest, AWindowsBuildGetsItsZip) {
  const std::string zip = vantrel::testing::zipArchive({{"vantrel.exe", kBinary}});
  const std::string text = vantrel::testing::manifestFor("1.4.0", "windows_amd64", zip);
  svc_->on("GET", "/cli/1.4.0/manifest.json").json(text);
  svc_->on("GET", "/cli/1.4.0/vantrel_1.4.0_windows_amd64.zip").body(zip, "application/zip");
  const ReleaseClient c = client();
  auto m = c.Release(Context(), "1.4.0");
  ASSERT_TRUE(m.ok()) << messageOf(m.error());
  auto asset = m->Asset("windows_amd64");
  ASSERT_TRUE(asset.ok()) << messageOf(asset.error());
  auto exe = c.Download(Context(), *m, *asset);
  ASSERT_TRUE(exe.ok()) << messageOf(exe.error());
  EXPECT_EQ(*exe, kBinary);
}

TEST_F(ReleaseClientTest, ManifestFailures) {
  const std::string latest = origin() + "/cli/latest.json";
  const std::string good = R"({"version":"1.4.0","platforms":{"linux_amd64":{}}})";
  // JSON allows white space after the document, so padding with spaces brings the body to exactly
  // 65536 bytes while it still decodes. One more space then differs in size alone.
  const std::string padded = good + std::string(65536 - good.size(), ' ');
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool chunked;
    // The value picks the branch in the loop below, so a case that expects a failure needs a kind
    // other than Kind{}.
    Kind kind;  // Kind{}: decoded
    std::string message;
  };
  // Only status 200 is accepted: 404 becomes NotFound and the others Network, even 201 with a good
  // body. A chunked response announces no length, so there the size limit has to hold while the
  // body is read. The last five cases are well-formed JSON that decodes but fails the check of
  // version and platforms.
  const Case cases[] = {
      {"exactly the limit", 200, padded, false, Kind{}, ""},
      {"one byte more", 200, padded + " ", false, Kind::InvalidRelease, latest + " is larger than 65536 bytes"},
      {"one byte more, chunked", 200, padded + " ", true, Kind::InvalidRelease, latest + " is larger than 65536 bytes"},
      {"not found", 404, "", false, Kind::NotFound, latest + " was not found"},
      {"server error", 503, "down", false, Kind::Network, "cannot download " + latest + ": HTTP 503"},
      {"created is not OK", 201, good, false, Kind::Network, "cannot download " + latest + ": HTTP 201"},
      {"not JSON", 200, "<html>", false, Kind::InvalidRelease, latest + " is not a valid release manifest"},
      {"trailing data", 200, good + "{}", false, Kind::InvalidRelease, latest + " is not a valid release manifest"},
      {"leading zero", 200, R"({"version":"01.2.3","platforms":{"k":{}}})", false, Kind::InvalidRelease,
       latest + " has no valid version or platforms"},
      {"two parts", 200, R"({"version":"1.2","platforms":{"k":{}}})", false, Kind::InvalidRelease,
       latest + " has no valid version or platforms"},
      {"v prefix", 200, R"({"version":"v1.2.3","platforms":{"k":{}}})", false, Kind::InvalidRelease,
       latest + " has no valid version or platforms"},
      {"no platforms", 200, R"({"version":"1.2.3","platforms":{}})", false, Kind::InvalidRelease,
       latest + " has no valid version or platforms"},
      {"null platforms", 200, R"({"version":"1.2.3","platforms":null})", false, Kind::InvalidRelease,
       latest + " has no valid version or platforms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round registers the same path again and relies on the new answer taking the place of
    // the previous one.
    auto& stub = svc_->on("GET", "/cli/latest.json").status(c.status).json(c.body);
    if (c.chunked) stub.chunked(4096);
    auto got = client().Latest(Context());
    if (c.kind == Kind{}) {
      ASSERT_TRUE(got.ok()) << messageOf(got.error());
      EXPECT_EQ(got->Version, "1.4.0");
    } else {
      expectUpdateError(got, c.kind, c.message);
    }
  }
}

TEST_F(ReleaseClientTest, ARequestedVersion) {
  const ReleaseClient c = client();
  // These go through Release and not just the version check, because the text becomes part of the
  // request path and must be refused before an address is built from it.
  for (const char* bad : {"v1.2.3", "V1.2.3", "1.2", "01.2.3", ""}) {
    SCOPED_TRACE(bad);
    auto got = c.Release(Context(), bad);
    expectUpdateError(got, Kind::InvalidRelease, std::string("invalid version \"") + bad + "\"; use MAJOR.MINOR.PATCH");
  }
  EXPECT_TRUE(svc_->requests().empty()) << "refused before any request";

  svc_->on("GET", "/cli/1.2.3/manifest.json").status(404);
  auto missing = c.Release(Context(), "1.2.3");
  // For a requested version a 404 is reported with version and origin, not with the manifest's
  // address as Latest does.
  expectUpdateError(missing, Kind::NotFound, "release 1.2.3 was not found at " + origin());

  // The manifest is valid in itself but names 1.2.4 at the address of 1.2.3. Without this check a
  // caller could be given another version than the one asked for.
  svc_->on("GET", "/cli/1.2.3/manifest.json").json(R"({"version":"1.2.4","platforms":{"k":{}}})");
  auto other = c.Release(Context(), "1.2.3");
  expectUpdateError(other, Kind::InvalidRelease, origin() + "/cli/1.2.3/manifest.json names version 1.2.4");

  // The empty entry for k does not matter here: Release checks the version and that platforms are
  // listed, while the fields of an entry are checked when Asset is asked for it.
  svc_->on("GET", "/cli/1.2.3/manifest.json").json(R"({"version":"1.2.3","platforms":{"k":{}}})");
  auto found = c.Release(Context(), "1.2.3");
  ASSERT_TRUE(found.ok()) << messageOf(found.error());
  EXPECT_EQ(found->Version, "1.2.3");
}

TEST_F(ReleaseClientTest, DownloadsThatDoNotMatchTheManifestAreRejected) {
  const std::string archive = releaseArchive();
  const std::string address = origin() + "/cli/1.4.0/" + kFile;
  const std::string size = std::to_string(archive.size());
  const std::string digest = vantrel::testing::sha256Of(archive);
  const std::string nothing = "; nothing was changed";
  // The manifest lists `archive` (with `listedDigest` when set), or what is served when
  // `listServed` is set.
  struct Case {
    const char* name;
    std::string served;
    bool chunked;
    // Set for the case that must get past the size and digest checks, so that extraction is the
    // step that fails.
    bool listServed;
    std::string listedDigest;
    int status;
    Kind kind;
    std::string message;
  };
  // With an announced length the message gives that length, for instance one more than listed.
  // Without one, a body that is too long is reported as "more than" the listed size, since its end
  // need not be read, while a short body is counted to its end. In the archive case neither entry
  // counts as the executable: one has a path before its name, the other is a symbolic link (tar
  // type '2').
  const Case cases[] = {
      {"wrong digest", archive, false, false, std::string(64, '0'), 200, Kind::Rejected,
       "SHA-256 mismatch for " + kFile + " (expected " + std::string(64, '0') + ", got " + digest + ")" + nothing},
      {"announced length larger", archive + "x", false, false, "", 200, Kind::Rejected,
       address + " has " + std::to_string(archive.size() + 1) + " bytes, the manifest says " + size + nothing},
      {"announced length smaller", archive.substr(1), false, false, "", 200, Kind::Rejected,
       address + " has " + std::to_string(archive.size() - 1) + " bytes, the manifest says " + size + nothing},
      {"unannounced and longer", archive + "x", true, false, "", 200, Kind::Rejected,
       address + " has more than " + size + " bytes, the manifest says " + size + nothing},
      {"unannounced and shorter", archive.substr(1), true, false, "", 200, Kind::Rejected,
       address + " has " + std::to_string(archive.size() - 1) + " bytes, the manifest says " + size + nothing},
      {"hostile archive",
       vantrel::testing::gzip(vantrel::testing::tarArchive({{"../vantrel", kBinary}, {"vantrel", "", '2', "/bin/sh"}})),
       false, true, "", 200, Kind::Rejected, "archive contains no vantrel"},
      {"not found", archive, false, false, "", 404, Kind::NotFound, address + " was not found"},
      {"forbidden", archive, false, false, "", 403, Kind::Network, "cannot download " + address + ": HTTP 403"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& listed = c.listServed ? c.served : archive;
    // The manifest lists no platforms and the asset has no url, so the address requested can only
    // come from the origin, the manifest's version and the asset's file name.
    const Manifest m{"1.4.0", "", "", {}};
    const Asset a{kFile, "", static_cast<std::int64_t>(listed.size()),
                  c.listedDigest.empty() ? vantrel::testing::sha256Of(listed) : c.listedDigest};
    auto& stub = svc_->on("GET", "/cli/1.4.0/" + kFile).status(c.status).body(c.served, "application/gzip");
    if (c.chunked) stub.chunked(1000);
    auto got = client().Download(Context(), m, a);
    expectUpdateError(got, c.kind, c.message);
  }
}

TEST_F(ReleaseClientTest, AnArchiveThatExpandsBeyondTheBudgetIsRejected) {
  // About 300 KiB on the wire, 300 MiB of tar stream before the executable.
  const std::int64_t filler = 300 << 20;
  // The archive is compressed piece by piece, so the test never holds the 300 MiB in memory.
  const std::string archive = vantrel::testing::gzipStream([&](const auto& write) {
    write(vantrel::testing::tarEntry({"filler", ""}, filler));
    const std::string zeros(1 << 20, '\0');
    // Each pass writes 1 MiB, so 300 passes supply the data the entry's header announced.
    for (std::int64_t done = 0; done < filler; done += zeros.size()) write(zeros);
    // The executable comes last, so it cannot be reached without expanding the filler first.
    write(vantrel::testing::tarArchive({{"vantrel", kBinary}}));
  });
  // Guards the test itself: the compressed file must stay small, so that the rejection is due to
  // expansion and not to the size of the download.
  ASSERT_LT(archive.size(), 2u << 20);
  svc_->on("GET", "/cli/1.4.0/" + kFile).body(archive, "application/gzip");
  const Manifest m{"1.4.0", "", "", {}};
  const Asset a{kFile, "", static_cast<std::int64_t>(archive.size()), vantrel::testing::sha256Of(archive)};
  auto got = client().Download(Context(), m, a);
  expectUpdateError(got, Kind::Rejected, "archive expands to more than 268435456 bytes");
}

TEST_F(ReleaseClientTest, RedirectsStayOnTheOriginsHostAndPort) {
  const std::string latest = origin() + "/cli/latest.json";
  const std::string manifest = R"({"version":"1.4.0","platforms":{"k":{}}})";
  const std::string port = std::to_string(svc_->port());

  // Four redirects within the origin are followed.
  svc_->on("GET", "/cli/latest.json").status(302).header("Location", "/r1");
  // The four Location values take different forms: an absolute path, a full address, a name
  // relative to the current path (r3 seen from /r2 is /r3) and an address without a scheme. Each
  // must be resolved against the current address before host and port are compared.
  svc_->on("GET", "/r1").status(301).header("Location", origin() + "/r2");
  svc_->on("GET", "/r2").status(307).header("Location", "r3");
  svc_->on("GET", "/r3").status(308).header("Location", "//127.0.0.1:" + port + "/r4");
  svc_->on("GET", "/r4").json(manifest);
  auto followed = client().Latest(Context());
  ASSERT_TRUE(followed.ok()) << messageOf(followed.error());
  // The first request plus four followed redirects.
  EXPECT_EQ(svc_->requests().size(), 5u);
  svc_->verify();

  // It uses the same certificate as the first server, so a refusal cannot come from TLS and must
  // come from the port.
  FakeService otherPort(FakeService::Tls{tls_->certFile, tls_->keyFile});  // nothing may reach it
  struct Case {
    const char* name;
    std::string location;
    std::string refusal;
  };
  // localhost reaches the same machine on the same port but is still another host, because names
  // are compared and not what they resolve to. The refusal shows scheme, host and port of the
  // target and leaves out its path.
  const Case cases[] = {
      {"another host", "https://localhost:" + port + "/cli/latest.json",
       "redirect to https://localhost:" + port + " refused"},
      {"another port", otherPort.url() + "/cli/latest.json",
       "redirect to https://127.0.0.1:" + std::to_string(otherPort.port()) + " refused"},
      {"plain HTTP", "http://127.0.0.1:" + port + "/x", "redirect to http://127.0.0.1:" + port + " refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_->on("GET", "/cli/latest.json").status(302).header("Location", c.location);
    auto got = client().Latest(Context());
    // The message starts with the address first asked for, followed by the reason, and the
    // RedirectError stays in the chain for callers that look for it.
    expectUpdateError(got, Kind::Rejected, latest + ": " + c.refusal);
    EXPECT_NE(findInChain<RedirectError>(got.error()), nullptr);
  }

  // A fifth redirect is one too many.
  svc_->on("GET", "/cli/latest.json").status(302).header("Location", "/r1");
  // latest.json to /r1 is the first redirect and /r3 to /r4 the fourth; the one from /r4 to /r5 is
  // the fifth, so /r5 must never be requested.
  for (int i = 1; i <= 4; ++i) {
    svc_->on("GET", "/r" + std::to_string(i)).status(302).header("Location", "/r" + std::to_string(i + 1));
  }
  auto tooMany = client().Latest(Context());
  expectUpdateError(tooMany, Kind::Rejected, latest + ": too many redirects");
  EXPECT_TRUE(svc_->requests("GET", "/r5").empty());
}

TEST_F(ReleaseClientTest, EndedContextsAreNetworkFailures) {
  const ReleaseClient c = client();
  auto [cancelled, cancel] = Context().withCancel();
  // The context has ended before the call, so the failure is reported as one of the request, with
  // its address.
  cancel();
  auto got = c.Latest(cancelled);
  expectUpdateError(got, Kind::Network, "cannot download " + origin() + "/cli/latest.json: context canceled");
  EXPECT_NE(findInChain<ContextError>(got.error()), nullptr);

  // The download itself completes, and only then does the context end.
  class CancelAfter final : public platform::HttpTransport {
   public:
    explicit CancelAfter(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Result<platform::HttpResponse> roundTrip(const Context& ctx, const platform::HttpRequest& r) override {
      auto res = platform::defaultTransport()->roundTrip(ctx, r);
      cancel_();
      return res;
    }

   private:
    std::function<void()> cancel_;
  };
  const std::string archive = releaseArchive();
  svc_->on("GET", "/cli/1.4.0/" + kFile).body(archive, "application/gzip");
  auto [ctx, end] = Context().withCancel();
  auto late = NewClient(origin(), std::make_shared<CancelAfter>(end));
  ASSERT_TRUE(late.ok());
  const Asset a{kFile, "", static_cast<std::int64_t>(archive.size()), vantrel::testing::sha256Of(archive)};
  auto exe = late->Download(ctx, Manifest{"1.4.0", "", "", {}}, a);
  // This message names no address, unlike the one above, because the transfer itself did not fail.
  // The ContextError must still be found in the chain.
  expectUpdateError(exe, Kind::Network, "self-update was cancelled or timed out; nothing was changed");
  EXPECT_NE(findInChain<ContextError>(exe.error()), nullptr);
}

TEST_F(ReleaseClientTest, UntrustedCertificateIsANetworkFailure) {
  // Hides the fixture's setting for this test only, so the server presents a certificate from an
  // authority the client does not know.
  ScopedEnv noBundle("SSL_CERT_FILE", std::nullopt);
  auto got = client().Latest(Context());
  ASSERT_FALSE(got.ok());
  const auto* e = findInChain<Error>(got.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind(), Kind::Network);
  // Only the beginning is compared, since the rest is the detail of the TLS failure.
  EXPECT_TRUE(e->message().starts_with("cannot download " + origin() + "/cli/latest.json: ")) << e->message();
  // The handshake fails before any HTTP request is sent, so the server must have recorded none.
  EXPECT_TRUE(svc_->requests().empty());
}

TEST(ReleaseProxyTest, AProxyThatRefusesTheTunnelIsANetworkFailure) {
  vantrel::testing::LocalProxy proxy;
  // Both spellings of each variable are set or cleared, so that proxy settings of the machine
  // running the test cannot change the route.
  ScopedEnv upper("HTTPS_PROXY", proxy.url());
  ScopedEnv lower("https_proxy", std::nullopt);
  ScopedEnv noProxy("NO_PROXY", std::nullopt);
  ScopedEnv noProxyLower("no_proxy", std::nullopt);
  // The top-level domain .invalid is reserved and never resolves, so the name has to be passed to
  // the proxy and not looked up locally.
  auto c = NewClient("https://releases.invalid");
  ASSERT_TRUE(c.ok());
  auto got = c->Latest(Context());
  ASSERT_FALSE(got.ok());
  const auto* e = findInChain<Error>(got.error());
  ASSERT_NE(e, nullptr) << got.error()->message();
  EXPECT_EQ(e->kind(), Kind::Network);
  EXPECT_TRUE(e->message().starts_with("cannot download https://releases.invalid/cli/latest.json: ")) << e->message();
  const auto lines = proxy.requestLines();
  ASSERT_FALSE(lines.empty());
  // CONNECT must name a port, so the HTTPS default 443 is written out although the origin has
  // none.
  EXPECT_EQ(lines.front(), "CONNECT releases.invalid:443 HTTP/1.1");
}

}  // namespace
}  // namespace vantrel::selfupdate
