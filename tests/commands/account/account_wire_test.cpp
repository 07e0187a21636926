// The strict decoding of the account answers, over the fake service.
#include <gtest/gtest.h>

#include "commands/account/http_account.h"
#include "commands/org/http_organizations.h"
#include "platform/wire_values.h"
#include "support/fake_service.h"

namespace vantrel::commands::account {
namespace {

using vantrel::testing::FakeService;

// This answer is valid although it is untidy: it has leading zeros in the id, blanks around
// several texts, a repeated scope and an unknown key. The refusal cases alter one key of it at a
// time.
const char* kProfile = R"({"id":"0042","username":" ada ","givenName":"Ada","familyName":"Lovelace",
  "extra":1,"credential":{"type":"personal_access_token","selector":"abcdefghijABCDEFGHIJ-_",
  "scopes":[" runners:read ","profile:read","runners:read"],"expiresAt":" 2026-01-01T00:00:00+02:00 "}})";

// The profile answer with `key` set to the JSON text `value` (null `value` removes the key);
// keys of the credential are written "credential.type".
std::string profileWith(const std::string& key, const char* value) {
  json::Value v = json::Value::parse(kProfile);
  json::Value* at = &v;
  std::string name = key;
  // Tests for the prefix at position 0 only. The bare key "credential" has no dot, so it stays at
  // the top level and can itself be replaced.
  if (key.rfind("credential.", 0) == 0) {
    // A pointer into v, so the change below lands in the document that is encoded at the end.
    at = &v["credential"];
    // 11 is the length of "credential.", so "credential.type" leaves "type".
    name = key.substr(11);
  }
  // A null pointer removes the key, while the text "null" stores a JSON null. The readers must
  // cope with both.
  if (value) {
    (*at)[name] = json::Value::parse(value);
  } else {
    at->erase(name);
  }
  return json::encode(v);
}

// Serves one body on one path and returns what the call makes of it. The service ends with this
// function, so the call must finish its request here and return a value that does not depend on
// the service.
template <class F>
auto readFrom(const char* path, const std::string& body, F&& call) {
  FakeService svc;
  svc.on("GET", path).json(body);
  return call(svc.url());
}

// A new account service is made for each body, so nothing carries over from one case to the next.
auto getProfile(const std::string& body) {
  return readFrom("/rest/user/me", body,
                  [](const std::string& url) { return (*NewHTTPAccountService())->GetProfile({}, url, "tok"); });
}

TEST(ProfileWireTest, ReadsTheIdentityWithTrimmedTexts) {
  auto user = getProfile(kProfile);
  ASSERT_TRUE(user.ok()) << user.error()->message();
  // The leading zeros of "0042" are dropped.
  EXPECT_EQ(user->ID, "42");
  EXPECT_EQ(user->Username, "ada");
  EXPECT_EQ(user->Credential.Selector, "abcdefghijABCDEFGHIJ-_");
  // Scopes are trimmed, but their order and the duplicate are kept.
  EXPECT_EQ(user->Credential.Scopes, (std::vector<std::string>{"runners:read", "profile:read", "runners:read"}));
  // Midnight at +02:00 is 22:00 UTC on the day before, hence the change of year.
  EXPECT_EQ(platform::formatRFC3339(user->Credential.ExpiresAt), "2025-12-31T22:00:00Z");
}

// One wrong key refuses the whole profile with exit 13, and since the rest of the answer is valid,
// the failure can be traced to that key.
TEST(ProfileWireTest, RefusesEveryDeviation) {
  struct Case {
    const char* key;
    const char* value;  // null: the key is left out
  };
  // The values are JSON text, so "0" is a number while the quoted 4.0 is a string. Blanks are
  // trimmed from the username but not from the credential type. The first bad selector has 21
  // characters instead of 22, and the second ends in a plus sign. A scope may have blanks around
  // it but not inside. The first day of year 1 is a well-formed time, yet it is not accepted as an
  // expiry.
  const Case cases[] = {
      {"id", nullptr},
      {"id", "0"},
      {"id", "\"4.0\""},
      {"id", "null"},
      {"username", "\"  \""},
      {"username", "null"},
      {"username", "7"},
      {"givenName", nullptr},
      {"familyName", "\"\""},
      {"credential", "null"},
      {"credential", "[]"},
      {"credential.type", "\" personal_access_token\""},
      {"credential.selector", "\"abcdefghijABCDEFGHIJ-\""},
      {"credential.selector", "\"abcdefghijABCDEFGHIJ-+\""},
      {"credential.scopes", "[]"},
      {"credential.scopes", "null"},
      {"credential.scopes", "[\"runners read\"]"},
      {"credential.scopes", nullptr},
      {"credential.expiresAt", "\"0001-01-01T00:00:00Z\""},
      {"credential.expiresAt", "null"},
      {"credential.expiresAt", "\"tomorrow\""},
      {"credential.expiresAt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(absent)"));
    auto user = getProfile(profileWith(c.key, c.value));
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error()->exitCode(), 13);
  }
  // A key present only in another letter case counts as missing.
  json::Value v = json::Value::parse(kProfile);
  v["Credential"] = v["credential"];
  v.erase("credential");
  EXPECT_EQ(getProfile(json::encode(v)).error()->exitCode(), 13);
  for (const char* body : {"null", "[]", "\"x\""}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(getProfile(body).error()->exitCode(), 13);
  }
  // An answer with status 200 and no body at all is refused too. It is set up by hand because
  // readFrom sends a body each time.
  FakeService empty;
  empty.on("GET", "/rest/user/me").status(200);
  EXPECT_EQ((*NewHTTPAccountService())->GetProfile({}, empty.url(), "t").error()->exitCode(), 13);
}

