/*
 * Decodes product records and the catalogue answer around them, refusing the catalogue as a whole
 * when decoding fails or an id occurs twice.
 */
#include "commands/product/product_records.h"

#include <set>
#include <string_view>

namespace vantrel::commands::product {

namespace {

struct Catalogue {
  std::vector<SafeProduct> Products;
};

// Other members of the answer are ignored; `products` is matched in any letter case.
inline constexpr auto kCatalogueFields = json::fields<Catalogue>(
    json::record("products", &Catalogue::Products, kSafeProductFields, json::Key::AnyCase, json::Read::Required));

}  // namespace

std::optional<SafeProduct> decodeProduct(json::JsonRef object) { return json::decoded(object, kSafeProductFields); }

std::optional<std::vector<SafeProduct>> productsFromWire(json::JsonRef answer) {
  std::optional<Catalogue> catalogue = json::decoded(answer, kCatalogueFields);
  if (!catalogue) return std::nullopt;
  // The views point into the decoded products, which stay in place until the loop ends; the vector
  // is moved out only afterwards. Ids "a", "b", "a" fail at the third insert.
  std::set<std::string_view> ids;
  for (const SafeProduct& p : catalogue->Products) {
    if (!ids.insert(p.ProductID).second) return std::nullopt;
  }
  return std::move(catalogue->Products);
}

}  // namespace vantrel::commands::product
