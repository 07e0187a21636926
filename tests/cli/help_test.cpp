/*
 * Builds a small command tree and compares the help it prints with the expected text, spaces
 * included. The helper asks for help by running the root with --help, so parsing and printing are
 * tested together. Column widths follow the longest entry of a section, so adding or renaming one
 * flag in the fixture can shift the other lines of that section in several tests.
 */
#include <gtest/gtest.h>

#include "cli/command.h"

namespace vantrel::cli {
namespace {

// Having a run function is what makes a command runnable, and help shows it: runnable commands get
// a "[flags]" usage line, and a pure group gets "[command]" alone.
Status noop(Command&, const std::vector<std::string>&) { return nullptr; }

class HelpTest : public ::testing::Test {
 protected:
  // The tree holds the cases that change the output: hidden flags and a hidden command, defaults
  // that are zero and not zero, and a profile flag on both the root and list, where the nearer one
  // replaces the global one.
  HelpTest() {
    root_.version = "1.2.3";
    root_.run = noop;
    root_.persistentFlags().addString("output", "human", "output format", 'o');
    root_.persistentFlags().addString("profile", "", "configured API profile");
    root_.persistentFlags().addBool("debug", false, "internal").hidden = true;
    auto runner = std::make_unique<Command>("runner", "runner commands");
    runner->argsRule = ArgsRule::Any;
    auto list = std::make_unique<Command>("list", "List runners");
    list->run = noop;
    FlagSet& f = list->localFlags();
    f.addString("profile", "", "profile of the listing");
    f.addInt("limit", 20, "most runners");
    f.addInt("page", 0, "page");
    f.addDuration("wait", std::chrono::seconds(30), "time to wait");
    f.addDuration("poll", std::chrono::seconds(0), "poll interval");
    f.addBool("all", true, "show all");
    f.addBool("wide", false, "wide rows", 'w');
    f.addStringArray("tag", "tag to match");
    f.addStringSlice("fields", "fields to show");
    f.addString("secret", "", "not shown").hidden = true;
    // Adding a command hands over ownership and returns a reference to it. The address stays good
    // when runner itself is moved into the root later, because that moves the owning pointer and
    // not the command.
    list_ = &runner->addCommand(std::move(list));
    auto use = std::make_unique<Command>("use [organization]", "Use an organization");
    use->run = noop;
    runner->addCommand(std::move(use));
    auto internal = std::make_unique<Command>("internal", "hidden command");
    internal->hidden = true;
    runner->addCommand(std::move(internal));
    runner_ = &root_.addCommand(std::move(runner));
  }

  std::string help(Command& cmd) {
    io::StringWriter out, err;
    io::StringReader in("");
    // Help through the parser, as a user asks for it.
    std::vector<std::string> args;
    // Climbs from the command to the root and puts each name in front, so list yields runner,
    // list. The root has no parent and adds no word.
    for (Command* at = &cmd; at->parent() != nullptr; at = at->parent()) args.insert(args.begin(), at->name());
    args.push_back("--help");
    Command::Outcome outcome = root_.execute(args, out, err, in);
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_EQ(outcome.command, &cmd);
    EXPECT_EQ(err.text(), "");
    return out.text();
  }

  Command root_{"vantrel", "Test CLI"};
  // Both pointers borrow from root_, which owns the commands for the life of the fixture.
  Command* runner_ = nullptr;
  Command* list_ = nullptr;
};

// Flags are sorted by name, not by order of declaration. A default is shown only if it is not
// zero, empty or false: limit has "(default 20)" and page has none. Descriptions start three
// spaces after the longest entry, here "--tag stringArray". The root's profile flag is missing
// from the global section because list has its own.
TEST_F(HelpTest, LeafShowsUsageOwnFlagsAndGlobalFlagsAligned) {
  EXPECT_EQ(help(*list_),
            "List runners\n"
            "\n"
            "Usage:\n"
            "  vantrel runner list [flags]\n"
            "\n"
            "Flags:\n"
            "      --all               show all (default true)\n"
            "      --fields strings    fields to show\n"
            "  -h, --help              help for list\n"
            "      --limit int         most runners (default 20)\n"
            "      --page int          page\n"
            "      --poll duration     poll interval\n"
            "      --profile string    profile of the listing\n"
            "      --tag stringArray   tag to match\n"
            "      --wait duration     time to wait (default 30s)\n"
            "  -w, --wide              wide rows\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   output format (default \"human\")\n");
}

// Here the global profile flag is listed, since runner does not replace it, and being the longest
// entry it pushes the output flag's description one column to the right. The hidden command does
// not appear.
TEST_F(HelpTest, GroupListsVisibleCommandsAndTheFooter) {
  EXPECT_EQ(help(*runner_),
            "runner commands\n"
            "\n"
            "Usage:\n"
            "  vantrel runner [command]\n"
            "\n"
            "Available Commands:\n"
            "  list   List runners\n"
            "  use    Use an organization\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for runner\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string    output format (default \"human\")\n"
            "      --profile string   configured API profile\n"
            "\n"
            "Use \"vantrel runner [command] --help\" for more information about a command.\n");
}

TEST_F(HelpTest, RunnableRootShowsBothUsageLinesAndItsVersionFlag) {
  std::string text = help(root_);
  EXPECT_NE(text.find("Usage:\n  vantrel [flags]\n  vantrel [command]\n"), std::string::npos) << text;
  // Ten spaces follow --version: "--profile string" is 16 characters and --version is 9, which
  // leaves 7 to fill plus the gap of three.
  EXPECT_NE(text.find("  -v, --version          version for vantrel\n"), std::string::npos) << text;
  // The root inherits from nobody, so its persistent flags are listed as its own and there is no
  // global section.
  EXPECT_EQ(text.find("Global Flags:"), std::string::npos) << text;
  EXPECT_EQ(text.find("debug"), std::string::npos) << "hidden flags stay out of help";
}

// The first word of the use text is the name the parser matches; the words after it only show up
// in the usage line.
TEST_F(HelpTest, UseLineKeepsItsArgumentWords) {
  io::StringWriter out, err;
  io::StringReader in("");
  ASSERT_EQ(root_.execute({"runner", "use", "-h"}, out, err, in).error, nullptr);
  EXPECT_NE(out.text().find("  vantrel runner use [organization] [flags]\n"), std::string::npos) << out.text();
}

TEST_F(HelpTest, PrintHelpOnAnyCommandWritesToTheRootsOutput) {
  io::StringWriter out, err;
  io::StringReader in("");
  // As the help command does: the walk ends at one command, another one prints its help.
  ASSERT_EQ(root_.execute({"runner"}, out, err, in).error, nullptr);
  // Drops what the first run wrote, so the check below sees the text from printHelp() alone. That
  // call takes no writer and uses the one given to execute, so out must still be alive.
  out.clear();
  ASSERT_EQ(list_->printHelp(), nullptr);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(out.text().rfind("List runners\n\nUsage:\n", 0), 0u) << out.text();
}

}  // namespace
}  // namespace vantrel::cli
