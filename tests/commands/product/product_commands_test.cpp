/*
 * Runs the product commands through the command line with a scripted lister in place of HTTP, and
 * checks the JSON written and how failures read. The list command writes the whole catalogue,
 * while get and locations read the same catalogue and pick one product by its exact id. A test
 * that runs again with new data empties the script, adds the next outcome and calls freshReads
 * before the run.
 */
#include "commands/product/product_commands.h"

#include <gtest/gtest.h>

#include "commands/product/http_product.h"
#include "commands/runner/runner_command_fixture.h"

namespace vantrel::commands::product {
namespace {

using testing::expectError;
using testing::WantError;

// The call is recorded before the next outcome is taken from the script, so it counts even when
// that outcome is a failure.
class FakeProductLister final : public ProductLister {
 public:
  Result<std::vector<SafeProduct>> List(const Context& ctx, const std::string& origin,
                                        const std::string& token) override {
    calls.push_back(testing::callOf(ctx, origin, token));
    return script.next();
  }
  testing::Script<std::vector<SafeProduct>> script;
  std::vector<testing::AdapterCall> calls;
};

SafeProduct product(const std::string& id) {
  SafeProduct p;
  p.ProductID = id;
  p.Name = "CX22";
  // The two lists differ in place and price: nbg1 without a price, fsn1 with one. A locations
  // result of fsn1 thus shows that the command prints SupportedDatacenters and not Datacenters.
  p.Datacenters = {{"nbg1", "Nuremberg", "DE", std::nullopt}};
  p.SupportedDatacenters = {{"fsn1", "Falkenstein", "DE", runner::MonthlyPrice{"4.51", "EUR", "month", "excl"}}};
  return p;
}

class ProductCommandTest : public testing::RunnerCommandFixture {
 protected:
  ProductCommandTest() { inv.ProductLister = products; }
  std::shared_ptr<FakeProductLister> products = std::make_shared<FakeProductLister>();
};

TEST_F(ProductCommandTest, ListWritesTheWholeCatalogueWithoutOrganization) {
  products->script.push({product("a"), product("b")});
  auto r = run({"product", "list"});
  ASSERT_EQ(r.exit, 0) << r.out;
  json::Value data = testing::envelope(r)["data"];
  EXPECT_EQ(data["origin"], testing::kDefaultOrigin);
  EXPECT_EQ(data["profile"], "default");
  ASSERT_EQ(data["products"].size(), 2u);
  EXPECT_EQ(data["products"][1]["productId"], "b");
  ASSERT_EQ(products->calls.size(), 1u);
  EXPECT_EQ(products->calls[0].token, "tok");
  // No organization goes with the call, and none is looked up either: the organization calls stay
  // empty.
  EXPECT_EQ(products->calls[0].organization, "");
  EXPECT_TRUE(organizations->calls.empty());

  products->script = {};
  // An empty catalogue, which has to come out as [] and not as null.
  products->script.push({});
  freshReads();
  auto empty = run({"product", "list"});
  EXPECT_EQ(testing::envelope(empty)["data"]["products"], json::Value::array());
}

TEST_F(ProductCommandTest, GetAndLocationsSelectByTheExactId) {
  // This one reply serves both commands below; there is no second push and no freshReads between
  // them.
  products->script.push({product("a"), product("cx22")});
  auto got = run({"product", "get", "--id", "cx22"});
  ASSERT_EQ(got.exit, 0) << got.out;
  EXPECT_EQ(testing::envelope(got)["data"]["product"]["productId"], "cx22");

  auto locations = run({"product", "locations", "--id", "cx22"});
  ASSERT_EQ(locations.exit, 0) << locations.out;
  json::Value data = testing::envelope(locations)["data"];
  EXPECT_EQ(data["productId"], "cx22");
  EXPECT_EQ(data["locations"],
            json::Value::parse(R"([{"name":"fsn1","city":"Falkenstein","country":"DE",)"
                               R"("monthlyPrice":{"amount":"4.51","currency":"EUR","period":"month","tax":"excl"}}])"));
}

TEST_F(ProductCommandTest, SelectionFailures) {
  struct Case {
    std::vector<SafeProduct> catalogue;
    std::string id;
    WantError want;
  };
  // The id is compared as typed: " cx22" is not trimmed and "CX22" does not match "cx22", so both
  // give exit 5. Two products with the wanted id make the answer unusable, exit 13, instead of
  // letting the first one win.
  const Case cases[] = {
      {{}, "cx22", {5, "not_found", "NOT_FOUND", "product was not found"}},
      {{product("cx22")}, " cx22", {5, "not_found", "NOT_FOUND", "product was not found"}},
      {{product("CX22")}, "cx22", {5, "not_found", "NOT_FOUND", "product was not found"}},
      {{product("cx22"), product("cx22")},
       "cx22",
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "product response is incompatible"}},
  };
  for (const Case& c : cases) {
    for (const char* command : {"get", "locations"}) {
      SCOPED_TRACE(c.id + " " + command);
      products->script = {};
      products->script.push(c.catalogue);
      freshReads();
      expectError(run({"product", command, "--id", c.id}), c.want);
    }
  }
}

TEST_F(ProductCommandTest, WithoutListerOrWithAFailedRead) {
  inv.ProductLister = nullptr;
  expectError(run({"product", "list"}), {12, "config", "CONFIG", "product lister is unavailable"});

  struct Case {
    ErrorPtr err;
    WantError want;
  };
  // The exit code of the failure decides its type and code. Exit 9 carries a timeout mark here and
  // reads as TIMEOUT. An error without an exit code ends like a missing lister, in exit 12.
  const Case cases[] = {
      {core::serviceError(kProductListErrors, {3}), {3, "authentication", "UNAUTHENTICATED", "authentication failed"}},
      {core::serviceError(kProductListErrors, {4}), {4, "authorization", "FORBIDDEN", "authorization failed"}},
      {core::serviceError(kProductListErrors, {8}), {8, "retryable", "RETRYABLE", "request may be retried"}},
      {api::markTimedOut(core::serviceError(kProductListErrors, {9})),
       {9, "timeout", "TIMEOUT", core::kTimeoutMessage}},
      {core::serviceError(kProductListErrors, {13}),
       {13, "compatibility", "INCOMPATIBLE_RESPONSE", "product response is incompatible"}},
      {makeError("no exit code"), {12, "config", "CONFIG", "product lister is unavailable"}},
  };
  // The lister was taken away at the start of the test and has to be put back, or the rows would
  // end in exit 12 without reaching their scripted error.
  inv.ProductLister = products;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.message);
    products->script = {};
    products->script.fail(c.err);
    freshReads();
    expectError(run({"product", "get", "--id", "a"}), c.want);
  }
}

}  // namespace
}  // namespace vantrel::commands::product
