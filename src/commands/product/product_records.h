#pragma once
// The product catalogue's records: one runner product as the service offers it and as the
// product commands print it. Every key of a product, its CPU architecture, its datacenters and
// their prices must be sent spelled exactly, and nothing but a datacenter's price may be null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/runner/runner_records.h"
#include "platform/json_fields.h"

namespace vantrel::commands::product {

using runner::MonthlyPrice;

struct ProductCPUArchitecture {
  std::string Value;
  std::string Short;
  std::string Description;
  std::int64_t Order = 0;
};

struct ProductDatacenter {
  std::string Name;
  std::string City;
  std::string Country;
  std::optional<MonthlyPrice> Price;  // absent when the service gives no price
};

struct SafeProduct {
  std::string ProductID;  // unique within the catalogue, byte for byte
  std::string Name;
  bool Highlight = false;
  std::string Family;
  ProductCPUArchitecture CPUArchitecture;
  std::int64_t CPUs = 0;
  std::int64_t Memory = 0;
  std::int64_t Disk = 0;
  std::string Provider;
  std::string ProviderProductID;
  std::vector<std::string> Regions;
  std::vector<std::string> Countries;
  std::vector<std::string> Cities;
  std::vector<ProductDatacenter> Datacenters;
  std::vector<std::string> SupportedRegions;
  std::vector<std::string> SupportedCountries;
  std::vector<ProductDatacenter> SupportedDatacenters;  // where the product can be booked
};

namespace fields {
using json::field;
using json::Key;
using json::Read;
using json::record;

inline constexpr auto kPrice =
    json::fields<MonthlyPrice>(field("amount", &MonthlyPrice::Amount, Key::Exact, Read::Required),
                               field("currency", &MonthlyPrice::Currency, Key::Exact, Read::Required),
                               field("period", &MonthlyPrice::Period, Key::Exact, Read::Required),
                               field("tax", &MonthlyPrice::Tax, Key::Exact, Read::Required));

inline constexpr auto kCPUArchitecture = json::fields<ProductCPUArchitecture>(
    field("value", &ProductCPUArchitecture::Value, Key::Exact, Read::Required),
    field("short", &ProductCPUArchitecture::Short, Key::Exact, Read::Required),
    field("description", &ProductCPUArchitecture::Description, Key::Exact, Read::Required),
    field("order", &ProductCPUArchitecture::Order, Key::Exact, Read::Required));

inline constexpr auto kDatacenter = json::fields<ProductDatacenter>(
    field("name", &ProductDatacenter::Name, Key::Exact, Read::Required),
    field("city", &ProductDatacenter::City, Key::Exact, Read::Required),
    field("country", &ProductDatacenter::Country, Key::Exact, Read::Required),
    record("monthlyPrice", &ProductDatacenter::Price, kPrice, Key::Exact, Read::Nullable));

}  // namespace fields

inline constexpr auto kSafeProductFields = json::fields<SafeProduct>(
    json::field("productId", &SafeProduct::ProductID, json::Key::Exact, json::Read::Required),
    json::field("name", &SafeProduct::Name, json::Key::Exact, json::Read::Required),
    json::field("highlight", &SafeProduct::Highlight, json::Key::Exact, json::Read::Required),
    json::field("family", &SafeProduct::Family, json::Key::Exact, json::Read::Required),
    json::record("cpuArchitecture", &SafeProduct::CPUArchitecture, fields::kCPUArchitecture, json::Key::Exact,
                 json::Read::Required),
    json::field("cpus", &SafeProduct::CPUs, json::Key::Exact, json::Read::Required),
    json::field("memory", &SafeProduct::Memory, json::Key::Exact, json::Read::Required),
    json::field("disk", &SafeProduct::Disk, json::Key::Exact, json::Read::Required),
    json::field("provider", &SafeProduct::Provider, json::Key::Exact, json::Read::Required),
    json::field("providerProductId", &SafeProduct::ProviderProductID, json::Key::Exact, json::Read::Required),
    json::field("regions", &SafeProduct::Regions, json::Key::Exact, json::Read::Required),
    json::field("countries", &SafeProduct::Countries, json::Key::Exact, json::Read::Required),
    json::field("cities", &SafeProduct::Cities, json::Key::Exact, json::Read::Required),
    json::record("datacenters", &SafeProduct::Datacenters, fields::kDatacenter, json::Key::Exact, json::Read::Required),
    json::field("supportedRegions", &SafeProduct::SupportedRegions, json::Key::Exact, json::Read::Required),
    json::field("supportedCountries", &SafeProduct::SupportedCountries, json::Key::Exact, json::Read::Required),
    json::record("supportedDatacenters", &SafeProduct::SupportedDatacenters, fields::kDatacenter, json::Key::Exact,
                 json::Read::Required));

inline json::Value toJson(const SafeProduct& p) { return json::toValue(p, kSafeProductFields); }
inline json::Value toJson(const ProductDatacenter& d) { return json::toValue(d, fields::kDatacenter); }

// One product of the catalogue's answer, when every key, type and null rule holds.
std::optional<SafeProduct> decodeProduct(json::JsonRef object);
// The catalogue answer, an object whose `products` is an array of valid products with distinct
// ids, in the order sent. All or nothing.
std::optional<std::vector<SafeProduct>> productsFromWire(json::JsonRef answer);

}  // namespace vantrel::commands::product
