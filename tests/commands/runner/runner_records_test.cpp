/*
 * Checks how runner JSON from the service becomes a SafeRunner and how that record is printed
 * again. The wire tests start from a complete or a minimal document, change a member or two
 * through a Mutation, and send the result through text and back before runnerFromWire reads it. A
 * refused document shows up as an empty optional, so accepted cases look at the decoded fields and
 * refused ones look for emptiness. Later tests compare the exact printed text, then cover whole
 * lists, the error given by decodeRunner and the rules for provider names.
 */
#include "commands/runner/runner_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantrel::commands::runner {
namespace {

using json::Value;

// A GitLab runner as the service writes it, with every member filled.
Value fullRunner() {
  // unknownMember has no field to go to. The document still decodes and the member is missing from
  // the printed text, so additions by the service do not cause a refusal.
  return Value::parse(R"({
    "runnerId": "101", "productId": "7", "name": "build-1", "cpus": 4, "memory": 8192,
    "disk": 160, "concurrency": 2, "executor": "docker", "ipv4": "192.0.2.1",
    "ipv6": "2001:db8::1", "state": "RUNNING", "stateDescription": "running",
    "duplicatable": true, "locationCountry": "DE", "locationCity": "Falkenstein",
    "gitlabHost": "https://gitlab.example.com", "cpuArchitecture": "x86",
    "sshKeyIds": ["11", "12"], "labels": ["linux"],
    "monthlyPrice": {"amount": "12.50", "currency": "EUR", "period": "month", "tax": "19%"},
    "monitoringEnabled": true, "metricsConnectionId": "5", "metricsConnectionName": "grafana",
    "metricsStatus": {"status": "OK", "reportedAt": "2026-01-02T03:04:05.123Z"},
    "cacheId": "9", "cacheName": "s3", "platform": "GITLAB",
    "burst": {"policyId": "3", "anchorRunnerId": "100", "anchorKind": "MANAGED", "anchorName": "base"},
    "watchdog": {"enabled": true, "timeoutMinutes": 30, "restarts": 2,
                 "lastRestartAt": "2026-01-02T03:04:05Z", "lastRestartResult": "RESTARTED",
                 "disabledReason": null},
    "provider": "digitalocean", "digitalOceanConnectionId": "44", "hetznerTokenId": "45",
    "unknownMember": {"ignored": [1, 2]}
  })");
}

// Only the required keys, the optional texts null and no price.
Value minimalRunner() {
  Value v = Value::object();
  // Starts each required key at null, and the assignments below overwrite those that need a value.
  // A key left alone, such as monthlyPrice, stays present but null, which is accepted where a
  // missing key is not.
  for (std::string_view key : requiredRunnerKeys) v[std::string(key)] = nullptr;
  v["runnerId"] = "1";
  v["productId"] = "2";
  v["name"] = "n";
  v["cpus"] = 1;
  v["memory"] = 2;
  v["disk"] = 3;
  v["concurrency"] = 1;
  // There is no platform member here, so the runner counts as GitLab, and a GitLab runner is
  // refused when executor or gitlabHost is null.
  v["executor"] = "shell";
  // Empty text is enough for the addresses and the state description, since only null or a missing
  // key is refused for them.
  v["ipv4"] = "";
  v["ipv6"] = "";
  v["state"] = "CREATING";
  v["stateDescription"] = "";
  v["duplicatable"] = false;
  v["gitlabHost"] = "https://gitlab.com";
  v["cpuArchitecture"] = "arm";
  v["sshKeyIds"] = Value::array();
  v["labels"] = Value::array();
  return v;
}

// Encodes the value and parses the text again, so the decoder sees number forms, member order and
// spelling as they would arrive in a response body. The document stays alive in this function
// while its root is read.
std::optional<SafeRunner> decodeOne(const Value& v) {
  auto doc = json::Document::parse(json::encode(v));
  EXPECT_TRUE(doc.ok());
  return runnerFromWire(doc->root());
}

using Mutation = std::function<void(Value&)>;

// The returned closure runs after this call has ended, so it captures key and value by copy.
// Capturing references to the parameters would leave them dangling.
Mutation set(const std::string& key, Value value) {
  return [=](Value& v) { v[key] = value; };
}
Mutation erase(const std::string& key) {
  return [=](Value& v) { v.erase(key); };
}
// Changes one member of a nested object and leaves its siblings valid, so a refusal can be traced
// to that member alone.
Mutation setIn(const std::string& object, const std::string& key, Value value) {
  return [=](Value& v) { v[object][key] = value; };
}

