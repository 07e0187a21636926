#pragma once
// The two provider listers: the SSH keys of a cloud account by a cloud token (one POST on an HTTP
// client of the lister's own), and the organization's saved credentials with the keys each
// reaches (reads through the API client). The Hetzner lister serves the Hetzner SSH-key slot and
// the saved-token slot of the Invocation, the DigitalOcean lister its two slots alike.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core/invocation.h"
#include "commands/core/service_error.h"
#include "commands/provider/provider_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::provider {

// Every failure of the listers is a ServiceError of this kind, with an exit code; a kept code
// brings the problem's `provider` and redacted `detail` in its details.
inline constexpr const char* kProviderErrorKind = "providerHetznerHTTPError";

// The keys of a cloud account, by a token of that cloud.
class ProviderSSHKeyLister {
 public:
  virtual ~ProviderSSHKeyLister() = default;
  virtual Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& cloudToken) = 0;
};
class ProviderHetznerSSHKeyLister : public ProviderSSHKeyLister {};
class ProviderDigitalOceanSSHKeyLister : public ProviderSSHKeyLister {};

class HetznerTokenLister {
 public:
  virtual ~HetznerTokenLister() = default;
  virtual Result<std::vector<SafeHetznerToken>> ListTokens(const Context& ctx, const std::string& origin,
                                                           const std::string& token) = 0;
  virtual Result<std::vector<SafeSSHKey>> TokenSSHKeys(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& tokenId) = 0;
};

class DigitalOceanConnectionLister {
 public:
  virtual ~DigitalOceanConnectionLister() = default;
  virtual Result<std::vector<SafeSSHKey>> ConnectionSSHKeys(const Context& ctx, const std::string& origin,
                                                            const std::string& token,
                                                            const std::string& connectionId) = 0;
  virtual Result<std::vector<SafeDigitalOceanConnection>> ListConnections(const Context& ctx, const std::string& origin,
                                                                          const std::string& token) = 0;
};

// The provider HTTP client: a copy of `http` (a default client when absent) whose overall time-out
// is 30 s when it has none. The transport never follows a redirect: a 3xx is the answer.
platform::HttpClient newProviderHTTPClient(std::optional<platform::HttpClient> http = std::nullopt);

// The URL of a provider call: the origin's scheme and host with `path`. The origin must be
// https, or http to localhost or a loopback address, with a host and without user, query or
// fragment; otherwise nothing.
std::optional<std::string> providerEndpoint(std::string_view origin, std::string_view path);

// POST /rest/provider/hetzner/sshkeys {"hetznerAuthToken"}; GET /rest/provider/hetzner/tokens
// and /rest/provider/hetzner/tokens/{id}/sshkeys (3 attempts, 64 KiB; a refused id is not sent).
class HTTPProviderHetznerSSHKeyLister final : public ProviderHetznerSSHKeyLister, public HetznerTokenLister {
 public:
  explicit HTTPProviderHetznerSSHKeyLister(platform::HttpClient http) : http_(std::move(http)) {}
  Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                       const std::string& cloudToken) override;
  Result<std::vector<SafeHetznerToken>> ListTokens(const Context& ctx, const std::string& origin,
                                                   const std::string& token) override;
  Result<std::vector<SafeSSHKey>> TokenSSHKeys(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& tokenId) override;

 private:
  platform::HttpClient http_;
};

// POST /rest/provider/digitalocean/sshkeys {"providerAuthToken"}; GET
// /rest/provider/digitalocean/connections and .../connections/{id}/sshkeys.
class HTTPProviderDigitalOceanSSHKeyLister final : public ProviderDigitalOceanSSHKeyLister,
                                                   public DigitalOceanConnectionLister {
 public:
  explicit HTTPProviderDigitalOceanSSHKeyLister(platform::HttpClient http) : http_(std::move(http)) {}
  Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                       const std::string& cloudToken) override;
  Result<std::vector<SafeSSHKey>> ConnectionSSHKeys(const Context& ctx, const std::string& origin,
                                                    const std::string& token, const std::string& connectionId) override;
  Result<std::vector<SafeDigitalOceanConnection>> ListConnections(const Context& ctx, const std::string& origin,
                                                                  const std::string& token) override;

 private:
  platform::HttpClient http_;
};

// Over newProviderHTTPClient(http); never fail.
Result<std::shared_ptr<HTTPProviderHetznerSSHKeyLister>> NewHTTPProviderHetznerSSHKeyLister(
    std::optional<platform::HttpClient> http = std::nullopt);
Result<std::shared_ptr<HTTPProviderDigitalOceanSSHKeyLister>> NewHTTPProviderDigitalOceanSSHKeyLister(
    std::optional<platform::HttpClient> http = std::nullopt);

// The Invocation's saved-credential listers, or a lister made now when the slot is empty.
std::shared_ptr<HetznerTokenLister> hetznerTokenLister(const core::Invocation& inv);
std::shared_ptr<DigitalOceanConnectionLister> digitalOceanConnectionLister(const core::Invocation& inv);

// How each call reports failures (see provider_errors.h for the commands' side).
extern const core::ErrorTable kHetznerKeyPostErrors;             // the Hetzner POST
extern const core::ErrorTable kDigitalOceanKeyPostErrors;        // the DigitalOcean POST
extern const core::ErrorTable kProviderAPIErrors;                // any API error: by its exit class
extern const core::ErrorTable kHetznerTokenErrors;               // saved tokens and their keys
extern const core::ErrorTable kDigitalOceanConnectionErrors;     // the connection list
extern const core::ErrorTable kDigitalOceanConnectionUseErrors;  // the keys of one connection

}  // namespace vantrel::commands::provider
