/*
 * Builds a command's help page as one string and writes it out in a single call. The page goes
 * from the description through usage, subcommands, own flags and inherited flags to a closing
 * hint, leaving out sections with nothing to show. Each block measures its widest left column
 * before laying out rows, so blocks align independently of each other.
 */
#include <algorithm>
#include <string>

#include "cli/command.h"
#include "cli/parser.h"

namespace vantrel::cli {

namespace {

// An empty word means the flag is shown without a value; flagBlock tests for it before adding the
// blank.
const char* typeWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::String:
      return "string";
    case FlagKind::Bool:
      return "";
    case FlagKind::Int:
      return "int";
    case FlagKind::Duration:
      return "duration";
    case FlagKind::StringArray:
      return "stringArray";
    case FlagKind::StringSlice:
      return "strings";
  }
  return "";
}

// "left   right", the right column starting at `width` + 3; no trailing blanks.
std::string row(const std::string& left, std::size_t width, const std::string& right) {
  if (right.empty()) return left + "\n";
  // `width` must be no smaller than the left text, since the subtraction is unsigned. A two-letter
  // left text at width 5 is followed by six blanks.
  return left + std::string(width - left.size() + 3, ' ') + right + "\n";
}

// Judged from the default's text, not the current value, so a flag already set on the command line
// doesn't change its help. List flags are registered without a default.
bool defaultIsZero(const Flag& f) {
  switch (f.kind()) {
    case FlagKind::String:
      return f.defaultText().empty();
    case FlagKind::Bool:
      return f.defaultText() == "false";
    case FlagKind::Int:
      return f.defaultText() == "0";
    case FlagKind::Duration:
      return f.defaultText() == "0s";
    case FlagKind::StringArray:
    case FlagKind::StringSlice:
      return true;
  }
  return true;
}

// One aligned block of flag lines: "  -o, --output string   usage (default "human")".
std::string flagBlock(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    // Six blanks stand in for "  -o, ", so the long names line up with or without a shorthand.
    std::string left =
        f->shorthand() != 0 ? std::string("  -") + f->shorthand() + ", --" + f->name() : "      --" + f->name();
    if (*typeWord(f->kind()) != '\0') left += std::string(" ") + typeWord(f->kind());
    std::string right = f->usage();
    if (!defaultIsZero(*f)) {
      // Only string defaults are quoted: (default "human"), but (default 30s).
      right += " (default " + (f->kind() == FlagKind::String ? quote(f->defaultText()) : f->defaultText()) + ")";
    }
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : rows) out += row(left, width, right);
  return out;
}

std::string useLine(const Command& cmd) {
  // `use` already starts with the command's own name, so only the parent's path goes in front:
  // "vantrel runner" and "list" give "vantrel runner list".
  std::string line = cmd.parent() != nullptr ? cmd.parent()->commandPath() + " " + cmd.use : cmd.use;
  if (line.find("[flags]") == std::string::npos && !Parser::acceptedFlags(cmd).empty()) line += " [flags]";
  return line;
}

}  // namespace

Status Command::printHelp() {
  // Must come before the reads below, because `run` and the flags may be supplied only by
  // `configure`.
  prepare();
  const std::vector<Command*> children = Parser::visibleChildren(*this);
  std::string text;
  if (!longHelp.empty()) {
    text += longHelp + "\n\n";
  } else if (!shortHelp.empty()) {
    text += shortHelp + "\n\n";
  }
  if (run || !children.empty()) {
    text += "Usage:\n";
    if (run) text += "  " + useLine(*this) + "\n";
    if (!children.empty()) text += "  " + commandPath() + " [command]\n";
  }
  if (!children.empty()) {
    std::size_t width = 0;
    for (const Command* c : children) width = std::max(width, c->name().size());
    text += "\nAvailable Commands:\n";
    // The two extra columns make up for the indent added to the name, which `width` doesn't
    // include.
    for (const Command* c : children) text += row("  " + c->name(), width + 2, c->shortHelp);
  }
  if (std::string own = flagBlock(ownFlags()); !own.empty()) text += "\nFlags:\n" + own;
  if (std::string inherited = flagBlock(inheritedFlags()); !inherited.empty()) text += "\nGlobal Flags:\n" + inherited;
  if (!children.empty())
    text += "\nUse \"" + commandPath() + " [command] --help\" for more information about a command.\n";
  return out().write(text);
}

}  // namespace vantrel::cli
