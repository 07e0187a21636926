/*
 * Fetches release manifests and archives over HTTPS and turns them into a checked manifest or the
 * bytes of an executable. Each request goes through get, which follows redirects within the
 * origin's host, bounds the body and sorts failures into the kinds of selfupdate errors. The
 * expected order is Latest or Release, then Manifest::Asset for one platform, then Download, which
 * leaves the rules on the entry's file name and size to that middle step. NewClient fixes the host
 * that redirects are later held against.
 */
#include "selfupdate/client.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "config/defaults.h"
#include "config/origin.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "selfupdate/archive.h"
#include "selfupdate/error.h"

namespace vantrel::selfupdate {

namespace {

using namespace std::chrono_literals;

// The whole of one request: connection, redirects and body.
constexpr std::chrono::nanoseconds kRequestTimeout = 600s;
// Dialling and the TLS handshake get 15 s each; libcurl bounds them as one connection phase.
constexpr std::chrono::nanoseconds kConnectTimeout = 30s;
constexpr std::chrono::nanoseconds kHeaderTimeout = 30s;
constexpr std::chrono::seconds kKeepAlive = 30s;
// The first request and at most four redirects.
constexpr int kMaxRequests = 5;

// Other 3xx codes, such as 304, count as final answers and end up reported as a plain HTTP status.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The length a response announces, when it announces one.
std::optional<std::int64_t> announcedLength(const platform::HttpResponse& response) {
  const auto text = response.header("Content-Length");
  if (!text) return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // The whole text must be one number that fits 64 bits. "12x" stops before the end and counts as
  // no announcement, so the size is then judged by the body alone.
  if (ec != std::errc() || end != text->data() + text->size() || n < 0) return std::nullopt;
  return n;
}

// A body above the limit is read only to one byte past it, so its true size is unknown and the
// text says "more than" the limit.
std::string sizeText(std::int64_t n, std::int64_t limit) {
  return n > limit ? "more than " + std::to_string(limit) : std::to_string(n);
}

bool refusedByTransport(const ErrorPtr& err) {
  const auto* http = dynamic_cast<const platform::HttpError*>(err.get());
  return http != nullptr && http->kind() == platform::HttpError::Kind::Refused;
}

}  // namespace

Result<ReleaseClient> NewClient(std::string_view origin, std::shared_ptr<platform::HttpTransport> transport) {
  const auto parsed = config::parseOriginURL(origin);
  if (!parsed || parsed->scheme != "https" || parsed->hostname.empty() || parsed->hasUserinfo ||
      !parsed->query.empty() || !parsed->fragment.empty() || parsed->path.find_first_not_of('/') != std::string::npos) {
    return makeError("download origin must be an HTTPS origin, got " + platform::quote(origin));
  }
  ReleaseClient client;
  const std::string& name = parsed->hostname;
  // An IPv6 name needs its brackets back before a port can follow: "::1" with port 8443 becomes
  // "[::1]:8443". A path of slashes is dropped here, because url() adds its own separator.
  client.host_ = name.find(':') != std::string::npos ? "[" + name + "]" : name;
  if (!parsed->port.empty()) client.host_ += ":" + parsed->port;
  client.origin_ = "https://" + client.host_;
  client.transport_ = std::move(transport);
  return client;
}

ReleaseClient New() {
  auto client = NewClient(config::kReleaseOrigin);
  // The build refuses an origin that would fail here.
  if (!client) std::abort();
  return std::move(client).value();
}

Result<std::string> ReleaseClient::get(const Context& parent, std::string_view path, std::int64_t limit,
                                       std::int64_t expected) const {
  const std::string address = url(path);
  // One deadline spans the whole redirect chain, since the same ctx goes into every round trip;
  // the connect and header limits are set on the request. The guard below cancels the context on
  // each way out.
  auto [ctx, cancel] = parent.withTimeout(kRequestTimeout);
  struct CancelOnExit {
    std::function<void()> cancel;
    ~CancelOnExit() { cancel(); }
  } cancelOnExit{cancel};

  platform::HttpRequest request;
  request.method = "GET";
  request.url = address;
  // One byte more than allowed, so that a body of exactly the limit can be told from a longer one:
  // with a limit of 65536, a size of 65537 means too large.
  request.bodyCap = static_cast<std::size_t>(limit) + 1;
  request.errorBodyCap = 0;
  request.connectTimeout = kConnectTimeout;
  request.headerTimeout = kHeaderTimeout;
  request.keepAlive = kKeepAlive;
  // Only a 200 of the right announced length has a body worth reading.
  request.onHeaders = [expected](const platform::HttpResponse& r) {
    if (r.status != 200) return false;
    const auto length = announcedLength(r);
    return expected < 0 || !length || *length == expected;
  };
  const auto& transport = transport_ ? transport_ : platform::defaultTransport();

  platform::HttpResponse response;
  for (int made = 1;; ++made) {
    auto answer = transport->roundTrip(ctx, request);
    if (!answer) {
      if (made == 1 && refusedByTransport(answer.error())) {
        return updateError(Kind::Network, "cannot request " + address, answer.error());
      }
      return updateError(Kind::Network, "cannot download " + address + ": " + answer.error()->message(),
                         answer.error());
    }
    const auto location = answer->header("Location");
    // A redirect status without a Location cannot be followed, so it leaves the loop as the final
    // response and fails the status check below.
    if (!isRedirect(answer->status) || !location) {
      response = std::move(*answer);
      break;
    }
    // Resolved against the URL just requested, not the first one, so a relative Location works at
    // any step of the chain. The messages keep naming the original address.
    auto next = platform::resolveReference(request.url, *location);
    if (!next) {
      return updateError(Kind::Network, "cannot download " + address + ": " + next.error()->message(), next.error());
    }
    std::shared_ptr<RedirectError> refusal;
    // The limit is tested on the answer: redirects in answers 1 to 4 are followed, and one in the
    // fifth answer is refused.
    if (made >= kMaxRequests) {
      // Host and port are compared as one text with host_, so a redirect to another port of the
      // same host is refused as well.
      refusal = std::make_shared<RedirectError>("too many redirects");
    } else if (next->scheme != "https" || next->host != host_) {
      refusal = std::make_shared<RedirectError>("redirect to " + next->scheme + "://" + next->host + " refused");
    }
    if (refusal) return updateError(Kind::Rejected, address + ": " + refusal->message(), refusal);
    request.url = next->url;
  }

  if (response.status == 404) return updateError(Kind::NotFound, address + " was not found");
  if (response.status != 200) {
    return updateError(Kind::Network, "cannot download " + address + ": HTTP " + std::to_string(response.status));
  }
  const std::string manifestSays = ", the manifest says " + std::to_string(expected) + "; nothing was changed";
  // Comes before the check of the body's own size: onHeaders has already turned such a response
  // down, so the body's size would say nothing useful, while the announced length gives the real
  // mismatch.
  if (const auto length = announcedLength(response); expected >= 0 && length && *length != expected) {
    return updateError(Kind::Rejected, address + " has " + std::to_string(*length) + " bytes" + manifestSays);
  }
  const auto n = static_cast<std::int64_t>(response.body.size());
  // Precedes the limit check because Download passes the same number as limit and expected: an
  // archive that is too long is thus Rejected, while an oversized manifest, with expected at -1,
  // becomes InvalidRelease.
  if (expected >= 0 && n != expected) {
    return updateError(Kind::Rejected, address + " has " + sizeText(n, limit) + " bytes" + manifestSays);
  }
  if (n > limit) {
    return updateError(Kind::InvalidRelease, address + " is larger than " + std::to_string(limit) + " bytes");
  }
  return std::move(response.body);
}

Result<Manifest> ReleaseClient::manifest(const Context& ctx, std::string_view path, std::string_view requested) const {
  auto body = get(ctx, path, kManifestLimit, -1);
  if (!body) {
    const auto* e = dynamic_cast<const Error*>(body.error().get());
    // Only a 404 for a version the caller named is reworded to name that version. Latest passes an
    // empty text and keeps the error with the address.
    if (!requested.empty() && e != nullptr && e->kind() == Kind::NotFound) {
      return updateError(Kind::NotFound, "release " + std::string(requested) + " was not found at " + Origin(),
                         e->cause());
    }
    return body.error();
  }
  const std::string address = url(path);
  auto m = decodeManifest(*body);
  if (!m) return updateError(Kind::InvalidRelease, address + " is not a valid release manifest", m.error());
  // Download builds a path from this version and Compare relies on its form, so it is checked
  // before the manifest is handed out.
  if (!IsRelease(m->Version) || m->Platforms.empty()) {
    return updateError(Kind::InvalidRelease, address + " has no valid version or platforms");
  }
  if (!requested.empty() && m->Version != requested) {
    return updateError(Kind::InvalidRelease, address + " names version " + m->Version);
  }
  return m;
}

Result<Manifest> ReleaseClient::Latest(const Context& ctx) const { return manifest(ctx, "cli/latest.json", ""); }

Result<Manifest> ReleaseClient::Release(const Context& ctx, std::string_view version) const {
  // The version becomes part of the request path, so the check must come first; it lets through
  // nothing but digits and two dots.
  if (!IsRelease(version)) {
    return updateError(Kind::InvalidRelease, "invalid version " + platform::quote(version) + "; use MAJOR.MINOR.PATCH");
  }
  return manifest(ctx, "cli/" + std::string(version) + "/manifest.json", version);
}

Result<std::string> ReleaseClient::Download(const Context& ctx, const Manifest& manifest, const Asset& asset) const {
  // The entry should come from Manifest::Asset, which holds Size between 1 and 128 MiB and File to
  // the expected name; neither rule is repeated here.
  auto bytes = get(ctx, "cli/" + manifest.Version + "/" + asset.File, asset.Size, asset.Size);
  if (!bytes) return bytes.error();
  auto digest = platform::sha256Hex(*bytes);
  if (!digest) {
    return updateError(Kind::Rejected, "cannot check the SHA-256 digest of " + asset.File + "; nothing was changed",
                       digest.error());
  }
  // Compared as text, which is why isDigest accepts lower-case digits only. Unpacking starts only
  // after the digest matches.
  if (*digest != asset.SHA256) {
    return updateError(Kind::Rejected, "SHA-256 mismatch for " + asset.File + " (expected " + asset.SHA256 + ", got " +
                                           *digest + "); nothing was changed");
  }
  auto executable = asset.File.ends_with(".zip")
                        ? extractZip(*bytes, executableInArchive(asset.File))
                        : extractTarGz(*bytes, executableInArchive(asset.File), kDecompressionBudget);
  if (!executable) return executable.error();
  // Hashing and unpacking take no context, so a cancellation during them is noticed here, before
  // the executable is handed out.
  if (auto ended = ctx.err()) {
    return updateError(Kind::Network, "self-update was cancelled or timed out; nothing was changed", ended);
  }
  return executable;
}

}  // namespace vantrel::selfupdate
