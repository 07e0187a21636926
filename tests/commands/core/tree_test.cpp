/*
 * Checks the command tree that newRoot builds, together with the rules that decide which global
 * flags a command accepts. A command's id is its path below the root joined with dots, such as
 * runner.autoscaling.set, and that id is the key for catalog lookups and for the flag rules.
 * Parents own their children, so each test keeps the newRoot result alive while it holds raw
 * pointers into the tree. A leaf has to be prepared before its flags or run function can be looked
 * at.
 */
#include "commands/core/tree.h"

#include <gtest/gtest.h>

#include "commands/core/root.h"
#include "commands/dispatch.h"

namespace vantrel::commands::core {
namespace {

// Searches direct children only and returns a borrowed pointer, or null when no name matches.
// Nested calls dereference the inner result at once, so the intermediate groups have to exist.
cli::Command* child(cli::Command& parent, const std::string& name) {
  for (const auto& c : parent.commands())
    if (c->name() == name) return c.get();
  return nullptr;
}

TEST(CommandTree, GroupsLeavesAndIds) {
  auto tree = newRoot(Invocation{}, dispatchFor);
  cli::Command* root = &tree->command();
  EXPECT_EQ(specName(root), "vantrel");
  // A null command is named like the root.
  EXPECT_EQ(specName(nullptr), "vantrel");

  cli::Command* runner = child(*root, "runner");
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(specName(runner), "runner");
  EXPECT_EQ(runner->shortHelp, "runner commands");
  cli::Command* autoscaling = child(*runner, "autoscaling");
  ASSERT_NE(autoscaling, nullptr);
  EXPECT_EQ(specName(autoscaling), "runner.autoscaling");
  EXPECT_EQ(autoscaling->shortHelp, "autoscaling commands");
  cli::Command* set = child(*autoscaling, "set");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(specName(set), "runner.autoscaling.set");

  // setup is a runnable leaf and the parent of skill.
  cli::Command* setup = child(*root, "setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(specName(setup), "setup");
  // The run function is empty until this call.
  setup->prepare();
  EXPECT_TRUE(setup->run);
  ASSERT_NE(child(*setup, "skill"), nullptr);
  EXPECT_EQ(specName(child(*setup, "skill")), "setup.skill");

  // Every catalog entry is in the tree exactly once.
  std::size_t leaves = 0;
  // A std::function, because the lambda has to call itself. Ids unknown to the catalog add
  // nothing, so groups are walked through without being counted.
  std::function<void(cli::Command&)> walk = [&](cli::Command& c) {
    if (findSpec(specName(&c)) != nullptr) ++leaves;
    for (const auto& k : c.commands()) walk(*k);
  };
  walk(*root);
  // Only totals are compared: an entry left out of the tree lowers the count and one placed twice
  // raises it.
  EXPECT_EQ(leaves, PublicCatalog().size());
}

// A leaf registers its flags and run function when it is first prepared, not when the tree is
// built: a command line pays for the commands it reaches.
TEST(CommandTree, LeavesAreConfiguredWhenPrepared) {
  auto tree = newRoot(Invocation{}, dispatchFor);
  cli::Command* list = child(*child(tree->command(), "runner"), "list");
  ASSERT_NE(list, nullptr);
  // The help text is there before prepare(), unlike the flags and the run function.
  EXPECT_EQ(list->shortHelp, "List owned runners");
  EXPECT_TRUE(list->localFlags().empty());
  EXPECT_FALSE(list->run);
  list->prepare();
  EXPECT_NE(list->localFlags().lookup("profile"), nullptr);
  EXPECT_NE(list->localFlags().lookup("help"), nullptr);
  EXPECT_TRUE(list->run);
  EXPECT_EQ(list->argsRule, cli::ArgsRule::None);
}

// Keeps the order of commands(), so comparing two of these lists checks the order as well as the
// names.
std::vector<std::string> childNames(const cli::Command& cmd) {
  std::vector<std::string> names;
  for (const auto& c : cmd.commands()) names.push_back(c->name());
  return names;
}

// One command line builds what its words can reach: every top-level command, and below a command
// only when a word names it.
TEST(CommandTree, AReachableTreeHoldsWhatTheWordsCanReach) {
  Invocation inv;
  // The words mix a flag, its value and a trailing --help with the two group names, and the groups
  // must still be found among them.
  inv.Args = {"--profile", "x", "runner", "autoscaling", "--help"};
  auto reachable = newRoot(inv, dispatchFor, Root::Build::Reachable);
  auto whole = newRoot(Invocation{}, dispatchFor);
  cli::Command& top = reachable->command();
  EXPECT_EQ(childNames(top), childNames(whole->command()));

  cli::Command* runner = child(top, "runner");
  ASSERT_NE(runner, nullptr);
  // Naming runner brings in all of its children, not just the autoscaling that the next word
  // names.
  EXPECT_EQ(childNames(*runner), childNames(*child(whole->command(), "runner")));
  cli::Command* autoscaling = child(*runner, "autoscaling");
  ASSERT_NE(autoscaling, nullptr);
  EXPECT_EQ(childNames(*autoscaling), childNames(*child(*child(whole->command(), "runner"), "autoscaling")));
  // Without this, the comparison above would also hold if both lists were empty.
  EXPECT_FALSE(childNames(*autoscaling).empty());

  // Groups no word names are there, with their help text, but empty.
  cli::Command* provider = child(top, "provider");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->shortHelp, "provider commands");
  EXPECT_TRUE(provider->commands().empty());
  EXPECT_TRUE(child(top, "config")->commands().empty());
  // The whole tree does have a child under config, so the empty group above comes from the
  // reachable build and not from the catalog.
  EXPECT_NE(child(*child(whole->command(), "config"), "show"), nullptr);
}

TEST(CommandTree, RequiredFlagsFromTheCatalog) {
  auto tree = newRoot(Invocation{}, dispatchFor);
  cli::Command* root = &tree->command();
  cli::Command* watch = child(*child(*root, "runner"), "watch");
  ASSERT_NE(watch, nullptr);
  watch->prepare();
  ASSERT_NE(watch->localFlags().lookup("id"), nullptr);
  EXPECT_TRUE(watch->localFlags().lookup("id")->required);
  cli::Command* setApi = child(*child(*root, "config"), "set-api");
  setApi->prepare();
  ASSERT_NE(setApi->localFlags().lookup("profile"), nullptr);
  // The same command has an optional profile and a required url, so the mark belongs to each flag
  // and not to the command.
  EXPECT_FALSE(setApi->localFlags().lookup("profile")->required);
  EXPECT_TRUE(setApi->localFlags().lookup("url")->required);
}

TEST(CommandTree, CommandSpecForGroupsIsMadeForTheOccasion) {
  auto tree = newRoot(Invocation{}, dispatchFor);
  cli::Command* root = &tree->command();
  // The second argument is the path of words below the root, which is empty for the root itself.
  CommandSpec rootSpec = cmdSpecForHelp(*root, {});
  EXPECT_EQ(rootSpec.Name, "vantrel");
  EXPECT_TRUE(rootSpec.Path.empty());
  EXPECT_EQ(rootSpec.Summary, "Official vantrel CLI");
  CommandSpec group = cmdSpecForHelp(*child(*root, "runner"), {"runner"});
  EXPECT_EQ(group.Name, "runner");
  EXPECT_FALSE(group.PaidResourceEffect.has_value());
  EXPECT_TRUE(group.SupportsJSON);
}

TEST(GlobalFlagRules, WhichCommandsAcceptWhat) {
  struct Case {
    const char* id;
    // Expected answers of acceptsGlobalTokenEnv, acceptsGlobalOrg and comparesAPIURL, in that
    // order. They vary independently: doctor accepts neither flag yet compares the URL, and
    // org.use refuses the organization flag that org.list accepts.
    bool tokenEnv, org, compares;
  } cases[] = {
      {"runner.list", true, true, true},
      {"product.list", true, false, true},
      {"org.list", true, true, true},
      {"org.use", true, false, true},
      {"doctor", false, false, true},
      {"external-runner.list", false, false, false},
      {"config.show", false, false, false},
      {"provider.hetzner.ssh-keys", true, true, true},
      {"auth.status", true, false, true},
      {"auth.use", false, false, false},
      {"subscription.show", true, true, true},
      {"setup.skill", false, false, false},
      // Groups have no catalog entry: a global flag there is refused before the missing subcommand.
      {"runner.autoscaling", false, false, false},
      {"vantrel", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(acceptsGlobalTokenEnv(c.id), c.tokenEnv);
    EXPECT_EQ(acceptsGlobalOrg(c.id), c.org);
    EXPECT_EQ(comparesAPIURL(c.id), c.compares);
  }
}

TEST(GlobalFlagRules, Patterns) {
  EXPECT_TRUE(validRequestID("a"));
  EXPECT_TRUE(validRequestID("req_1.2:3-4"));
  // The longest accepted id has 128 characters; one more is refused.
  EXPECT_TRUE(validRequestID(std::string(128, 'a')));
  EXPECT_FALSE(validRequestID(std::string(129, 'a')));
  EXPECT_FALSE(validRequestID("-a"));
  // A trailing newline counts as a character and is refused, where an end anchor in some regex
  // engines would let it through.
  EXPECT_FALSE(validRequestID("abc\n"));
  EXPECT_TRUE(validEnvName("_A1"));
  // A digit may follow the first character, as in _A1, but may not come first.
  EXPECT_FALSE(validEnvName("1A"));
  EXPECT_FALSE(validEnvName("A-B"));
}

}  // namespace
}  // namespace vantrel::commands::core
