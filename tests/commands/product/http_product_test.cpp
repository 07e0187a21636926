/*
 * Reads the product catalogue over HTTP from a fake service and checks what the lister accepts,
 * refuses and reports. A test scripts the one path, calls List, mostly through listFrom, and looks
 * at the products or the error. Decoding is strict: one faulty product makes the whole call fail
 * with exit 13, so no partial catalogue comes back. A failed call keeps an exit code and a fixed
 * message in place of the service's own code.
 */
#include "commands/product/http_product.h"

#include <gtest/gtest.h>

#include "commands/runner/runner_adapter_fixture.h"
#include "support/fake_service.h"
#include "support/product_sample.h"

namespace vantrel::commands::product {
namespace {

using vantrel::testing::catalogue;
using vantrel::testing::FakeService;
using vantrel::testing::productSample;

Result<std::vector<SafeProduct>> listFrom(const FakeService& svc) {
  auto lister = NewHTTPProductLister();
  EXPECT_TRUE(lister.ok());
  return (*lister)->List(Context{}, svc.url(), "tok");
}

// The sample with one edit: `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
  // The search stops at the first match, so an edit touches one place. The check on the position
  // catches an edit whose text is not in the sample.
  std::string p = productSample("cx22");
  const auto at = p.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return p.replace(at, from.size(), to);
}

TEST(HTTPProductListerTest, ReadsTheCatalogueWithoutOrganizationInTheServiceOrder) {
  FakeService svc;
  // The unknown member "extra" is ignored. "b" and "B" are two different ids, and they keep the
  // order of the answer, which a sort by bytes would turn round.
  svc.on("GET", "/rest/product/gitlab")
      .json(R"({"extra":1,"products":[)" + productSample("b") + "," + productSample("B") + "]}");
  auto products = listFrom(svc);
  ASSERT_TRUE(products.ok()) << products.error()->message();
  ASSERT_EQ(products->size(), 2u);
  EXPECT_EQ((*products)[0].ProductID, "b");
  EXPECT_EQ((*products)[1].ProductID, "B");
  const SafeProduct& p = (*products)[0];
  EXPECT_EQ(p.CPUArchitecture.Order, 1);
  // A price may be missing in one list and present in the other. The amount stays text, "4.51", so
  // no rounding can touch it.
  EXPECT_FALSE(p.Datacenters[0].Price.has_value());
  ASSERT_TRUE(p.SupportedDatacenters[0].Price.has_value());
  EXPECT_EQ(p.SupportedDatacenters[0].Price->Amount, "4.51");
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer tok");
  EXPECT_FALSE(svc.requests()[0].hasHeader("X-Organization-Id"));

  // Printed in field order, a missing price as null.
  EXPECT_EQ(json::encode(toJson(p.Datacenters[0])),
            R"({"name":"nbg1-dc3","city":"Nuremberg","country":"DE","monthlyPrice":null})");
  EXPECT_EQ(json::encode(toJson(p)).substr(0, 60), R"({"productId":"b","name":"CX22","highlight":true,"family":"sh)");
}

TEST(HTTPProductListerTest, EmptyCatalogueIsAnEmptyList) {
  FakeService svc;
  // The outer member is accepted with a capital, in contrast to "SupportedCountries" and "Tax"
  // inside a product, which the next test expects to be refused.
  svc.on("GET", "/rest/product/gitlab").json(R"({"Products":[]})");
  auto products = listFrom(svc);
  ASSERT_TRUE(products.ok()) << products.error()->message();
  EXPECT_TRUE(products->empty());
}

TEST(HTTPProductListerTest, OneBadProductRefusesTheWholeCatalogue) {
  const std::string good = productSample("a");
  // A missing or null list is refused, though an empty one is fine. Inside a product, monthlyPrice
  // may be null but not left out, an amount must be text and cpus a whole number. Two products
  // with the same id refuse the catalogue as well.
  const std::string cases[] = {
      R"({})",
      R"({"products":null})",
      R"({"products":{}})",
      "",
      catalogue(good + "," + productSample("a")),
      catalogue(edited(R"("supportedCountries":["DE"],)", "")),
      catalogue(edited(R"("supportedCountries":["DE"])", R"("supportedCountries":null)")),
      catalogue(edited(R"("supportedCountries")", R"("SupportedCountries")")),
      catalogue(edited(R"(,"order":1)", "")),
      catalogue(edited(R"("cpus":2)", R"("cpus":2.5)")),
      catalogue(edited(R"("highlight":true)", R"("highlight":"true")")),
      catalogue(edited(R"("regions":["eu-central"])", R"("regions":[null])")),
      catalogue(edited(R"(,"tax":"excl")", "")),
      catalogue(edited(R"("amount":"4.51")", R"("amount":4.51)")),
      catalogue(edited(R"("tax")", R"("Tax")")),
      catalogue(edited(R"(,"monthlyPrice":null)", "")),
      catalogue(edited(R"("city":"Nuremberg")", R"("city":null)")),
      catalogue(good + ",null"),
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    FakeService svc;
    svc.on("GET", "/rest/product/gitlab").json(body);
    testing::expectTyped(listFrom(svc).error(), kProductListerErrorKind,
                         {"compatibility", "INCOMPATIBLE_RESPONSE", "product request failed", 13});
  }
}

TEST(HTTPProductListerTest, FailedCallsKeepOnlyTheExitCode) {
  struct Case {
    int status;
    // How often the reply is given; 429 and 503 have three, so that repeated tries still find it.
    int times;
    int exit;
  };
  // 423 reads like 401 (exit 3), and a redirect counts as an incompatible answer, exit 13, like
  // 404 and 409.
  const Case cases[] = {
      {403, 1, 4}, {401, 1, 3},  {423, 1, 3},  {429, 3, 8},  {500, 1, 8},
      {503, 3, 8}, {404, 1, 13}, {409, 1, 13}, {302, 1, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeService svc;
    svc.on("GET", "/rest/product/gitlab")
        .status(c.status)
        .header("Retry-After", "0")
        .json(testing::problem("SOME_CODE"))
        .times(c.times);
    auto got = listFrom(svc);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error()->message(), "product request failed");
    EXPECT_EQ(firstWithExitCode(got.error())->exitCode(), c.exit);
  }
  // A refused connection has no HTTP status at all and gives exit 9.
  vantrel::testing::RefusingPort closed;
  auto lister = *NewHTTPProductLister();
  auto got = lister->List(Context{}, closed.url(), "tok");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error()->exitCode(), 9);
}

}  // namespace
}  // namespace vantrel::commands::product
