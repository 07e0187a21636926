/*
 * Compares the JSON bodies of the runner create and update requests, and the text form of the
 * GitHub settings, with exact strings. A record goes through toJson and json::encode, so one
 * comparison settles member names, their order, which members are left out and which are sent as
 * null. The create and update bodies follow different omission rules, so each has its own test.
 */
#include "commands/runner/runner_mutation_records.h"

#include <gtest/gtest.h>

namespace vantrel::commands::runner {
namespace {

TEST(RunnerCreateRequestTest, MembersInOrderWithTheirOmissionRules) {
  struct Case {
    const char* name;
    RunnerCreateRequest request;
    const char* want;
  };
  RunnerCreateRequest full;
  full.Name = "r";
  full.ProductID = "7";
  full.Platform = "GITHUB";
  full.GitHub = GitHubCreateSettings{.Owner = "o", .Token = "ght"};
  full.Concurrency = 2;
  full.Location = "fsn1";
  full.SSHKeyIDs = {"1"};
  full.Labels = {"a", "b"};
  // False and the empty CacheID below are set values, so both must appear in the body; the first
  // case, which sets neither, has no such members.
  full.MonitoringEnabled = false;
  full.CacheID = "";
  full.MetricsConnectionID = "5";
  full.WatchdogEnabled = true;
  full.WatchdogTimeoutMinutes = 10;
  full.Provider = "digitalocean";
  full.ProviderAuthToken = "dot";
  full.HetznerAuthToken = "never sent with a provider";
  // The first two cases differ in HetznerTokenID: once it is set, even a filled HetznerAuthToken
  // is dropped. In the full record the provider has the same effect.
  const Case cases[] = {
      {"nothing set: hetznerAuthToken and location still sent",
       {},
       R"({"productId":"","hetznerAuthToken":"","concurrency":0,"location":"","sshKeyIds":[],"labels":[]})"},
      {"a saved Hetzner token leaves the token out",
       {.HetznerAuthToken = "x", .HetznerTokenID = "3"},
       R"({"productId":"","concurrency":0,"location":"","sshKeyIds":[],"labels":[],"hetznerTokenId":"3"})"},
      {"everything", full,
       R"({"name":"r","productId":"7","platform":"GITHUB","github":{"owner":"o","token":"ght"},"concurrency":2,)"
       R"("location":"fsn1","sshKeyIds":["1"],"labels":["a","b"],"monitoringEnabled":false,"cacheId":"",)"
       R"("metricsConnectionId":"5","watchdogEnabled":true,"watchdogTimeoutMinutes":10,"provider":"digitalocean",)"
       R"("providerAuthToken":"dot"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::encode(toJson(c.request)), c.want);
  }
}

TEST(RunnerUpdateRequestTest, GitHubRunnersSendNoGitLabSettingsAndThePlatformIsNeverSent) {
  RunnerUpdateRequest r;
  r.Name = "r";
  r.ProductID = "7";
  r.GitlabHost = "gitlab.com";
  r.Concurrency = 1;
  r.Executor = "docker";
  r.Platform = "GITLAB";
  EXPECT_EQ(json::encode(toJson(r)),
            R"({"name":"r","productId":"7","gitlabHost":"gitlab.com","runnerToken":null,"hetznerAuthToken":null,)"
            R"("concurrency":1,"executor":"docker","sshKeyIds":[],"labels":[]})");
  // The same record is reused, so gitlabHost and executor are still filled, and runnerToken now is
  // too; the platform alone must keep them out. Unlike in a create request, hetznerAuthToken stays
  // as null beside hetznerTokenId.
  r.Platform = "GITHUB";
  r.GitHub = GitHubUpdateSettings{.Token = "ght"};
  r.RunnerToken = "glrt";
  r.HetznerTokenID = "3";
  EXPECT_EQ(json::encode(toJson(r)),
            R"({"name":"r","productId":"7","hetznerAuthToken":null,"concurrency":1,"sshKeyIds":[],"labels":[],)"
            R"("github":{"token":"ght"},"hetznerTokenId":"3"})");
  r.Platform = "github";  // only the exact word counts
  EXPECT_NE(json::encode(toJson(r)).find("\"executor\""), std::string::npos);
}

TEST(GitHubSettingsTextTest, TheTokenIsNeverShown) {
  // The mask is fixed: an empty token prints the same three stars as a filled one, so the text
  // doesn't tell whether a token was set.
  EXPECT_EQ(toString(GitHubCreateSettings{.Owner = "o", .Repository = "r", .RunnerGroup = "g", .Token = "ght"}),
            "GitHubCreateSettings{owner:o, repository:r, runnerGroup:g, token:***}");
  EXPECT_EQ(toString(GitHubCreateSettings{}), "GitHubCreateSettings{owner:, repository:, runnerGroup:, token:***}");
  EXPECT_EQ(toString(GitHubUpdateSettings{.Token = "ght"}), "GitHubUpdateSettings{token:***}");
}

}  // namespace
}  // namespace vantrel::commands::runner