TEST(RunnerWireTest, RefusesObjectsThatBreakARule) {
  struct Case {
    const char* name;
    Mutation mutate;
  };
  // Several cases sit one step past a limit: the provider has 1 + 32 = 33 characters where 32 are
  // accepted, the metrics id is 2^64 and the memory value is 2^63. Optional records are strict
  // once present: a missing watchdog is accepted, while a null or partly wrong one refuses the
  // whole runner.
  const Case cases[] = {
      {"price key missing", erase("monthlyPrice")},
      {"price without tax", [](Value& v) { v["monthlyPrice"].erase("tax"); }},
      {"price tax null", setIn("monthlyPrice", "tax", nullptr)},
      {"price not an object", set("monthlyPrice", "12")},
      {"gitlab without executor", set("executor", nullptr)},
      {"gitlab without host", set("gitlabHost", nullptr)},
      {"gitlab with a github scope", set("github", Value{{"owner", "o"}})},
      {"implicit gitlab without executor",
       [](Value& v) {
         // A missing platform is treated as GitLab, so the null executor must be refused just as
         // it is when the platform is written out.
         v.erase("platform");
         v["executor"] = nullptr;
       }},
      {"github without scope", [](Value& v) { v["platform"] = "GITHUB"; }},
      {"github with null scope",
       [](Value& v) {
         v["platform"] = "GITHUB";
         v["github"] = nullptr;
       }},
      {"github with empty owner",
       [](Value& v) {
         // For GITHUB the scope needs an owner that is non-empty text, so neither the empty string
         // here nor the number in the next case will do.
         v["platform"] = "GITHUB";
         v["github"] = Value{{"owner", ""}};
       }},
      {"github owner not a string",
       [](Value& v) {
         v["platform"] = "GITHUB";
         v["github"] = Value{{"owner", 1}};
       }},
      {"lower-case platform", set("platform", "gitlab")},
      {"null platform", set("platform", nullptr)},
      {"provider with capital", set("provider", "Hetzner")},
      {"provider starting with a digit", set("provider", "1cloud")},
      {"provider null", set("provider", nullptr)},
      {"provider of 33 characters", set("provider", "a" + std::string(32, 'b'))},
      {"metrics name without id", erase("metricsConnectionId")},
      {"metrics id above 2^64-1", set("metricsConnectionId", "18446744073709551616")},
      {"metrics id null", set("metricsConnectionId", nullptr)},
      {"cache name without id", erase("cacheId")},
      {"cache id with leading zero", set("cacheId", "09")},
      {"monitoring null", set("monitoringEnabled", nullptr)},
      {"monitoring as text", set("monitoringEnabled", "true")},
      {"watchdog timeout 0", setIn("watchdog", "timeoutMinutes", 0)},
      {"watchdog restarts -1", setIn("watchdog", "restarts", -1)},
      {"watchdog enabled null", setIn("watchdog", "enabled", nullptr)},
      {"watchdog lower-case result", setIn("watchdog", "lastRestartResult", "restarted")},
      {"watchdog bad restart time", setIn("watchdog", "lastRestartAt", "yesterday")},
      {"watchdog null", set("watchdog", nullptr)},
      {"status of 33 bytes", setIn("metricsStatus", "status", std::string(33, 'S'))},
      {"empty status", setIn("metricsStatus", "status", "")},
      {"status time not RFC 3339", setIn("metricsStatus", "reportedAt", "2026-01-02 03:04:05")},
      {"metrics status null", set("metricsStatus", nullptr)},
      {"burst policy id zero", setIn("burst", "policyId", "0")},
      {"burst anchor id missing", [](Value& v) { v["burst"].erase("anchorRunnerId"); }},
      {"burst lower-case kind", setIn("burst", "anchorKind", "managed")},
      {"burst anchor name a number", setIn("burst", "anchorName", 5)},
      {"burst null", set("burst", nullptr)},
      {"cpus as 2.0", [](Value& v) { v["cpus"] = 2.0; }},
      {"cpus as a string", set("cpus", "2")},
      {"memory beyond int64", set("memory", 9223372036854775808ull)},
      {"cache name a number", set("cacheName", 5)},
      {"hetzner token id a number", set("hetznerTokenId", 45)},
      {"ssh key id a number", set("sshKeyIds", Value::array({1}))},
      {"label null", set("labels", Value::array({"a", nullptr}))},
      {"case-variant watchdog still checked",
       [](Value& v) {
         // The correctly spelled member goes first, leaving WATCHDOG as the only candidate. Its
         // name folds onto the field, so the timeout of 0 is checked and refused instead of being
         // ignored as an unknown member.
         v.erase("watchdog");
         v["WATCHDOG"] = Value{{"enabled", true}, {"timeoutMinutes", 0}, {"restarts", 0}};
       }},
  };
  // The unchanged document has to decode first. Otherwise each refusal below could come from a
  // fault in the base document and prove nothing about its mutation.
  ASSERT_TRUE(decodeOne(fullRunner()).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = fullRunner();
    c.mutate(v);
    EXPECT_FALSE(decodeOne(v).has_value());
  }
}

