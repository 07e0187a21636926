#pragma once
// A small, generic command tree and flag parser. Commands register typed flags and a run
// function; `Command::execute` on the root walks the arguments, parses flags at every level,
// finds one command, runs the root's pre-run hook and the command, and returns what happened.
// Nothing here prints an error: every refusal comes back as an error value with the parser's
// own words, for the caller to classify and write.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/io.h"
#include "platform/result.h"
#include "platform/text.h"

namespace vantrel::cli {

enum class FlagKind { String, Bool, Int, Duration, StringArray, StringSlice };

class Flag {
 public:
  Flag(std::string name, char shorthand, FlagKind kind, std::string usage);

  // Parses `text` and stores it (repeatable and list flags append); marks the flag changed. A
  // refusal carries the value reader's own text (`strconv.ParseBool: parsing "x": invalid
  // syntax`); the parser wraps it into its "invalid argument" message.
  Status set(std::string_view text);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  FlagKind kind() const { return kind_; }
  const std::string& usage() const { return usage_; }
  // The default in text form, as help shows it.
  const std::string& defaultText() const { return defaultText_; }

  // Whether the user gave the flag on the command line.
  bool changed() const { return changed_; }

  const std::string& str() const { return str_; }
  bool boolean() const { return bool_; }
  std::int64_t integer() const { return int_; }
  std::chrono::nanoseconds duration() const { return duration_; }
  const std::vector<std::string>& list() const { return list_; }

  bool required = false;
  bool hidden = false;
  // Fixed completion candidates of the flag's value; when set, no file names are offered.
  std::vector<std::string> candidates;
  // No file names are offered even without candidates (a number, say).
  bool noFileCompletion = false;

 private:
  friend class FlagSet;
  std::string name_;
  char shorthand_;
  FlagKind kind_;
  std::string usage_;
  std::string defaultText_;
  bool changed_ = false;
  std::string str_;
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::chrono::nanoseconds duration_{0};
  std::vector<std::string> list_;
};

class FlagSet {
 public:
  Flag& addString(const std::string& name, const std::string& def, const std::string& usage, char shorthand = 0);
  Flag& addBool(const std::string& name, bool def, const std::string& usage, char shorthand = 0);
  Flag& addInt(const std::string& name, std::int64_t def, const std::string& usage, char shorthand = 0);
  Flag& addDuration(const std::string& name, std::chrono::nanoseconds def, const std::string& usage,
                    char shorthand = 0);
  // Repeatable: every occurrence adds one value.
  Flag& addStringArray(const std::string& name, const std::string& usage, char shorthand = 0);
  // Comma-separated list: every occurrence adds the values it lists.
  Flag& addStringSlice(const std::string& name, const std::string& usage, char shorthand = 0);

  Flag* lookup(std::string_view name) const;
  Flag* lookupShort(char shorthand) const;
  // Flags ordered by name.
  std::vector<Flag*> sorted() const;
  bool empty() const { return flags_.empty(); }

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

enum class ArgsRule {
  Default,  // a command with subcommands refuses words at the root only; a leaf takes any
  None,     // no positional arguments: the first one is an unknown command
  Any,
  Exact,   // exactly `argsCount`
  AtMost,  // at most `argsCount`
};

class Command;
using RunFn = std::function<Status(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  explicit Command(std::string use, std::string shortHelp = "");
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;        // the use line; its first word is the command's name
  std::string shortHelp;  // one line of help
  std::string longHelp;   // the help text's description when set, in place of the short help
  std::string version;    // root only: offers --version / -v when not empty
  std::map<std::string, std::string> annotations;
  ArgsRule argsRule = ArgsRule::Default;
  int argsCount = 0;
  bool hidden = false;
  RunFn run;               // absent: the command only shows its help
  RunFn persistentPreRun;  // root only: runs before whichever command was found
  Context context;         // the command's context; commands read and replace it

  // Registers what the command needs only when it runs or is described: its flags, its argument
  // rule, its run function. Called once, by prepare(); empty for a command complete as built. A
  // large tree stays cheap to build when one command of it runs.
  std::function<void(Command&)> configure;
  // Runs `configure` the first time, then gives the command its automatic flags (a local
  // -h/--help; on a root with a version a local -v/--version). The walk prepares every command it
  // reaches, help the command it describes; a command's ancestors must be prepared first.
  void prepare();

  Command& addCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& commands() const { return children_; }
  Command* parent() const { return parent_; }
  Command& root();
  std::string name() const;
  // The names from the root down, joined by blanks ("vantrel runner list").
  std::string commandPath() const;

  FlagSet& localFlags() { return local_; }
  FlagSet& persistentFlags() { return persistent_; }
  // A flag the command accepts: its own (local, then persistent), then those inherited from its
  // ancestors' persistent flags. A command's own flag hides an inherited one of the same name.
  Flag* flag(std::string_view name) const;
  // The flags defined on the command itself (local and persistent), ordered by name.
  std::vector<Flag*> ownFlags() const;
  // The flags inherited from ancestors and not hidden by an own flag, ordered by name.
  std::vector<Flag*> inheritedFlags() const;

  // The command that answers `help` (root only, one of its children); default: none. Completion
  // offers command names for its words.
  Command* helpCommand = nullptr;

  // Streams, set by execute on the root and read through any command (the process's own
  // standard streams before that).
  io::Writer& out() const;
  io::Writer& err() const;
  io::Reader& in() const;

  // Writes the command's text help to out().
  Status printHelp();

  struct Outcome {
    // The command found; for a flag refused during the walk, the command whose flags were being
    // read (the root when the failure came at the root). Never null after execute.
    Command* command = nullptr;
    Status error;
  };
  // Root only. Runs the command line once (the hidden completion requests included). Order:
  // the walk parses flags at every level; then -h/--help given anywhere on the way prints the
  // found command's help; then the root's -v/--version prints "<name> version <version>"; a
  // command without `run` prints its help; then the argument rule, `persistentPreRun`, the
  // required flags and `run`. Every command reached is prepared first.
  Outcome execute(const std::vector<std::string>& args, io::Writer& out, io::Writer& err, io::Reader& in);

 private:
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  FlagSet local_;
  FlagSet persistent_;
  io::Writer* out_ = nullptr;
  io::Writer* err_ = nullptr;
  io::Reader* in_ = nullptr;
  bool prepared_ = false;
  friend struct Parser;
};

// Completion scripts for the whole tree under `root`. bash and powershell call the program back
// with __completeNoDesc, zsh and fish with __complete.
Status generateBashCompletion(Command& root, io::Writer& out);
Status generateZshCompletion(Command& root, io::Writer& out);
Status generateFishCompletion(Command& root, io::Writer& out);
Status generatePowerShellCompletion(Command& root, io::Writer& out);

using platform::quote;

}  // namespace vantrel::cli
