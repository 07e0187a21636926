#pragma once
// The service's unauthenticated health endpoint, for `doctor`.
#include <memory>
#include <optional>
#include <string>

#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::doctor {

// Abstract so `doctor` can be tested without a service.
class PublicHealthChecker {
 public:
  virtual ~PublicHealthChecker() = default;
  // Null when the service at `origin` answered its health check with success.
  virtual Status Check(const Context& ctx, const std::string& origin) = 0;
};

// GET /public/health without a token: 3 attempts, 64 KiB, any 2xx, an empty body accepted, any
// other body must be a JSON object. A refused origin is the API client's error.
class HTTPPublicHealthChecker final : public PublicHealthChecker {
 public:
  explicit HTTPPublicHealthChecker(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Status Check(const Context& ctx, const std::string& origin) override;

 private:
  std::optional<platform::HttpClient> http_;
};

std::shared_ptr<PublicHealthChecker> NewHTTPPublicHealthChecker(
    std::optional<platform::HttpClient> http = std::nullopt);

}  // namespace vantrel::commands::doctor
