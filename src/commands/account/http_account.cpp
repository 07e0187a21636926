#include "commands/account/http_account.h"

#include "platform/exit_code.h"

namespace vantrel::commands::account {

ErrorPtr accountReadError(int exit) { return std::make_shared<AccountReadError>(exit); }

ErrorPtr mapAccountHTTPError(const ErrorPtr& err) {
  if (api::requestRefused(err)) return err;
  const auto* e = findInChain<api::Error>(err);
  if (e == nullptr) return accountReadError(exitcode::Compatibility);
  const int code = e->exitCode().value_or(exitcode::Internal);
  if (e->httpStatus == 403 || e->type == "authorization" || code == exitcode::Authorization)
    return accountReadError(exitcode::Authorization);
  if (e->httpStatus == 401 || e->type == "authentication" || code == exitcode::Authentication)
    return accountReadError(exitcode::Authentication);
  if (e->httpStatus >= 500 || e->retryable || code == exitcode::Retryable) return accountReadError(exitcode::Retryable);
  if (e->type == "network" || code == exitcode::Network)
    return api::keepTimeout(accountReadError(exitcode::Network), err);
  return accountReadError(exitcode::Compatibility);
}

Status accountGET(const Context& ctx, const std::optional<platform::HttpClient>& http, const std::string& origin,
                  const std::string& token, std::string_view path, api::Output* out, bool allow404) {
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http});
  if (!client) return accountReadError(exitcode::Compatibility);
  Status failed = client->doLimited(ctx, "GET", path, nullptr, out, {}, 0, 3, api::kDefaultBodyLimit);
  if (!failed) return nullptr;
  if (allow404) {
    if (const auto* e = findInChain<api::Error>(failed); e != nullptr && e->httpStatus == 404) return failed;
  }
  return mapAccountHTTPError(failed);
}

Result<std::shared_ptr<ProfileGetter>> NewHTTPProfileGetter(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<ProfileGetter>(std::make_shared<HTTPProfileGetter>(std::move(http)));
}

Result<std::shared_ptr<SubscriptionGetter>> NewHTTPSubscriptionGetter(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<SubscriptionGetter>(std::make_shared<HTTPSubscriptionGetter>(std::move(http)));
}

Result<std::shared_ptr<SubscriptionPlanLister>> NewHTTPSubscriptionPlanLister(
    std::optional<platform::HttpClient> http) {
  return std::shared_ptr<SubscriptionPlanLister>(std::make_shared<HTTPSubscriptionPlanLister>(std::move(http)));
}

}  // namespace vantrel::commands::account
