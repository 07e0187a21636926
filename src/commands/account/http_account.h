#pragma once
// The account reads: the user's own profile, the current subscription and the plans on offer.
// The three HTTP adapters share one request step, one error mapping and one rule for answers:
// every documented key present spelled exactly, then a case-insensitive typed read; any
// deviation is exit 13. No service text or code survives into their errors.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "auth/verifier.h"
#include "commands/account/account_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::account {

// The Invocation's account readers; abstract so commands can be tested without a service. Every
// failure carries an exit code.
class ProfileGetter {
 public:
  virtual ~ProfileGetter() = default;
  // The user the token belongs to, with the token's facts (GET /rest/user/me).
  virtual Result<vantrel::auth::SafeIdentity> Get(const Context& ctx, const std::string& origin,
                                                  const std::string& token) = 0;
};

class SubscriptionGetter {
 public:
  virtual ~SubscriptionGetter() = default;
  // The current subscription, or nullopt when there is none (GET /rest/subscription).
  virtual Result<std::optional<SubscriptionResponse>> Get(const Context& ctx, const std::string& origin,
                                                          const std::string& token) = 0;
};

class SubscriptionPlanLister {
 public:
  virtual ~SubscriptionPlanLister() = default;
  // The plans in the service's order (GET /rest/billing/plans).
  virtual Result<std::vector<SubscriptionPlan>> List(const Context& ctx, const std::string& origin,
                                                     const std::string& token) = 0;
};

class HTTPProfileGetter final : public ProfileGetter {
 public:
  explicit HTTPProfileGetter(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<vantrel::auth::SafeIdentity> Get(const Context& ctx, const std::string& origin,
                                          const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

class HTTPSubscriptionGetter final : public SubscriptionGetter {
 public:
  explicit HTTPSubscriptionGetter(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  // A 404 is no subscription, unless its code is ORGANIZATION_NOT_FOUND (exit 5).
  Result<std::optional<SubscriptionResponse>> Get(const Context& ctx, const std::string& origin,
                                                  const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

class HTTPSubscriptionPlanLister final : public SubscriptionPlanLister {
 public:
  explicit HTTPSubscriptionPlanLister(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<std::vector<SubscriptionPlan>> List(const Context& ctx, const std::string& origin,
                                             const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fail; without an HTTP client the API client makes its own.
Result<std::shared_ptr<ProfileGetter>> NewHTTPProfileGetter(std::optional<platform::HttpClient> http = std::nullopt);
Result<std::shared_ptr<SubscriptionGetter>> NewHTTPSubscriptionGetter(
    std::optional<platform::HttpClient> http = std::nullopt);
Result<std::shared_ptr<SubscriptionPlanLister>> NewHTTPSubscriptionPlanLister(
    std::optional<platform::HttpClient> http = std::nullopt);

// Every failure of an account read: the text is always "account request failed"; only the exit
// code (and a time-out marker around it) tells what happened.
class AccountReadError final : public Error {
 public:
  explicit AccountReadError(int exit) : exit(exit) {}
  std::string message() const override { return "account request failed"; }
  std::optional<int> exitCode() const override { return exit; }
  const int exit;
};
ErrorPtr accountReadError(int exit);

// GET `path` with 3 attempts and a 64 KiB limit, the answer decoded into `out`. A refused origin
// is exit 13; with `allow404` a 404 API error comes back unchanged; any other failure goes
// through mapAccountHTTPError.
Status accountGET(const Context& ctx, const std::optional<platform::HttpClient>& http, const std::string& origin,
                  const std::string& token, std::string_view path, api::Output* out, bool allow404);
// 403 or authorization 4; 401 or authentication 3; 5xx or retryable 8; network or time-out 9
// (time-out kept); anything else, and a failure that is no API error, 13.
ErrorPtr mapAccountHTTPError(const ErrorPtr& err);

}  // namespace vantrel::commands::account
