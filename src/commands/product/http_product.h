#pragma once
// The product catalogue over HTTP: GET /rest/product/gitlab, read without an organization scope,
// strictly decoded. The runner and burst-runner commands look products up through it too.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/core/service_error.h"
#include "commands/product/product_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::product {

class ProductLister {
 public:
  virtual ~ProductLister() = default;
  // The whole catalogue in the service's order, or a productListerError carrying only an exit code.
  virtual Result<std::vector<SafeProduct>> List(const Context& ctx, const std::string& origin,
                                                const std::string& token) = 0;
};

inline constexpr const char* kProductListerErrorKind = "productListerError";

// 3 attempts, 4 MiB. One invalid product or a repeated id refuses the whole catalogue (exit 13).
class HTTPProductLister final : public ProductLister {
 public:
  // Without an HTTP client the API client makes its own.
  explicit HTTPProductLister(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<std::vector<SafeProduct>> List(const Context& ctx, const std::string& origin,
                                        const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
Result<std::shared_ptr<HTTPProductLister>> NewHTTPProductLister(
    std::optional<platform::HttpClient> http = std::nullopt);

// How the catalogue read reports failures: "product request failed" with exit 3, 4, 8, 9 or 13;
// the service's texts are not kept.
extern const core::ErrorTable kProductListErrors;

}  // namespace vantrel::commands::product
