/*
 * Runs the same JSON through two decoders of SSH key lists: the runner read, which takes an
 * already parsed root, and the provider decoder, which takes raw text. One table holds the value
 * rules on which they must agree, and the second test covers member names, where they differ.
 */
#include <gtest/gtest.h>

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {
namespace {

std::optional<std::vector<SafeSSHKey>> runnerKeys(const std::string& text) {
  auto doc = json::Document::parse(text);
  // Text that is not JSON and a list that is refused both end as nullopt.
  if (!doc) return std::nullopt;
  return runnerSSHKeysFromWire(doc->root());
}

TEST(SSHKeyRecordsTest, BothDecodersShareTheValueRules) {
  struct Case {
    const char* body;
    bool ok;
  };
  // An id must be a plain integer from 1 up to the int64 maximum, so 1e3 is refused although it
  // equals 1000. One bad element refuses the whole list, as the id 0 after a valid id 1 shows.
  const Case cases[] = {
      {R"([])", true},
      {R"([{"id":1,"name":"a"},{"id":9223372036854775807,"name":"","extra":[1]}])", true},
      {R"(null)", false},
      {R"({})", false},
      {R"([null])", false},
      {R"([{"id":0,"name":"a"}])", false},
      {R"([{"id":-3,"name":"a"}])", false},
      {R"([{"id":1.5,"name":"a"}])", false},
      {R"([{"id":1e3,"name":"a"}])", false},
      {R"([{"id":"1","name":"a"}])", false},
      {R"([{"id":1,"name":null}])", false},
      {R"([{"id":null,"name":"a"}])", false},
      {R"([{"id":1}])", false},
      {R"([{"name":"a"}])", false},
      {R"([{"id":1,"name":2}])", false},
      {R"([{"id":1,"name":"a"},{"id":0,"name":"b"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(runnerKeys(c.body).has_value(), c.ok);
    auto provider = decodeProviderHetznerSSHKeys(c.body);
    EXPECT_EQ(provider.ok(), c.ok);
    if (!provider.ok()) {
      EXPECT_EQ(provider.error()->message(), "invalid response");
      EXPECT_FALSE(provider.error()->exitCode());
    }
  }
}

TEST(SSHKeyRecordsTest, OnlyTheRunnerReadNeedsExactKeys) {
  const std::string folded = R"([{"ID":2,"NAME":"deploy"}])";
  EXPECT_FALSE(runnerKeys(folded));
  auto provider = decodeProviderHetznerSSHKeys(folded);
  ASSERT_TRUE(provider.ok());
  ASSERT_EQ(provider->size(), 1u);
  EXPECT_EQ((*provider)[0].ID, 2);
  EXPECT_EQ((*provider)[0].Name, "deploy");
  EXPECT_FALSE(decodeProviderHetznerSSHKeys("").ok());

  // Ids 3 and then 1 show that the order of the answer is kept.
  auto keys = runnerKeys(R"([{"id":3,"name":"b"},{"id":1,"name":"a"}])");
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(json::encode(toJson((*keys)[0])), R"({"id":3,"name":"b"})");
  EXPECT_EQ((*keys)[1].ID, 1);
}

}  // namespace
}  // namespace vantrel::commands::runner
