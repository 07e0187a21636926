// The product and provider commands as a user meets them: the built binary against a scripted
// service on a loopback port, the personal access token in the environment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/fake_service.h"
#include "support/product_sample.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

constexpr const char* kPAT = "pat-secret-4711";
constexpr const char* kCloudToken = "hcloud-secret-0815";

class ProductProviderE2E : public ::testing::Test {
 protected:
  ProductProviderE2E() {
    auto r = vantrel({"config", "set-api", "--profile", "default", "--url", svc.url(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
  }
  RunResult vantrel(std::vector<std::string> args, std::string input = "",
                    std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.home = home.path().string();
    options.env = {{"VANTREL_TOKEN", kPAT}};
    options.env.insert(env.begin(), env.end());
    options.stdinText = std::move(input);
    return runVantrel(args, options);
  }
  static void expectError(const RunResult& r, int exit, const char* code, const char* message) {
    EXPECT_EQ(r.exit, exit) << r.out;
    json e = envelope(r);
    EXPECT_EQ(e["error"]["code"], code) << r.out;
    EXPECT_EQ(e["error"]["message"], message);
  }
  // Neither token appears in anything the run wrote.
  static void expectNoSecret(const RunResult& r) {
    for (const char* secret : {kPAT, kCloudToken}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }

  FakeService svc;
  TempDir home;
};

TEST_F(ProductProviderE2E, ProductListInEveryMode) {
  const std::string answer = catalogue(productSample("cx22") + "," + productSample("cx32"));
  svc.on("GET", "/rest/product/gitlab").json(answer).times(3);
  auto r = vantrel({"product", "list", "--json"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  json e = envelope(r);
  EXPECT_EQ(e["command"], "product.list");
  EXPECT_EQ(e["data"]["products"], json::parse(answer)["products"]);
  EXPECT_FALSE(svc.requests()[0].hasHeader("X-Organization-Id"));

  auto lines = vantrel({"product", "list", "--output", "jsonl"});
  ASSERT_EQ(lines.exit, 0) << lines.out << lines.err;
  EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 2);
  EXPECT_EQ(json::parse(lines.out.substr(0, lines.out.find('\n')))["productId"], "cx22");

  auto human = vantrel({"product", "list"});
  ASSERT_EQ(human.exit, 0) << human.err;
  EXPECT_EQ(human.out.rfind("product.list\n", 0), 0u) << human.out;
  EXPECT_NE(human.out.find("cx32"), std::string::npos) << human.out;
}

TEST_F(ProductProviderE2E, ProductGetAndLocations) {
  svc.on("GET", "/rest/product/gitlab").json(catalogue(productSample("cx22"))).times(3);
  auto got = vantrel({"product", "get", "--id", "cx22", "--json"});
  ASSERT_EQ(got.exit, 0) << got.out << got.err;
  EXPECT_EQ(envelope(got)["data"]["product"]["cpuArchitecture"]["order"], 1);

  auto locations = vantrel({"product", "locations", "--id", "cx22", "--output", "jsonl"});
  ASSERT_EQ(locations.exit, 0) << locations.out << locations.err;
  EXPECT_EQ(json::parse(locations.out)["name"], "fsn1-dc14");

  expectError(vantrel({"product", "get", "--id", "cx2", "--json"}), 5, "NOT_FOUND", "product was not found");
  auto missing = vantrel({"product", "get", "--json"});
  EXPECT_EQ(missing.exit, 2) << missing.out;
}

TEST_F(ProductProviderE2E, ProductReadFailures) {
  svc.on("GET", "/rest/product/gitlab").status(404).json(R"({"code":"NOT_FOUND","detail":"svc"})");
  expectError(vantrel({"product", "list", "--json"}), 13, "INCOMPATIBLE_RESPONSE", "product response is incompatible");
  svc.on("GET", "/rest/product/gitlab").status(423).json("{}");
  expectError(vantrel({"product", "list", "--json"}), 3, "UNAUTHENTICATED", "authentication failed");
}

TEST_F(ProductProviderE2E, HetznerKeysByATokenOnStandardInput) {
  svc.on("POST", "/rest/provider/hetzner/sshkeys").json(R"([{"id":3,"name":"laptop"}])").times(3);
  auto r = vantrel({"provider", "hetzner", "ssh-keys", "--token-stdin", "--json"}, std::string(kCloudToken) + "\r\n");
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(envelope(r)["data"]["sshKeys"], json::parse(R"([{"id":3,"name":"laptop"}])"));
  const auto sent = svc.requests("POST", "/rest/provider/hetzner/sshkeys");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, std::string(R"({"hetznerAuthToken":")") + kCloudToken + R"("})");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kPAT);
  EXPECT_FALSE(sent[0].hasHeader("User-Agent"));
  EXPECT_FALSE(sent[0].hasHeader("X-Request-ID"));
  expectNoSecret(r);

  auto human = vantrel({"provider", "hetzner", "ssh-keys", "--token-env", "HC"}, "", {{"HC", kCloudToken}});
  ASSERT_EQ(human.exit, 0) << human.err;
  EXPECT_NE(human.out.find("laptop"), std::string::npos) << human.out;
  expectNoSecret(human);

  auto lines =
      vantrel({"provider", "hetzner", "ssh-keys", "--token-env", "HC", "--output", "jsonl"}, "", {{"HC", kCloudToken}});
  ASSERT_EQ(lines.exit, 0) << lines.err;
  EXPECT_EQ(json::parse(lines.out), json::parse(R"({"id":3,"name":"laptop"})"));
}

TEST_F(ProductProviderE2E, ARedirectIsNotFollowedAndTokensStayHidden) {
  svc.on("POST", "/rest/provider/hetzner/sshkeys").status(302).header("Location", svc.url() + "/elsewhere");
  auto r = vantrel({"provider", "hetzner", "ssh-keys", "--token-stdin", "--json"}, kCloudToken);
  expectError(r, 13, "INCOMPATIBLE_RESPONSE", "provider response is incompatible");
  EXPECT_EQ(svc.requests().size(), 1u);

  // A problem that echoes both tokens shows them redacted, in every mode.
  const std::string echo = std::string(R"({"code":"PROVIDER_API_ERROR","provider":"digitalocean","detail":"token )") +
                           kCloudToken + " of " + kPAT + R"( lacks a scope"})";
  svc.on("POST", "/rest/provider/digitalocean/sshkeys").status(400).json(echo).times(3);
  for (const char* mode : {"json", "jsonl", "human"}) {
    SCOPED_TRACE(mode);
    auto failed = vantrel({"provider", "digitalocean", "ssh-keys", "--token-stdin", "--output", mode}, kCloudToken);
    EXPECT_EQ(failed.exit, 7) << failed.out;
    expectNoSecret(failed);
    EXPECT_NE(failed.out.find("token [redacted] of [redacted] lacks a scope"), std::string::npos) << failed.out;
  }
}

TEST_F(ProductProviderE2E, UsageErrorsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* message;
  };
  const Case cases[] = {
      {{"provider", "hetzner", "ssh-keys"}, "", "exactly one of --token-stdin or --token-env is required"},
      {{"provider", "hetzner", "ssh-keys", "--token-stdin"}, std::string(8193, 'a'), "provider token is invalid"},
      {{"provider", "hetzner", "ssh-keys", "--token-env", "UNSET_VAR"},
       "",
       "provider token environment variable is missing"},
      {{"provider", "hetzner", "ssh-keys", "--hetzner-token", "5", "--token-stdin=false"},
       "",
       "--hetzner-token replaces the token; it cannot be combined with --token-env or --token-stdin"},
      {{"provider", "digitalocean", "ssh-keys", "--digitalocean-connection", "0"},
       "",
       "--digitalocean-connection must be a connection id; see provider digitalocean connections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    expectError(vantrel(args, c.input), 2, "USAGE", c.message);
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(ProductProviderE2E, SavedCredentials) {
  svc.on("GET", "/rest/provider/hetzner/tokens")
      .json(R"([{"id":"5","name":"ci","usages":null},{"id":"6","name":"b"}])")
      .times(2);
  // `tokens` is no list key of JSON Lines: the data is one line.
  auto tokens = vantrel({"provider", "hetzner", "tokens", "--output", "jsonl"});
  ASSERT_EQ(tokens.exit, 0) << tokens.out << tokens.err;
  EXPECT_EQ(std::count(tokens.out.begin(), tokens.out.end(), '\n'), 1) << tokens.out;
  auto first = json::parse(tokens.out)["tokens"][0];
  EXPECT_EQ(first["usages"], json::array());
  EXPECT_TRUE(first["lastUsedAt"].is_null());

  auto human = vantrel({"provider", "hetzner", "tokens"});
  ASSERT_EQ(human.exit, 0) << human.err;
  EXPECT_NE(human.out.find("ci"), std::string::npos) << human.out;

  svc.on("GET", "/rest/provider/hetzner/tokens/5/sshkeys").json(R"([{"name":"no id"}])");
  auto keys = vantrel({"provider", "hetzner", "ssh-keys", "--hetzner-token", "5", "--json"});
  ASSERT_EQ(keys.exit, 0) << keys.out << keys.err;
  EXPECT_EQ(envelope(keys)["data"]["sshKeys"], json::parse(R"([{"id":0,"name":"no id"}])"));

  svc.on("GET", "/rest/provider/digitalocean/connections").status(404).json("{}");
  expectError(vantrel({"provider", "digitalocean", "connections", "--json"}), 5, "NOT_FOUND",
              "DigitalOcean connections are not available on this Vantrel server");
  svc.on("GET", "/rest/provider/digitalocean/connections/7/sshkeys")
      .status(409)
      .json(R"({"code":"DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT"})");
  expectError(vantrel({"provider", "digitalocean", "ssh-keys", "--digitalocean-connection", "7", "--json"}), 6,
              "DIGITALOCEAN_CONNECTION_NEEDS_RECONNECT",
              "the DigitalOcean connection has to be connected again in the dashboard (Organization settings)");
}

}  // namespace
}  // namespace vantrel::testing
