/*
 * Answers the three product commands from one full catalogue read. Each run function calls
 * readCatalogue, which opens the session before asking the lister; get and locations then pick one
 * product from the result in memory. Failures are turned into command errors on the way, and
 * success writes the profile and origin beside the requested data.
 */
#include "commands/product/product_commands.h"

#include <vector>

#include "commands/core/render.h"
#include "commands/core/session.h"
#include "commands/product/http_product.h"
#include "platform/exit_code.h"

namespace vantrel::commands::product {

namespace {

core::CliErrorPtr incompatibleProducts(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::Compatibility, id, "compatibility", "INCOMPATIBLE_RESPONSE",
                                          "product response is incompatible");
}

// Keeps the session with the products because the output needs its profile and origin after the
// read.
struct Catalogue {
  core::Session session;
  std::vector<SafeProduct> products;
};

// The session without organization scope and the whole catalogue.
Result<Catalogue> readCatalogue(core::Env& env) {
  auto session = core::runnerReadSession(env);
  if (!session) return session.error();
  if (!env.inv.ProductLister) return core::configErr(env.id, "product lister is unavailable");
  auto products = env.inv.ProductLister->List(env.context, session->origin, session->token);
  if (!products) return mapProductCommandError(env.id, products.error());
  return Catalogue{std::move(*session), std::move(*products)};
}

// The one product whose id is `id` byte for byte.
Result<const SafeProduct*> findProduct(const std::string& cmd, const std::vector<SafeProduct>& products,
                                       const std::string& id) {
  // The scan goes on after the first hit so that a second product with the same id is noticed.
  // productsFromWire already refuses repeats, but ProductLister is an interface and another
  // implementation need not.
  const SafeProduct* found = nullptr;
  for (const SafeProduct& p : products) {
    if (p.ProductID != id) continue;
    if (found != nullptr) return incompatibleProducts(cmd);
    found = &p;
  }
  if (found == nullptr) {
    return std::make_shared<core::CliError>(exitcode::NotFound, cmd, "not_found", "NOT_FOUND", "product was not found");
  }
  // The pointer refers to an element of the caller's vector, so that vector must stay alive and
  // unchanged while it is used; the run functions hold it in `read` until they return.
  return found;
}

}  // namespace

core::CliErrorPtr mapProductCommandError(const std::string& id, const ErrorPtr& err) {
  // Takes the exit code from the first error that carries one, and without one reports the lister
  // as unavailable. The dereference below relies on the returned error having a code.
  const Error* coded = firstWithExitCode(err);
  if (coded == nullptr) return core::configErr(id, "product lister is unavailable");
  const int exit = *coded->exitCode();
  // Compatibility is singled out so that a refused catalogue gives the same message as a duplicate
  // found by findProduct. Other codes keep the original error as their cause.
  if (exit == exitcode::Compatibility) return incompatibleProducts(id);
  return core::cliErrorFromCause(id, exit, err);
}

Result<ProductGetOptions> parseProductGet(const core::Flags& flags) { return ProductGetOptions{flags.text("id")}; }

Status runProductList(const core::NoOptions&, core::Env& env) {
  auto read = readCatalogue(env);
  if (!read) return read.error();
  return core::writeSuccess(env.out, env.id,
                            json::sortedObject({{"profile", read->session.profile},
                                                {"origin", read->session.origin},
                                                {"products", json::toValue(read->products, kSafeProductFields)}}));
}

Status runProductGet(const ProductGetOptions& o, core::Env& env) {
  auto read = readCatalogue(env);
  if (!read) return read.error();
  auto product = findProduct(env.id, read->products, o.id);
  if (!product) return product.error();
  return core::writeSuccess(
      env.out, env.id,
      json::sortedObject(
          {{"profile", read->session.profile}, {"origin", read->session.origin}, {"product", toJson(**product)}}));
}

Status runProductLocations(const ProductGetOptions& o, core::Env& env) {
  auto read = readCatalogue(env);
  if (!read) return read.error();
  auto product = findProduct(env.id, read->products, o.id);
  if (!product) return product.error();
  // Writes the id from the matched product, which equals the one asked for, and its datacenters
  // instead of the full record.
  return core::writeSuccess(
      env.out, env.id,
      json::sortedObject({{"profile", read->session.profile},
                          {"origin", read->session.origin},
                          {"productId", (*product)->ProductID},
                          {"locations", json::toValue((*product)->SupportedDatacenters, fields::kDatacenter)}}));
}

void configureProductList(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runProductList);
}

void configureProductGet(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(parseProductGet, runProductGet);
}

void configureProductLocations(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  // Uses the same parser as product get, since both commands need just the product id.
  leaf.bind(parseProductGet, runProductLocations);
}

}  // namespace vantrel::commands::product
