/*
 * Checks how the flags that choose a cloud provider and its credential are read, and how a
 * provider's problem text is cleaned up. Each flag case builds a FlagLine, which registers flags
 * on a command of its own, sets some of them directly and hands a Flags view to the function under
 * test, so no argument parsing takes part. A refusal must be a usage error of "runner.create" with
 * an exact text. The tables also vary which flags are registered, because a command may lack some
 * of them and the functions must then treat those as not given.
 */
#include "commands/core/provider_flags.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/core/tree.h"
#include "parse_fixture.h"

namespace vantrel::commands::core {
namespace {

using testing::expectUsage;

// A command "runner.create" with the given flags registered, the given ones set.
class FlagLine {
 public:
  // A name in `set` must also be in `registered`, because its flag is looked up there. Setting a
  // flag to an empty string still counts as giving it, which is not the same as leaving it out of
  // the map.
  FlagLine(const std::vector<std::string>& registered, const std::map<std::string, std::string>& set,
           const std::string& providerDefault = "hetzner") {
    auto child = std::make_unique<cli::Command>("create");
    // Usage errors take the command id from this annotation; the command's own name is just
    // "create".
    child->annotations[kCommandAnnotation] = "runner.create";
    cli::FlagSet& flags = child->localFlags();
    for (const std::string& name : registered) {
      if (name == "provider") {
        addProviderFlag(flags, providerDefault, "cloud provider: hetzner|digitalocean");
      } else if (name == "digitalocean-connection") {
        addDigitalOceanConnectionFlag(flags, "connection");
      } else if (name == "hetzner-token") {
        addHetznerTokenFlag(flags, "saved token");
      } else {
        flags.addString(name, "", name);
      }
    }
    for (const auto& [name, value] : set) EXPECT_EQ(flags.lookup(name)->set(value), nullptr) << name;
    // The root owns the command from here on, and cmd_ merely points to it.
    cmd_ = &root_.addCommand(std::move(child));
  }
  Flags flags() { return Flags(*cmd_, args_, globals_); }