// There are two layers to the result: the outer one says whether the read worked, the inner one
// whether there is a subscription.
Result<std::optional<SubscriptionResponse>> getSubscription(const std::string& body) {
  return readFrom("/rest/subscription", body,
                  [](const std::string& url) { return (*NewHTTPAccountService())->GetSubscription({}, url, "tok"); });
}

TEST(SubscriptionWireTest, ReadsNullableMembers) {
  // 10:00 at +01:00 becomes 09:00 UTC and .500 is shortened to .5. The leading blank of the
  // pending flavor survives, as these texts are not trimmed.
  auto sub = getSubscription(R"({"flavor":"QUORVEN","status":"active","expiresAt":"2026-03-01T10:00:00.500+01:00",
    "cancelAtNextBillingDate":true,"pendingFlavor":" DALMIRE"})");
  ASSERT_TRUE(sub.ok()) << sub.error()->message();
  ASSERT_TRUE(sub->has_value());
  EXPECT_EQ(toJson(**sub), json::Value::parse(R"({"flavor":"QUORVEN","status":"active",
    "expiresAt":"2026-03-01T09:00:00.5Z","cancelAtNextBillingDate":true,"pendingFlavor":" DALMIRE"})"));

  // "FLAVOR" is passed over as an unknown key and does not replace the exact "flavor". An empty
  // status is accepted, and the nulls stay null.
  auto nulls = getSubscription(R"({"FLAVOR":"x","flavor":"BRENNIK","status":"","expiresAt":null,
    "cancelAtNextBillingDate":false,"pendingFlavor":null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error()->message();
  EXPECT_EQ(toJson(**nulls), json::Value::parse(R"({"flavor":"BRENNIK","status":"","expiresAt":null,
    "cancelAtNextBillingDate":false,"pendingFlavor":null})"));
}

TEST(SubscriptionWireTest, RefusesEveryDeviation) {
  // A member that may be null must still be present: the first body lacks pendingFlavor and the
  // second lacks expiresAt, and both fail. A blank before the time is refused here, unlike in the
  // profile, and so are a number for a time and the text "false" for a boolean.
  const char* bodies[] = {
      R"({"flavor":"Q","status":"a","expiresAt":null,"cancelAtNextBillingDate":false})",
      R"({"flavor":"Q","status":"a","cancelAtNextBillingDate":false,"pendingFlavor":null})",
      R"({"flavor":"Q","status":"a","expiresAt":" 2026-03-01T10:00:00Z","cancelAtNextBillingDate":false,"pendingFlavor":null})",
      R"({"flavor":"Q","status":"a","expiresAt":1,"cancelAtNextBillingDate":false,"pendingFlavor":null})",
      R"({"flavor":null,"status":"a","expiresAt":null,"cancelAtNextBillingDate":false,"pendingFlavor":null})",
      R"({"flavor":"Q","status":"a","expiresAt":null,"cancelAtNextBillingDate":null,"pendingFlavor":null})",
      R"({"flavor":"Q","status":"a","expiresAt":null,"cancelAtNextBillingDate":"false","pendingFlavor":null})",
      R"({"flavor":"Q","status":"a","expiresAt":null,"cancelAtNextBillingDate":false,"pendingFlavor":7})",
      R"({"Flavor":"Q","status":"a","expiresAt":null,"cancelAtNextBillingDate":false,"pendingFlavor":null})",
      "null",
      "[]",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto sub = getSubscription(body);
    ASSERT_FALSE(sub.ok());
    EXPECT_EQ(sub.error()->exitCode(), 13);
  }
}

Result<std::vector<SubscriptionPlan>> getPlans(const std::string& body) {
  return readFrom("/rest/billing/plans", body,
                  [](const std::string& url) { return (*NewHTTPAccountService())->List({}, url, "tok"); });
}

// The price is kept as text, so "9.00" does not lose its zeros. An empty name is allowed.
TEST(PlanWireTest, ReadsThePlansInOrder) {
  auto plans = getPlans(R"([{"flavor":"QUORVEN","name":"Quorven","description":null,"price":"9.00",
    "period":"month","features":["schedules"]},{"flavor":"B","name":"","description":"d","price":"0",
    "period":"year","features":[]}])");
  ASSERT_TRUE(plans.ok()) << plans.error()->message();
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ(toJson((*plans)[0]), json::Value::parse(R"({"flavor":"QUORVEN","name":"Quorven","description":null,
    "price":"9.00","period":"month","features":["schedules"]})"));
  EXPECT_EQ((*plans)[1].description, "d");
  // An empty list is a success, distinct from the null body that is refused below.
  auto none = getPlans("[]");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// There is no partial result: a valid plan followed by a bad one fails as a whole, so a caller
