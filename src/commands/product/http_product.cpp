/*
 * Reads the product catalogue with one declared GET operation and classes its failures by a table
 * of rows. core::perform sends the request and passes the answer to productsFromWire, whose empty
 * result means that the whole catalogue is refused.
 */
#include "commands/product/http_product.h"

#include "commands/core/operation.h"
#include "platform/exit_code.h"

namespace vantrel::commands::product {

namespace {

using core::ErrorRow;
using core::ErrorThen;

// 4 * 1024 * 1024 is 4,194,304 bytes, the largest catalogue answer accepted.
constexpr std::size_t kCatalogueLimit = 4 * 1024 * 1024;

// Only the exit code matters to the commands; type and code name the class for the debug form.
constexpr ErrorRow kListRows[] = {
    {{.status = {403}}, {exitcode::Authorization, "authorization", "FORBIDDEN"}},
    {{.status = {401}}, {exitcode::Authentication, "authentication", "UNAUTHENTICATED"}},
    {{.status = {423}}, {exitcode::Authentication, "authentication", "UNAUTHENTICATED"}},
    {{.types = {"authentication"}}, {exitcode::Authentication, "authentication", "UNAUTHENTICATED"}},
    {{.status = core::kServerStatus}, {exitcode::Retryable, "retryable", "RETRYABLE"}},
    {{.retryable = true}, {exitcode::Retryable, "retryable", "RETRYABLE"}},
    {{.exit = {exitcode::Authentication}}, {exitcode::Authentication, "authentication", "UNAUTHENTICATED"}},
    {{.exit = {exitcode::Retryable}}, {exitcode::Retryable, "retryable", "RETRYABLE"}},
    {{.types = {"network"}}, {exitcode::Network, "network", "NETWORK"}},
    {{.exit = {exitcode::Network}}, {exitcode::Network, "network", "NETWORK"}},
};

// Taking the address of kProductListErrors before its definition below works because the header
// declares it extern.
const core::Operation kListProducts{
    .path = "/rest/product/gitlab", .attempts = 3, .limit = kCatalogueLimit, .errors = &kProductListErrors};

}  // namespace

// That extern declaration also gives this const object external linkage, which a namespace-scope
// const would otherwise lack. A failure that fits no row takes the fallback, so it is reported as
// an incompatible response.
const core::ErrorTable kProductListErrors{
    .kind = kProductListerErrorKind,
    .text = "product request failed",
    .rows = kListRows,
    .fallback = {exitcode::Compatibility, "compatibility", "INCOMPATIBLE_RESPONSE"},
};

Result<std::vector<SafeProduct>> HTTPProductLister::List(const Context& ctx, const std::string& origin,
                                                         const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListProducts, {}, productsFromWire);
}

Result<std::shared_ptr<HTTPProductLister>> NewHTTPProductLister(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPProductLister>(std::move(http));
}

}  // namespace vantrel::commands::product
