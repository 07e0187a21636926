/*
 * Holds the command tree that the parser works on. Each command owns its children and points back
 * at its parent, and paths, flags and streams are found by walking those links upward. Local flags
 * belong to one command, while persistent ones also reach everything below it. A command's
 * configure hook and its default flags are applied by prepare, so a lookup made earlier does not
 * see what they add.
 */
#include "cli/command.h"

#include <unistd.h>

#include <algorithm>

#include "cli/parser.h"

namespace vantrel::cli {

Command::Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

// The child must not be null. The returned reference stays valid when more children are added,
// because the vector holds pointers. The child keeps this command's address, so the parent must
// stay where it is.
Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::root() {
  Command* at = this;
  while (at->parent_ != nullptr) at = at->parent_;
  return *at;
}

// The name is the first word of use: "login [flags]" gives "login". Text that is empty or all
// spaces gives "".
std::string Command::name() const {
  std::size_t start = use.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  std::size_t end = use.find(' ', start);
  return use.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Command::commandPath() const {
  std::string path = name();
  for (const Command* at = parent_; at != nullptr; at = at->parent_) path = at->name() + " " + path;
  return path;
}

// The nearest definition wins: the command's own flags, then the persistent flags of each ancestor
// going up. An ancestor's local flags are not consulted. Returns nullptr when nothing matches.
Flag* Command::flag(std::string_view name) const {
  if (Flag* f = local_.lookup(name)) return f;
  if (Flag* f = persistent_.lookup(name)) return f;
  for (const Command* at = parent_; at != nullptr; at = at->parent_)
    if (Flag* f = at->persistent_.lookup(name)) return f;
  return nullptr;
}

std::vector<Flag*> Command::ownFlags() const {
  std::vector<Flag*> out = local_.sorted();
  for (Flag* f : persistent_.sorted()) out.push_back(f);
  // Two sorted lists were joined, so the result needs sorting again. The stable sort keeps a local
  // flag ahead of a persistent one of the same name.
  std::stable_sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return out;
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::vector<Flag*> out;
  // A name is taken if this command defines it or a nearer ancestor has already supplied it.
  auto taken = [&](const std::string& name) {
    if (local_.lookup(name) || persistent_.lookup(name)) return true;
    return std::any_of(out.begin(), out.end(), [&](const Flag* f) { return f->name() == name; });
  };
  // Nearer ancestors first, so that a parent's flag hides a grandparent's of the same name.
  for (const Command* at = parent_; at != nullptr; at = at->parent_)
    for (Flag* f : at->persistent_.sorted())
      if (!taken(f->name())) out.push_back(f);
  std::stable_sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return out;
}

namespace {

// Streams used before execute has set any (a command driven directly by a test or a tool).
io::Writer& processOut() {
  static io::FdWriter w(STDOUT_FILENO);
  return w;
}
io::Writer& processErr() {
  static io::FdWriter w(STDERR_FILENO);
  return w;
}
io::Reader& processIn() {
  static io::FdReader r(STDIN_FILENO);
  return r;
}

// A const counterpart of root(), needed because the stream getters are const.
const Command& topOf(const Command& cmd) {
  const Command* at = &cmd;
  while (at->parent() != nullptr) at = at->parent();
  return *at;
}

}  // namespace

io::Writer& Command::out() const {
  const Command& top = topOf(*this);
  return top.out_ ? *top.out_ : processOut();
}

io::Writer& Command::err() const {
  const Command& top = topOf(*this);
  return top.err_ ? *top.err_ : processErr();
}

io::Reader& Command::in() const {
  const Command& top = topOf(*this);
  return top.in_ ? *top.in_ : processIn();
}

// The getters look only at the top of the tree, so streams set on any other command have no
// effect. The pointers do not own the streams, which must outlive their use by the commands.
void Parser::setStreams(Command& root, io::Writer& out, io::Writer& err, io::Reader& in) {
  root.out_ = &out;
  root.err_ = &err;
  root.in_ = &in;
}

void Command::prepare() {
  if (prepared_) return;
  // Set before configure runs, so a nested call to prepare from the hook returns at once instead
  // of running it again.
  prepared_ = true;
  if (configure) configure(*this);
  // Comes after configure so that the defaults can see which names and letters the command has
  // already claimed.
  Parser::addDefaultFlags(*this);
}

void Parser::addDefaultFlags(Command& cmd) {
  auto addSwitch = [&](const std::string& name, char shorthand, const std::string& usage) {
    if (cmd.local_.lookup(name) != nullptr || cmd.persistent_.lookup(name) != nullptr) return;
    // Inherited flags count here too. If an ancestor has a persistent flag with the letter h, help
    // is still added, but without a short form.
    if (lookupShort(cmd, shorthand) != nullptr) shorthand = 0;
    cmd.local_.addBool(name, false, usage, shorthand);
  };
  addSwitch("help", 'h', "help for " + cmd.name());
  if (cmd.parent_ == nullptr && !cmd.version.empty()) addSwitch("version", 'v', "version for " + cmd.name());
}

// Own flags come first, so lookupShort prefers them. inheritedFlags hides flags by name, not by
// letter, so two entries may share a shorthand.
std::vector<Flag*> Parser::acceptedFlags(const Command& cmd) {
  std::vector<Flag*> out = cmd.ownFlags();
  for (Flag* f : cmd.inheritedFlags()) out.push_back(f);
  return out;
}

Flag* Parser::lookupShort(const Command& cmd, char shorthand) {
  // 0 means no shorthand; without this test it would match the first flag that has none.
  if (shorthand == 0) return nullptr;
  for (Flag* f : acceptedFlags(cmd))
    if (f->shorthand() == shorthand) return f;
  return nullptr;
}

// Hidden commands are found as well. If two children share a name, the one added first is
// returned.
Command* Parser::findChild(const Command& cmd, std::string_view name) {
  for (const auto& child : cmd.children_)
    if (child->name() == name) return child.get();
  return nullptr;
}

// Leaves hidden commands out of the list, though findChild still reaches them by name.
std::vector<Command*> Parser::visibleChildren(const Command& cmd) {
  std::vector<Command*> out;
  for (const auto& child : cmd.children_)
    if (!child->hidden) out.push_back(child.get());
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return out;
}

}  // namespace vantrel::cli
