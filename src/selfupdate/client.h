#pragma once
// The release client: reads the program's own releases from the release download origin, checks
// them against their manifest and takes the executable out of the archive, all in memory. It
// has an HTTP client of its own and sends no token and no header of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"
#include "selfupdate/release.h"

namespace vantrel::selfupdate {

// Every failure of a call is a selfupdate::Error (error.h). A client keeps no state between
// calls and may serve any number of them.
class ReleaseClient {
 public:
  // The origin: "https://" and the host, with the port when one was given.
  const std::string& Origin() const { return origin_; }
  // The address of a path relative to the origin.
  std::string url(std::string_view path) const { return origin_ + "/" + std::string(path); }

  // The latest release's manifest ("cli/latest.json").
  Result<Manifest> Latest(const Context& ctx) const;
  // The manifest of `version`, which must be MAJOR.MINOR.PATCH (refused before any request).
  Result<Manifest> Release(const Context& ctx, std::string_view version) const;
  // The executable of `asset`: its archive fetched from the manifest's version and file, its
  // size and SHA-256 digest checked, the executable taken out.
  Result<std::string> Download(const Context& ctx, const Manifest& manifest, const Asset& asset) const;

 private:
  friend Result<ReleaseClient> NewClient(std::string_view origin, std::shared_ptr<platform::HttpTransport> transport);
  ReleaseClient() = default;

  // The one request: a GET of `path` whose body may hold `limit` bytes and, with `expected` 0 or
  // more, must hold exactly that many.
  Result<std::string> get(const Context& ctx, std::string_view path, std::int64_t limit, std::int64_t expected) const;
  Result<Manifest> manifest(const Context& ctx, std::string_view path, std::string_view requested) const;

  std::string origin_;
  std::string host_;  // as written, with the port when one was given
  std::shared_ptr<platform::HttpTransport> transport_;
};

// A client for `origin`, which must be an HTTPS origin (a path of "/" characters at most, no
// user information, query or fragment); otherwise a plain error. A null transport is the
// program's own.
Result<ReleaseClient> NewClient(std::string_view origin, std::shared_ptr<platform::HttpTransport> transport = nullptr);

// The client for the built-in release download origin.
ReleaseClient New();

}  // namespace vantrel::selfupdate