 private:
  cli::Command root_{"vantrel"};
  cli::Command* cmd_ = nullptr;
  std::vector<std::string> args_;
  GlobalOptions globals_;
};

const std::vector<std::string> kAll = {"provider", "hetzner-token-env", "provider-token-env", "digitalocean-connection",
                                       "hetzner-token"};

TEST(ProviderFlag, DefaultUnlessGivenThenTrimmedAndLowerCased) {
  struct Case {
    std::map<std::string, std::string> set;
    std::string def;
    std::string want;  // empty with an error: the usage error
    bool fails;
  };
  // A default is handed back untouched and unchecked, so "Anything" keeps its capital and an empty
  // one stays empty. A given value is trimmed, lower-cased and then checked: " DigitalOcean "
  // becomes "digitalocean", while an explicit empty string is refused even though a default
  // exists.
  const Case cases[] = {
      {{}, "hetzner", "hetzner", false},
      {{}, "", "", false},
      {{}, "Anything", "Anything", false},
      {{{"provider", " DigitalOcean "}}, "", "digitalocean", false},
      {{{"provider", "HETZNER"}}, "", "hetzner", false},
      {{{"provider", "aws"}}, "hetzner", "", true},
      {{{"provider", ""}}, "hetzner", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want + "/" + c.def);
    FlagLine line(kAll, c.set, c.def);
    auto got = parseProviderFlag(line.flags(), c.def);
    if (c.fails) {
      expectUsage(got.error(), "runner.create", "--provider must be hetzner or digitalocean");
    } else {
      ASSERT_TRUE(got.ok()) << got.error()->message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ProviderFlag, CompletesToTheTwoClouds) {
  cli::FlagSet flags;
  addProviderFlag(flags, "", "help");
  EXPECT_EQ(flags.lookup("provider")->candidates, (std::vector<std::string>{"hetzner", "digitalocean"}));
}

// Shared by the three credential functions. An empty `want` together with an empty `error` means
// success with nothing given. `provider` matters to the token variable test alone and stays empty
// in the others.
struct CredentialCase {
  std::vector<std::string> registered;
  std::map<std::string, std::string> set;
  std::string provider;
  std::string want;   // the value given back
  std::string error;  // or the usage error
};

void expectCase(const CredentialCase& c, const Result<std::string>& got) {
  if (!c.error.empty()) {
    // A success is passed on as null, so that expectUsage reports that an error was expected
    // instead of reading an error that is not there.
    expectUsage(got.ok() ? nullptr : got.error(), "runner.create", c.error);
  } else {
    ASSERT_TRUE(got.ok()) << got.error()->message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ProviderTokenEnvFlag, ChecksInOrder) {
  const std::string exclusive = "--hetzner-token-env and --provider-token-env are mutually exclusive";
  // The value given back is the name of the flag that was used, not the variable name "A" it
  // holds. Giving both flags is reported before the provider is looked at, so with digitalocean
  // the exclusive message wins over the one about Hetzner. The last row shows that unregistered
  // flags are no error.
  const CredentialCase cases[] = {
      {kAll, {}, "hetzner", "", ""},
      {kAll, {{"hetzner-token-env", "A"}}, "hetzner", "hetzner-token-env", ""},
      {kAll, {{"provider-token-env", "A"}}, "digitalocean", "provider-token-env", ""},
      {kAll, {{"provider-token-env", "A"}}, "hetzner", "provider-token-env", ""},
      {kAll,
       {{"hetzner-token-env", "A"}},
       "digitalocean",
       "",
       "--hetzner-token-env is only for Hetzner; use --provider-token-env for DigitalOcean"},
      {kAll, {{"hetzner-token-env", "A"}, {"provider-token-env", "B"}}, "digitalocean", "", exclusive},
      {kAll, {{"hetzner-token-env", "A"}, {"provider-token-env", "B"}}, "hetzner", "", exclusive},
      {{"provider"}, {}, "hetzner", "", ""},
  };
  for (const CredentialCase& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.want + c.error);
    FlagLine line(c.registered, c.set);
    expectCase(c, providerTokenEnvFlag(line.flags(), c.provider));
  }
}

TEST(SavedCredentialFlags, IdFirstThenTheTokenVariables) {
  const std::string badConnection =
      "--digitalocean-connection must be a connection id; see provider digitalocean connections";
  const std::string connectionReplaces =
      "--digitalocean-connection replaces the token; it cannot be combined with --provider-token-env or "
      "--hetzner-token-env";
  // The id is checked before the combination: "07" together with a token variable is reported as a
  // bad id. An id has no leading zero, and an explicit empty value is a bad id too, while a flag
  // that is not given or not registered yields an empty string.
  const CredentialCase connection[] = {
      {kAll, {}, "", "", ""},
      {{"provider"}, {}, "", "", ""},
      {kAll, {{"digitalocean-connection", "7"}}, "", "7", ""},
      {kAll, {{"digitalocean-connection", "07"}, {"provider-token-env", "X"}}, "", "", badConnection},
      {kAll, {{"digitalocean-connection", ""}}, "", "", badConnection},
      {kAll, {{"digitalocean-connection", "7"}, {"hetzner-token-env", "X"}}, "", "", connectionReplaces},
      {kAll, {{"digitalocean-connection", "7"}, {"provider-token-env", "X"}}, "", "", connectionReplaces},
  };
  for (const CredentialCase& c : connection) {
    SCOPED_TRACE(c.want + c.error);
    FlagLine line(c.registered, c.set);
    expectCase(c, digitalOceanConnectionFlag(line.flags()));
  }

  const std::string badToken = "--hetzner-token must be the id of a saved token; see provider hetzner tokens";
  const std::string tokenReplaces =
      "--hetzner-token replaces the token; it cannot be combined with --hetzner-token-env, --provider-token-env or "
      "--digitalocean-connection";
  // Zero is no id. Unlike the connection flag's message, this one also names the other saved
  // credential, so hetznerTokenFlag reports the clash when both are given.
  const CredentialCase token[] = {
      {kAll, {}, "", "", ""},
      {{"provider"}, {}, "", "", ""},
      {kAll, {{"hetzner-token", "12"}}, "", "12", ""},
      {kAll, {{"hetzner-token", "0"}}, "", "", badToken},
      {kAll, {{"hetzner-token", "12"}, {"digitalocean-connection", "5"}}, "", "", tokenReplaces},
      {kAll, {{"hetzner-token", "12"}, {"hetzner-token-env", "X"}}, "", "", tokenReplaces},
      // Without --digitalocean-connection only the two token variables count.
      {{"hetzner-token", "provider-token-env"}, {{"hetzner-token", "12"}}, "", "12", ""},
      {{"hetzner-token", "provider-token-env"},
       {{"hetzner-token", "12"}, {"provider-token-env", "X"}},
       "",
       "",
       tokenReplaces},
  };
  for (const CredentialCase& c : token) {
    SCOPED_TRACE(c.want + c.error);
    FlagLine line(c.registered, c.set);
    expectCase(c, hetznerTokenFlag(line.flags()));
  }
}

TEST(ProviderNames, NameAndLabel) {
  struct Case {
    std::string provider;
    std::string name;
    std::string label;
  };
  // The name passes unknown text through and turns an empty provider into "Hetzner". The label
  // accepts just a well-formed provider, which starts with a lower-case letter and has at most 32
  // characters: "a" plus 31 letters passes, 33 letters do not. Anything else gets the general
  // wording, even "Hetzner" with its capital.
  const Case cases[] = {
      {"hetzner", "Hetzner", "Hetzner"},
      {"digitalocean", "DigitalOcean", "DigitalOcean"},
      {"", "Hetzner", "the cloud provider"},
      {"scaleway-2", "scaleway-2", "scaleway-2"},
      {"Hetzner", "Hetzner", "the cloud provider"},
      {"a" + std::string(31, 'b'), "a" + std::string(31, 'b'), "a" + std::string(31, 'b')},
      {std::string(33, 'a'), std::string(33, 'a'), "the cloud provider"},
      {"1cloud", "1cloud", "the cloud provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    EXPECT_EQ(providerName(c.provider), c.name);
    EXPECT_EQ(providerLabel(c.provider), c.label);
  }
}

TEST(ProviderProblemDetails, ProviderWhenValidDetailWhenCleanedNotEmpty) {
  const std::string letters300(300, 'x');
  struct Case {
    std::string provider;
    std::string detail;
    std::string want;  // JSON
  };
  // Control and zero-width characters vanish and runs of blanks become one, so "b", blank,
  // zero-width space, blank, "c" ends as "b c". The limit of 300 counts characters, not bytes: an
  // accented letter and 300 more are 301, so 299 of those stay, followed by three dots. A blank at
  // the cut is kept before the dots. One literal is split so that its "b" is not read as part of
  // the hex escape.
  const Case cases[] = {
      {"digitalocean", "token lacks scope", R"({"provider":"digitalocean","detail":"token lacks scope"})"},
      {"Hetzner", "", "{}"},
      {"", " \t\x01\x7f \n", "{}"},
      {"", "\x01 \x02", "{}"},
      {"", "  many\t\twords\nand\r\nlines  ", R"({"detail":"many words and lines"})"},
      {"",
       "a\x01"
       "b \xe2\x80\x8b c",
       R"({"detail":"ab c"})"},
      {"", "bad \xff byte", R"({"detail":"bad \ufffd byte"})"},
      {"", letters300, ("{\"detail\":\"" + letters300 + "\"}")},
      {"", letters300 + "y", ("{\"detail\":\"" + letters300 + "...\"}")},
      {"", std::string(299, 'x') + " y", ("{\"detail\":\"" + std::string(299, 'x') + " ...\"}")},
      {"", "\xc3\xa9" + std::string(300, 'e'), ("{\"detail\":\"\xc3\xa9" + std::string(299, 'e') + "...\"}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(providerProblemDetails(std::nullopt, c.provider, c.detail), json::Value::parse(c.want));
  }
}

TEST(ProviderProblemDetails, AddsToGivenDetailsAndReplacesItsKeys) {
  json::Value given = json::Value::parse(R"({"field":"x","provider":"old","detail":"old"})");
  EXPECT_EQ(providerProblemDetails(given, "hetzner", "new"),
            json::Value::parse(R"({"field":"x","provider":"hetzner","detail":"new"})"));
}

}  // namespace
}  // namespace vantrel::commands::core
