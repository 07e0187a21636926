#pragma once
// product list, product get and product locations: the whole catalogue, one product by its
// exact id, or the datacenters where one product can be booked.
#include <string>

#include "commands/core/bind.h"
#include "commands/core/errors.h"

namespace vantrel::commands::product {

struct ProductGetOptions {
  std::string id;  // as given, untrimmed
};
Result<ProductGetOptions> parseProductGet(const core::Flags& flags);

Status runProductList(const core::NoOptions& options, core::Env& env);
Status runProductGet(const ProductGetOptions& options, core::Env& env);
Status runProductLocations(const ProductGetOptions& options, core::Env& env);

// A failed catalogue read as the product commands report it: 3, 4, 8 and 9 as the generic
// errors (or the time-out), 13 "product response is incompatible", anything else exit 12.
core::CliErrorPtr mapProductCommandError(const std::string& id, const ErrorPtr& err);

void configureProductList(core::Leaf& leaf);
void configureProductGet(core::Leaf& leaf);
void configureProductLocations(core::Leaf& leaf);

}  // namespace vantrel::commands::product
