// The embedded SKILL.md: its fixed layout, and the command lines it shows, each checked against
// this build's command tree.
#include "commands/skill/skill_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "commands/core/catalog.h"
#include "commands/core/root.h"
#include "commands/core/tree.h"
#include "commands/dispatch.h"
#include "commands/skill/skill_inspect.h"
#include "platform/io.h"
#include "support/temp_dir.h"

namespace vantrel::commands::skill {
namespace {

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SkillTextTest, FixedLayout) {
  const std::string_view text = skillText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7e)) << "byte " << i << " is " << int(c);
  }

  const auto all = lines(text);
  ASSERT_GE(all.size(), 8u);
  // The front matter, with the two ownership markers.
  EXPECT_EQ(all[0], "---");
  EXPECT_EQ(all[1], "name: vantrel");
  ASSERT_TRUE(all[2].starts_with("description: ")) << all[2];
  EXPECT_EQ(all[2].back(), '.') << "one sentence";
  EXPECT_EQ(all[3], "metadata:");
  EXPECT_EQ(all[4], "  owner: vantrel");
  EXPECT_EQ(all[5], "  version: \"1\"");
  EXPECT_EQ(all[6], "---");
  // One top-level heading, the first text after the front matter.
  std::vector<std::size_t> headings;
  for (std::size_t i = 7; i < all.size(); ++i) {
    if (all[i].starts_with("# ")) headings.push_back(i);
  }
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(all[headings[0]], "# Vantrel");
  for (std::size_t i = 7; i < headings[0]; ++i) EXPECT_EQ(all[i], "");
  // It ends with the list of things never to do.
  ASSERT_TRUE(all.back().starts_with("  ") || all.back().starts_with("- ")) << all.back();

  // An installed copy of it is owned and unmodified.
  vantrel::testing::TempDir dir;
  vantrel::testing::writeFile(dir / "SKILL.md", std::string(text));
  auto seen = inspectSkill((dir / "SKILL.md").string());
  ASSERT_TRUE(seen.ok());
  EXPECT_TRUE(seen->exists && seen->owned && !seen->modified);
}

// Every line of a fenced block, and every inline code span, that begins with "vantrel ".
std::vector<std::string> shownCommandLines(std::string_view text) {
  std::vector<std::string> shown;
  bool fenced = false;
  for (const auto& line : lines(text)) {
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced) {
      if (line.starts_with("vantrel ")) shown.push_back(line);
      continue;
    }
    std::size_t at = 0;
    while ((at = line.find('`', at)) != std::string::npos) {
      const auto end = line.find('`', at + 1);
      if (end == std::string::npos) break;
      const std::string span = line.substr(at + 1, end - at - 1);
      if (span.starts_with("vantrel ")) shown.push_back(span);
      at = end + 1;
    }
  }
  return shown;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  out.erase(out.begin());  // the program's name
  return out;
}

void forEachCommand(cli::Command& cmd, const std::function<void(cli::Command&)>& visit) {
  visit(cmd);
  for (const auto& child : cmd.commands()) forEachCommand(*child, visit);
}

// Each shown command line is parsed by this build's command tree as a user's would be: the words
// must reach a catalog command, every flag must be one that command has, with a value of its type,
// the argument count and the required flags must fit, and the global flags must pass the checks
// that run before any command. Nothing runs: every run function is replaced by a recorder. A
// command this build does not wire yet has only its catalog flags, so for it the words must
// reach the command and the first flag it does not know yet ends the check; once it is wired, the
// whole line is checked.
TEST(SkillTextTest, ShownCommandLinesParse) {
  const auto shown = shownCommandLines(skillText());
  ASSERT_FALSE(shown.empty());
  for (const auto& line : shown) {
    SCOPED_TRACE(line);
    core::Invocation inv;
    inv.Env = std::map<std::string, std::string>{};
    auto root = core::newRoot(inv, commands::dispatchFor);
    cli::Command* ran = nullptr;
    forEachCommand(*root, [&](cli::Command& cmd) {
      cmd.run = [&ran](cli::Command& found, const std::vector<std::string>&) -> Status {
        ran = &found;
        return nullptr;
      };
    });
    root->persistentPreRun = [&inv](cli::Command& cmd, const std::vector<std::string>&) -> Status {
      auto [cancel, err] = core::validateGlobalFlags(cmd, inv);
      if (cancel) cancel();
      return err;
    };
    io::StringWriter out, err;
    io::StringReader in("");
    auto outcome = root->execute(words(line), out, err, in);
    const std::string id = core::specName(outcome.command);
    if (core::findSpec(id) == nullptr) {
      ADD_FAILURE() << "the words reach no catalog command but " << id;
      continue;
    }
    if (outcome.error) {
      const bool notWiredYet =
          commands::dispatchFor(id) == nullptr && outcome.error->message().starts_with("unknown flag: ");
      EXPECT_TRUE(notWiredYet) << id << ": " << outcome.error->message();
      continue;
    }
    EXPECT_EQ(ran, outcome.command);
    EXPECT_EQ(out.text(), "") << "help or version text instead of a command";
  }
}

}  // namespace
}  // namespace vantrel::commands::skill