TEST(RunnerWireTest, RequiredKeysMustBeSpelledExactly) {
  for (std::string_view key : requiredRunnerKeys) {
    SCOPED_TRACE(std::string(key));
    Value missing = fullRunner();
    missing.erase(std::string(key));
    EXPECT_FALSE(decodeOne(missing).has_value());

    // A member that only folds onto the key fills the field but is not the key.
    Value folded = fullRunner();
    // The value is copied out before the erase and goes back under the upper-case name, so
    // runnerId becomes RUNNERID with the same content and only the spelling differs.
    Value value = folded[std::string(key)];
    folded.erase(std::string(key));
    std::string upper(key);
    // toupper takes an int that must fit unsigned char or be EOF, hence the cast before the call.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    folded[upper] = value;
    EXPECT_FALSE(decodeOne(folded).has_value());
  }
  // Pins the size of the list, because the loop above walks whatever the list holds and would not
  // notice a key dropped from it.
  EXPECT_EQ(requiredRunnerKeys.size(), 20u);
  // These keys must be present and not null. executor, gitlabHost and monthlyPrice are left out
  // because null is valid for them in some runners, such as a GitHub runner without executor and
  // host.
  for (const char* key : {"runnerId", "productId", "name", "cpus", "memory", "disk", "concurrency", "ipv4", "ipv6",
                          "state", "stateDescription", "duplicatable", "cpuArchitecture", "sshKeyIds", "labels"}) {
    SCOPED_TRACE(std::string(key) + " null");
    Value v = fullRunner();
    v[key] = nullptr;
    EXPECT_FALSE(decodeOne(v).has_value());
  }
  EXPECT_FALSE(decodeOne(nullptr).has_value());
  EXPECT_FALSE(decodeOne(Value::array()).has_value());
}

