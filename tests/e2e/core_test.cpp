// The command-line core as a user meets it: the built binary, its exit codes and exact output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/envelope.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int exit;
  const char* command;
  const char* code;
  const char* message;
};

TEST(CoreE2E, RefusalsAreEnvelopesWithExactTexts) {
  const UsageCase cases[] = {
      {"bare root", {"--json"}, 2, "vantrel", "USAGE", "a command is required"},
      {"unknown root word", {"nosuch", "--json"}, 2, "vantrel", "USAGE", "unknown command \"nosuch\" for \"vantrel\""},
      {"group alone", {"runner", "--json"}, 2, "runner", "USAGE", "a subcommand is required"},
      {"group unknown word", {"runner", "nosuch", "--json"}, 2, "runner", "USAGE", "a subcommand is required"},
      {"nested group",
       {"runner", "autoscaling", "--json"},
       2,
       "runner.autoscaling",
       "USAGE",
       "a subcommand is required"},
      {"leaf surplus word",
       {"runner", "list", "extra", "--json"},
       2,
       "runner.list",
       "USAGE",
       "unknown command \"extra\" for \"vantrel runner list\""},
      {"unknown flag", {"commands", "--json", "--bogus"}, 2, "commands", "USAGE", "unknown flag: --bogus"},
      {"bad output", {"commands", "--output", "xml"}, 2, "commands", "USAGE", "unsupported --output value"},
      {"token-env on doctor",
       {"doctor", "--token-env", "MY_TOKEN", "--json"},
       2,
       "doctor",
       "USAGE",
       "global --token-env is only for authenticated API commands; use auth login --token-env to import a PAT"},
      {"token-env bad name",
       {"runner", "list", "--token-env", "1BAD", "--json"},
       2,
       "runner.list",
       "USAGE",
       "--token-env must name a valid environment variable"},
      {"org on product list",
       {"product", "list", "--org", "acme", "--json"},
       2,
       "product.list",
       "USAGE",
       "--org only applies to runner, schedule, cache, metrics, subscription, provider and org list commands; use "
       "org use to store one"},
      {"org on org use",
       {"org", "use", "--org", "acme", "--json"},
       2,
       "org.use",
       "USAGE",
       "--org only applies to runner, schedule, cache, metrics, subscription, provider and org list commands; use "
       "org use to store one"},
      {"store case",
       {"commands", "--credential-store", "File", "--json"},
       2,
       "commands",
       "USAGE",
       "--credential-store must be keyring or file"},
      {"store blank",
       {"commands", "--credential-store", " file", "--json"},
       2,
       "commands",
       "USAGE",
       "--credential-store must be keyring or file"},
      {"zero timeout",
       {"commands", "--timeout", "0s", "--json"},
       2,
       "commands",
       "USAGE",
       "--timeout must be a positive duration"},
      {"negative timeout",
       {"commands", "--timeout=-5s", "--json"},
       2,
       "commands",
       "USAGE",
       "--timeout must be a positive duration"},
      {"request id too long",
       {"commands", "--request-id", std::string(129, 'a'), "--json"},
       2,
       "commands",
       "USAGE",
       "--request-id must be 1-128 safe characters"},
      {"request id leading dot",
       {"commands", "--request-id", ".abc", "--json"},
       2,
       "commands",
       "USAGE",
       "--request-id must be 1-128 safe characters"},
      {"missing required flag",
       {"runner", "watch", "--json"},
       2,
       "runner.watch",
       "USAGE",
       "required flag(s) \"id\" not set"},
      {"auth use needs one word", {"auth", "use", "--json"}, 2, "auth.use", "USAGE", "accepts 1 arg(s), received 0"},
      {"unsupported shell", {"completion", "--shell", "Bash", "--json"}, 2, "completion", "USAGE", "unsupported shell"},
      {"help unknown", {"help", "nosuch", "--json"}, 2, "help", "USAGE", "unknown command"},
      {"help unknown nested", {"help", "runner", "nosuch", "--json"}, 2, "help", "USAGE", "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runVantrel(c.args);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.err, "");
    json e = envelope(r);
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["command"], c.command);
    EXPECT_EQ(e["error"]["type"], "usage");
    EXPECT_EQ(e["error"]["code"], c.code);
    EXPECT_EQ(e["error"]["message"], c.message);
  }
}