// never sees a shortened list.
TEST(PlanWireTest, OneBadPlanRefusesTheList) {
  // Has a shape the reader accepts, so a refusal of the lists that contain it comes from the entry
  // after it.
  const std::string good = R"({"flavor":"A","name":"a","description":null,"price":"1","period":"month","features":[]})";
  const std::string bodies[] = {
      "null",
      "{}",
      "[" + good + ",null]",
      "[" + good + R"(,{"flavor":"B","name":"b","description":null,"price":9,"period":"month","features":[]}])",
      R"([{"flavor":"B","name":"b","price":"9","period":"month","features":[]}])",
      R"([{"flavor":"B","name":"b","description":null,"price":"9","period":"month","features":null}])",
      R"([{"flavor":"B","name":"b","description":null,"price":"9","period":"month","features":[null]}])",
      R"([{"flavor":"B","name":null,"description":null,"price":"9","period":"month","features":[]}])",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    auto plans = getPlans(body);
    ASSERT_FALSE(plans.ok());
    EXPECT_EQ(plans.error()->exitCode(), 13);
  }
}

Result<std::vector<core::Organization>> getOrganizations(const std::string& body) {
  return readFrom("/rest/organizations", body,
                  [](const std::string& url) { return (*org::NewHTTPOrganizationLister())->List({}, url, "tok"); });
}

// Membership keys match in any letter case, as "ID" and "Name" show, which differs from the
// account answers above. Names and roles keep their blanks. The second id has 20 digits, more than
// a signed 64-bit integer can hold, so ids have to be treated as text.
TEST(OrganizationWireTest, ReadsMembershipsTheUsualWay) {
  auto orgs = getOrganizations(R"([{"ID":"10","Name":" Acme ","role":"owner","default":true,"plan":"x"},
    {"id":"12345678901234567890","name":"","role":" member","default":false}])");
  ASSERT_TRUE(orgs.ok()) << orgs.error()->message();
  ASSERT_EQ(orgs->size(), 2u);
  EXPECT_EQ((*orgs)[0].ID, "10");
  EXPECT_EQ((*orgs)[0].Name, " Acme ");  // kept as received
  EXPECT_TRUE((*orgs)[0].Default);
  EXPECT_EQ((*orgs)[1].Role, " member");
  EXPECT_TRUE(getOrganizations("[]")->empty());
}

TEST(OrganizationWireTest, OneBadMembershipRefusesTheList) {
  // An id must be a string of 1 to 20 digits: the empty one, "1a", the number 10 and the one with
  // 21 digits all fail. A role of blanks alone is refused, although blanks around a role are kept.
  // A name may be empty but not null or absent, and default must be a real boolean.
  const std::string bodies[] = {
      R"([{"id":"10","name":"a","default":true}])",
      R"([{"id":"10","name":"a","role":"  ","default":true}])",
      R"([{"id":"10","name":"a","role":null,"default":true}])",
      R"([{"id":"1a","name":"a","role":"owner","default":true}])",
      R"([{"id":"123456789012345678901","name":"a","role":"owner","default":true}])",
      R"([{"id":10,"name":"a","role":"owner","default":true}])",
      R"([{"id":"","name":"a","role":"owner","default":true}])",
      R"([{"id":"10","name":null,"role":"owner","default":true}])",
      R"([{"id":"10","role":"owner","default":true}])",
      R"([{"id":"10","name":"a","role":"owner"}])",
      R"([{"id":"10","name":"a","role":"owner","default":null}])",
      R"([{"id":"10","name":"a","role":"owner","default":"true"}])",
      R"([{"id":"10","name":"a","role":"owner","default":true},null])",
      R"({"organizations":[]})",
      "null",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    auto orgs = getOrganizations(body);
    ASSERT_FALSE(orgs.ok());
    EXPECT_EQ(orgs.error()->exitCode(), 13);
  }
}

// Output is in UTC, and the fraction loses its trailing zeros or disappears when it is zero.
TEST(TimeValueTest, WritesUTCWithTheFractionItNeeds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // 23:30 on 29 February at -01:00 is 00:30 UTC on 1 March, so the shift crosses a leap day. The
  // 1969 time lies half a second before the epoch, where rounding toward zero would give the wrong
  // second. Years 1 and 9999 are out of reach for a 64-bit count of nanoseconds from 1970, which
  // spans about 292 years either way, so the time type needs a wider range.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05.120Z", "2026-01-02T03:04:05.12Z"},
      {"2026-01-02T03:04:05.000000001Z", "2026-01-02T03:04:05.000000001Z"},
      {"2024-02-29T23:30:00-01:00", "2024-03-01T00:30:00Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = platform::parseRFC3339(c.in);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(platform::formatRFC3339(*t), c.out);
  }
}

}  // namespace
}  // namespace vantrel::commands::account
