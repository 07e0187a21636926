#include "commands/doctor/public_health.h"

#include "api/client.h"

namespace vantrel::commands::doctor {

Status HTTPPublicHealthChecker::Check(const Context& ctx, const std::string& origin) {
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .http = http_});
  if (!client) return client.error();
  api::Output out;
  if (Status failed =
          client->doLimited(ctx, "GET", "/public/health", nullptr, &out, {}, 0, 3, api::kDefaultBodyLimit)) {
    return failed;
  }
  // The answer is read as an object; null reads as an empty one.
  if (out && !out->root().isObject() && !out->root().isNull()) {
    return api::makeClientError("compatibility", "INVALID_JSON", "response JSON could not be decoded",
                                client->redactor());
  }
  return nullptr;
}

std::shared_ptr<PublicHealthChecker> NewHTTPPublicHealthChecker(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPPublicHealthChecker>(std::move(http));
}

}  // namespace vantrel::commands::doctor
