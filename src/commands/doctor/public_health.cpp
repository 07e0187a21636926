#include "commands/doctor/public_health.h"

#include "commands/core/operation.h"

namespace vantrel::commands::doctor {

namespace {

// No token and no error table: every failure is the API client's own.
const core::Operation kPublicHealth{.path = "/public/health", .attempts = 3, .answer = core::Answer::Optional};

const std::string kNoToken;

// The answer is read as an object; null and no body read as an empty one.
std::optional<bool> healthAnswer(json::JsonRef v) {
  if (v.present() && !v.isObject() && !v.isNull()) return std::nullopt;
  return true;
}

}  // namespace

Status HTTPPublicHealthChecker::Check(const Context& ctx, const std::string& origin) {
  auto answer = core::perform(ctx, {origin, kNoToken, http_}, kPublicHealth, {}, healthAnswer);
  return answer ? nullptr : answer.error();
}

std::shared_ptr<PublicHealthChecker> NewHTTPPublicHealthChecker(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPPublicHealthChecker>(std::move(http));
}

}  // namespace vantrel::commands::doctor
