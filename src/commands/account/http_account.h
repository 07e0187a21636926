#pragma once
// The account reads: the user's own profile, the current subscription and the plans on offer.
// One HTTP service serves all three, with one error table; the answers are read by their
// records' tables (account_records.h) and any deviation is exit 13. No service text or code
// survives into their errors.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/verifier.h"
#include "commands/account/account_records.h"
#include "commands/core/service_error.h"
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

// ProfileGetter and SubscriptionGetter name their reads `Get` with the same arguments; these give
// each read a name of its own, so that one class can serve both slots.
class ProfileRead : public ProfileGetter {
 public:
  Result<vantrel::auth::SafeIdentity> Get(const Context& ctx, const std::string& origin,
                                          const std::string& token) final {
    return GetProfile(ctx, origin, token);
  }
  virtual Result<vantrel::auth::SafeIdentity> GetProfile(const Context& ctx, const std::string& origin,
                                                         const std::string& token) = 0;
};

class SubscriptionRead : public SubscriptionGetter {
 public:
  Result<std::optional<SubscriptionResponse>> Get(const Context& ctx, const std::string& origin,
                                                  const std::string& token) final {
    return GetSubscription(ctx, origin, token);
  }
  virtual Result<std::optional<SubscriptionResponse>> GetSubscription(const Context& ctx, const std::string& origin,
                                                                      const std::string& token) = 0;
};

// The three account reads over HTTP: GET /rest/user/me, /rest/subscription and /rest/billing/plans,
// each with 3 attempts and a 64 KiB limit, and a fresh API client per call. Every failure is an
// account read error (kAccountErrors): its text is always "account request failed", only the exit
// code (and a time-out marker) tells what happened.
class HTTPAccountService final : public ProfileRead, public SubscriptionRead, public SubscriptionPlanLister {
 public:
  // Without an HTTP client the API client makes its own.
  explicit HTTPAccountService(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Result<vantrel::auth::SafeIdentity> GetProfile(const Context& ctx, const std::string& origin,
                                                 const std::string& token) override;
  // A 404 is no subscription, unless its code is ORGANIZATION_NOT_FOUND (exit 5).
  Result<std::optional<SubscriptionResponse>> GetSubscription(const Context& ctx, const std::string& origin,
                                                              const std::string& token) override;
  Result<std::vector<SubscriptionPlan>> List(const Context& ctx, const std::string& origin,
                                             const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
Result<std::shared_ptr<HTTPAccountService>> NewHTTPAccountService(
    std::optional<platform::HttpClient> http = std::nullopt);

// The errors of the account reads and of the organization lister: 403 or authorization 4; 401 or
// authentication 3; 5xx or retryable 8; network or time-out 9 (time-out kept); anything else, and a
// failure that is no API error, 13.
extern const core::ErrorTable kAccountErrors;

// The account read error with this exit code.
ErrorPtr accountReadError(int exit);
// A failed call as kAccountErrors reports it.
ErrorPtr mapAccountHTTPError(const ErrorPtr& err);

}  // namespace vantrel::commands::account
