#include "output/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel::output {
namespace {

// The fast encoder must give exactly the JSON module's bytes, plain and normalized.
TEST(AppendJsonTest, MatchesTheJsonModuleByteForByte) {
  struct Case {
    const char* name;
    json::Value value;
  };
  json::Value record = json::Value::object();
  record["zeta"] = 1;
  record["Alpha"] = {{"y", nullptr}, {"b", json::Value::array()}};
  record["alpha"] = json::Value::object();
  const Case cases[] = {
      {"scalars", json::Value::array({nullptr, true, false, 0, -1, 42u, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::uint64_t>::max(), 0.1, -2.5e-300, 1e21, 3.0})},
      {"texts",
       json::Value::array({"", "plain <&>", "quote \" back \\ slash", "ctl \n\t\b\f\r\x01\x1f\x7f",
                           "caf\xc3\xa9 \xe2\x80\xae \xf0\x9f\x9a\x80", "bad \xff\xc0\xaf end", "cut \xe2\x82"})},
      {"keys needing escapes", {{"a\"b", 1}, {"\n", 2}, {"\xff", 3}, {"\xc3\xa9", 4}}},
      {"record order and nesting", record},
      {"empty containers", json::Value::array({json::Value::object(), json::Value::array()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain;
    appendJson(plain, c.value, false);
    EXPECT_EQ(plain, json::encode(c.value));
    std::string sorted;
    appendJson(sorted, c.value, true);
    EXPECT_EQ(sorted, json::encode(json::normalized(c.value)));
  }
}

// Key orders are remembered per depth; records of other shapes must not reuse a stale order.
TEST(AppendJsonTest, ReusedKeyOrderFollowsEachRecordsShape) {
  json::Value list = json::Value::array();
  list.push_back({{"b", 1}, {"a", 2}});
  list.push_back({{"b", 3}, {"a", 4}});
  list.push_back({{"a", 5}, {"b", 6}});                                        // same keys, other order
  list.push_back({{"c", 7}, {"a", 8}});                                        // same size, other keys
  list.push_back({{"b", {{"z", 1}, {"y", {{"q", 1}, {"p", 2}}}}}, {"a", 9}});  // deeper levels
  list.push_back({{"b", 10}});
  std::string sorted;
  appendJson(sorted, list, true);
  EXPECT_EQ(sorted, json::encode(json::normalized(list)));
}

}  // namespace
}  // namespace vantrel::output