// Covers input that is unusual but accepted, and what it turns into. When two members fold onto
// one field the later one wins, so adding Name after name gives the record the name "renamed".
TEST(RunnerWireTest, AcceptedVariantsConvertAsSpecified) {
  struct Case {
    const char* name;
    Mutation mutate;
    std::function<void(const SafeRunner&)> check;
  };
  const Case cases[] = {
      {"null price", set("monthlyPrice", nullptr), [](const SafeRunner& r) { EXPECT_FALSE(r.MonthlyPrice); }},
      {"implicit gitlab", erase("platform"), [](const SafeRunner& r) { EXPECT_EQ(r.Platform, "GITLAB"); }},
      {"github runner",
       [](Value& v) {
         // A GitHub runner may have a null executor and host as long as its scope names an owner.
         // The null repository and the absent runnerGroup both end up as empty optionals.
         v["platform"] = "GITHUB";
         v["executor"] = nullptr;
         v["gitlabHost"] = nullptr;
         v["github"] = Value{{"owner", "acme"}, {"repository", nullptr}};
       },
       [](const SafeRunner& r) {
         ASSERT_TRUE(r.GitHub);
         EXPECT_EQ(r.GitHub->Owner, "acme");
         EXPECT_FALSE(r.GitHub->Repository);
         EXPECT_FALSE(r.GitHub->RunnerGroup);
         EXPECT_FALSE(r.Executor);
       }},
      {"unknown platform drops github",
       [](Value& v) {
         // The platform text is kept as it came, but the github member is dropped unread. That is
         // why the empty owner, which would refuse a GITHUB runner, does no harm here, and the
         // null executor passes as well.
         v["platform"] = "BITBUCKET";
         v["executor"] = nullptr;
         v["github"] = Value{{"owner", ""}};
       },
       [](const SafeRunner& r) {
         EXPECT_EQ(r.Platform, "BITBUCKET");
         EXPECT_FALSE(r.GitHub);
       }},
      {"hetzner provider left out", set("provider", "hetzner"), [](const SafeRunner& r) { EXPECT_EQ(r.Provider, ""); }},
      {"no provider", erase("provider"), [](const SafeRunner& r) { EXPECT_EQ(r.Provider, ""); }},
      {"malformed connection ids dropped",
       [](Value& v) {
         // These two ids are lenient: malformed text or null becomes an empty string.
         // metricsConnectionId and cacheId refuse the runner instead, and so does a hetznerTokenId
         // that is a number.
         v["hetznerTokenId"] = "abc";
         v["digitalOceanConnectionId"] = nullptr;
       },
       [](const SafeRunner& r) {
         EXPECT_EQ(r.HetznerTokenID, "");
         EXPECT_EQ(r.DigitalOceanConnectionID, "");
       }},
      {"monitoring absent", erase("monitoringEnabled"), [](const SafeRunner& r) { EXPECT_FALSE(r.MonitoringEnabled); }},
      {"optional records absent",
       [](Value& v) {
         // The names have to go together with their ids, because a metrics or cache name without
         // its id is refused.
         for (const char* k : {"metricsConnectionId", "metricsConnectionName", "metricsStatus", "cacheId", "cacheName",
                               "burst", "watchdog"}) {
           v.erase(k);
         }
       },
       [](const SafeRunner& r) {
         EXPECT_FALSE(r.MetricsConnectionID || r.MetricsStatus || r.CacheID || r.Burst || r.Watchdog);
       }},
      {"case-variant member fills an optional field",
       [](Value& v) {
         // Optional fields accept a member whose name differs only in case. Required keys do not,
         // as the test on exact spelling shows.
         v.erase("cacheId");
         v["CACHEID"] = "77";
       },
       [](const SafeRunner& r) { EXPECT_EQ(r.CacheID, "77"); }},
      {"duplicate member: the last one counts", [](Value& v) { v["Name"] = "renamed"; },
       [](const SafeRunner& r) { EXPECT_EQ(r.Name, "renamed"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = fullRunner();
    c.mutate(v);
    auto r = decodeOne(v);
    // Leaves the test at the first refusal, since the check below dereferences the result.
    ASSERT_TRUE(r.has_value());
    c.check(*r);
  }
}

// Compares text, so the order of members counts too. The order is that of the record and not of
// the input: monthlyPrice arrives before monitoringEnabled but is printed after metricsStatus.
TEST(RunnerJsonTest, FullRunnerPrintsEveryMemberInFieldOrder) {
  auto r = decodeOne(fullRunner());
  ASSERT_TRUE(r);
  EXPECT_EQ(json::encode(toJson(*r)),
            R"({"runnerId":"101","productId":"7","name":"build-1","cpus":4,"memory":8192,)"
            R"("disk":160,"concurrency":2,"executor":"docker","ipv4":"192.0.2.1",)"
            R"("ipv6":"2001:db8::1","state":"RUNNING","stateDescription":"running",)"
            R"("duplicatable":true,"locationCountry":"DE","locationCity":"Falkenstein",)"
            R"("gitlabHost":"https://gitlab.example.com","cpuArchitecture":"x86",)"
            R"("sshKeyIds":["11","12"],"labels":["linux"],"monitoringEnabled":true,)"
            R"("metricsConnectionId":"5","metricsConnectionName":"grafana",)"
            R"("metricsStatus":{"status":"OK","reportedAt":"2026-01-02T03:04:05.123Z"},)"
            R"("monthlyPrice":{"amount":"12.50","currency":"EUR","period":"month","tax":"19%"},)"
            R"("cacheId":"9","cacheName":"s3","platform":"GITLAB",)"
            R"("burst":{"policyId":"3","anchorRunnerId":"100","anchorKind":"MANAGED","anchorName":"base"},)"
            R"("watchdog":{"enabled":true,"timeoutMinutes":30,"restarts":2,)"
            R"("lastRestartAt":"2026-01-02T03:04:05Z","lastRestartResult":"RESTARTED","disabledReason":null},)"
            R"("provider":"digitalocean","digitalOceanConnectionId":"44","hetznerTokenId":"45"})");
}

// Tells apart two kinds of missing value. The locations and the price are written as null, while
// absent records such as burst and watchdog are left out. monitoringEnabled and platform were not
// in the input and are printed with their defaults, false and GITLAB.
TEST(RunnerJsonTest, MinimalRunnerWritesNullsAndLeavesOutTheRest) {
  auto r = decodeOne(minimalRunner());
  ASSERT_TRUE(r);
  EXPECT_EQ(json::encode(toJson(*r)),
            R"({"runnerId":"1","productId":"2","name":"n","cpus":1,"memory":2,"disk":3,)"
            R"("concurrency":1,"executor":"shell","ipv4":"","ipv6":"","state":"CREATING",)"
            R"("stateDescription":"","duplicatable":false,"locationCountry":null,)"
            R"("locationCity":null,"gitlabHost":"https://gitlab.com","cpuArchitecture":"arm",)"
            R"("sshKeyIds":[],"labels":[],"monitoringEnabled":false,"monthlyPrice":null,)"
            R"("platform":"GITLAB"})");

  Value github = minimalRunner();
  github["platform"] = "GITHUB";
  github["executor"] = nullptr;
  // repository is left out on purpose, and inside the github object it is still printed as null.
  github["github"] = Value{{"owner", "acme"}, {"runnerGroup", "ci"}};
  auto g = decodeOne(github);
  ASSERT_TRUE(g);
  const Value printed = toJson(*g);
  EXPECT_TRUE(printed["executor"].is_null());
  EXPECT_EQ(json::encode(printed["github"]), R"({"owner":"acme","repository":null,"runnerGroup":"ci"})");
}

TEST(RunnerListTest, IsAllOrNothingAndKeepsTheServiceOrder) {
  auto list = [](const std::string& text) {
    auto doc = json::Document::parse(text);
    EXPECT_TRUE(doc.ok());
    return runnerListFromWire(doc->root());
  };
  Value second = fullRunner();
  // The second id is smaller than the first, 5 after 101, so a list sorted by id would fail the
  // order checks below.
  second["runnerId"] = "5";
  Value bad = fullRunner();
  bad["cpus"] = "4";

  auto two = list(json::encode(Value::array({fullRunner(), second})));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].RunnerID, "101");
  EXPECT_EQ((*two)[1].RunnerID, "5");
  EXPECT_TRUE(list("[]").has_value() && list("[]")->empty());
  EXPECT_FALSE(list("null"));
  EXPECT_FALSE(list(json::encode(fullRunner())));
  // One bad element refuses the whole list, so a caller never gets a shortened list that looks
  // complete. An empty array is still a valid result with no runners.
  EXPECT_FALSE(list(json::encode(Value::array({fullRunner(), bad}))));
  EXPECT_FALSE(list(json::encode(Value::array({fullRunner(), nullptr}))));
}

TEST(RunnerDecodeTest, DecodeRunnerGivesTheCompatibilityError) {
  auto ok = decodeRunner(json::encode(fullRunner()));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->RunnerID, "101");
  // No text, the wrong JSON type, missing keys and broken JSON all end in the same message and
  // exit code, so callers need not tell a parse failure from a record that breaks a rule.
  for (const char* body : {"", "null", "[]", "{\"runnerId\":\"1\"}", "{"}) {
    SCOPED_TRACE(body);
    auto r = decodeRunner(body);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->message(), "runner response is incompatible");
    EXPECT_EQ(r.error()->exitCode(), 13);
  }
}

TEST(RunnerRulesTest, ProviderNames) {
  EXPECT_TRUE(validProviderName("hetzner"));
  EXPECT_TRUE(validProviderName("a"));
  EXPECT_TRUE(validProviderName("digital-ocean2"));
  // 1 + 31 = 32 characters is the longest accepted name, and one more is refused below. A hyphen
  // may stand inside a name but not at its start.
  EXPECT_TRUE(validProviderName("a" + std::string(31, 'z')));
  EXPECT_FALSE(validProviderName("a" + std::string(32, 'z')));
  EXPECT_FALSE(validProviderName(""));
  EXPECT_FALSE(validProviderName("-a"));
  EXPECT_FALSE(validProviderName("a_b"));
  // No provider and hetzner both give an empty string, the same value the decoder leaves in
  // Provider, so an empty provider means Hetzner.
  EXPECT_EQ(nonHetznerProvider(std::nullopt), "");
  EXPECT_EQ(nonHetznerProvider("hetzner"), "");
  EXPECT_EQ(nonHetznerProvider("digitalocean"), "digitalocean");
}

}  // namespace
}  // namespace vantrel::commands::runner
