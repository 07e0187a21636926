/*
 * Builds JSON text by joining fixed pieces with the caller's strings, which go in unescaped.
 */
#pragma once
// One product of the catalogue as the service sends it, every key present.
#include <string>

namespace vantrel::testing {

// `id` lands inside quotes, so it must not hold a bare quote or backslash. `supportedPrice` is
// placed as raw JSON, so "null" gives a product without that price.
inline std::string productSample(
    const std::string& id,
    const std::string& supportedPrice = R"({"amount":"4.51","currency":"EUR","period":"month","tax":"excl"})") {
  return R"({"productId":")" + id +
         R"(","name":"CX22","highlight":true,"family":"shared","cpuArchitecture":{"value":"x86","short":"x86",)"
         R"("description":"Intel/AMD","order":1},"cpus":2,"memory":4,"disk":40,"provider":"hetzner",)"
         R"("providerProductId":"cx22","regions":["eu-central"],"countries":["DE"],"cities":["Nuremberg"],)"
         R"("datacenters":[{"name":"nbg1-dc3","city":"Nuremberg","country":"DE","monthlyPrice":null}],)"
         R"("supportedRegions":["eu-central"],"supportedCountries":["DE"],)"
         R"("supportedDatacenters":[{"name":"fsn1-dc14","city":"Falkenstein","country":"DE","monthlyPrice":)" +
         supportedPrice + "}]}";
}

// The caller puts the commas between several products; an empty string gives an empty list.
inline std::string catalogue(const std::string& products) { return R"({"products":[)" + products + "]}"; }

}  // namespace vantrel::testing