std::string cliVersion() {
  std::string v = runVantrel({"--version"}).out;  // "vantrel version X\n"
  return v.substr(std::string("vantrel version ").size(), v.size() - std::string("vantrel version ").size() - 1);
}

TEST(CoreE2E, ErrorEnvelopeShape) {
  RunResult r = runVantrel({"runner", "--agent", "--request-id", "req-1"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out,
            "{\"ok\":false,\"command\":\"runner\",\"error\":{\"type\":\"usage\",\"code\":\"USAGE\",\"message\":\"a "
            "subcommand is required\",\"retryable\":false,\"unknown_outcome\":false,\"http_status\":null,"
            "\"field_errors\":[],\"details\":{}},\"meta\":{\"schema_version\":\"1\",\"cli_version\":\"" +
                cliVersion() + "\",\"request_id\":\"req-1\"},\"warnings\":[]}\n");
}

TEST(CoreE2E, ParserRefusalsDoNotEchoTokens) {
  const std::string pat = "vtrlpat" + std::string(22, 'A') + "_" + std::string(43, 'b');
  RunResult r = runVantrel({"--json", "runner", "list", pat});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out.find(pat), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[redacted]"), std::string::npos) << r.out;
}

TEST(CoreE2E, HumanErrorForm) {
  RunResult r = runVantrel({"runner", "--request-id", "abc"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.out, "Error [USAGE]: a subcommand is required\nRequest ID: abc\n");
  EXPECT_EQ(r.err, "");
}

TEST(CoreE2E, HelpAndVersionAnswerBeforeChecks) {
  RunResult help = runVantrel({"runner", "list", "--help", "--output", "xml"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_THAT(help.out, HasSubstr("vantrel runner list"));
  EXPECT_EQ(help.err, "");

  RunResult v = runVantrel({"--version", "--output", "xml"});
  EXPECT_EQ(v.exit, 0);
  EXPECT_THAT(v.out, StartsWith("vantrel version "));
  EXPECT_EQ(v.out.back(), '\n');
}

TEST(CoreE2E, CommandsCatalog) {
  RunResult r = runVantrel({"commands", "--json"});
  ASSERT_EQ(r.exit, 0);
  json e = envelope(r);
  EXPECT_EQ(e["ok"], true);
  EXPECT_EQ(e["command"], "commands");
  EXPECT_EQ(e["meta"]["schema_version"], "1");
  EXPECT_EQ(e["meta"]["api_version"], "1");
  ASSERT_EQ(e["data"]["commands"].size(), 69u);
  EXPECT_EQ(e["data"]["commands"][0]["name"], "commands");
  EXPECT_EQ(e["data"]["commands"][68]["name"], "org.use");
  EXPECT_EQ(e["warnings"], json::array());

  RunResult lines = runVantrel({"commands", "--output", "jsonl"});
  ASSERT_EQ(lines.exit, 0);
  EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 69);
  EXPECT_THAT(lines.out,
              StartsWith("{\"confirmation\":null,\"destructive\":false,\"mutation\":false,\"name\":\"commands\""));

  RunResult human = runVantrel({"commands"});
  ASSERT_EQ(human.exit, 0);
  EXPECT_THAT(human.out, StartsWith("commands\nCommands:\n  -\n"));
}

TEST(CoreE2E, JsonHelp) {
  RunResult r = runVantrel({"help", "--json", "runner", "list"});
  ASSERT_EQ(r.exit, 0);
  json e = envelope(r);
  EXPECT_EQ(e["command"], "help");
  EXPECT_EQ(e["data"]["command"]["name"], "runner.list");
  std::vector<std::string> names;
  for (const auto& f : e["data"]["flags"]) names.push_back(f["name"]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "profile"), 1);
  EXPECT_GE(names.size(), 12u);

  json root = envelope(runVantrel({"help", "--json"}));
  EXPECT_EQ(root["data"]["command"]["name"], "vantrel");
  EXPECT_EQ(root["data"]["command"]["path"], json::array());
  EXPECT_EQ(root["data"]["command"]["summary"], "Official vantrel CLI");
  EXPECT_EQ(root["data"]["flags"].size(), 12u);
  // A flag entry is a map: its keys are written sorted.
  RunResult rootRaw = runVantrel({"help", "--json"});
  EXPECT_THAT(rootRaw.out,
              HasSubstr(R"({"name":"agent","required":false,"usage":"agent mode: JSON and non-interactive"})"));

  json group = envelope(runVantrel({"help", "--json", "runner"}));
  EXPECT_EQ(group["data"]["command"]["name"], "runner");
  EXPECT_EQ(group["data"]["command"]["path"], json::array({"runner"}));
  EXPECT_EQ(group["data"]["command"]["summary"], "runner commands");
  EXPECT_EQ(group["data"]["command"]["supports_json"], true);

  json setApi = envelope(runVantrel({"help", "--json", "config", "set-api"}));
  for (const auto& f : setApi["data"]["flags"]) {
    if (f["name"] == "profile" || f["name"] == "url") {
      EXPECT_EQ(f["required"], true) << f;
    }
  }

  RunResult text = runVantrel({"help", "runner", "list"});
  EXPECT_EQ(text.exit, 0);
  EXPECT_THAT(text.out, HasSubstr("vantrel runner list"));
}

TEST(CoreE2E, CompletionModes) {
  RunResult raw = runVantrel({"completion", "--shell", "bash", "--json"});
  ASSERT_EQ(raw.exit, 0);
  EXPECT_EQ(raw.out, runVantrel({"completion", "--shell", "bash"}).out);
  EXPECT_NE(raw.out.front(), '{');

  RunResult agent = runVantrel({"completion", "--shell", "zsh", "--agent"});
  ASSERT_EQ(agent.exit, 0);
  json e = envelope(agent);
  EXPECT_EQ(e["command"], "completion");
  EXPECT_EQ(e["data"]["script"], runVantrel({"completion", "--shell", "zsh"}).out);

  for (const char* shell : {"fish", "powershell"}) {
    RunResult r = runVantrel({"completion", "--shell", shell});
    EXPECT_EQ(r.exit, 0) << shell;
    EXPECT_FALSE(r.out.empty()) << shell;
  }
}

TEST(CoreE2E, StartFailureIsFixedJsonWhateverTheFlags) {
  TempDir home;
  std::filesystem::create_directories(home / ".config/vantrel");
  writeFile(home / ".config/vantrel/config.json", "{not json");
  RunOptions opts;
  opts.home = home.path().string();
  RunResult r = runVantrel({"commands", "--output", "human"}, opts);
  EXPECT_EQ(r.exit, 12);
  json e = envelope(r);
  EXPECT_EQ(e["command"], "vantrel");
  EXPECT_EQ(e["error"]["type"], "config");
  EXPECT_EQ(e["error"]["code"], "CONFIG");
  EXPECT_EQ(e["error"]["message"], "failed to initialize CLI");
  EXPECT_FALSE(e["meta"].contains("api_version"));
  EXPECT_EQ(r.err, "");

  opts.closeStdout = true;
  RunResult closed = runVantrel({"commands"}, opts);
  EXPECT_EQ(closed.exit, 12);
  EXPECT_EQ(closed.err, "failed to initialize CLI\n");
}

TEST(CoreE2E, FailedResultWriteExits70) {
  RunOptions opts;
  opts.closeStdout = true;
  RunResult r = runVantrel({"commands", "--json"}, opts);
  EXPECT_EQ(r.exit, 70);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vantrel::testing
