#pragma once
// Internals shared by the parser, the help writer and the completion answers.
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace vantrel::cli {

struct Parser {
  // Gives `cmd` the automatic flags: a local -h/--help, and on a root with a version a local
  // -v/--version. A name or shorthand already taken is left to its owner.
  static void addDefaultFlags(Command& cmd);

  // The flags `cmd` accepts: its own, then the inherited ones not hidden by an own flag.
  static std::vector<Flag*> acceptedFlags(const Command& cmd);
  static Flag* lookupShort(const Command& cmd, char shorthand);

  static Command* findChild(const Command& cmd, std::string_view name);
  // The children that help and completion show, ordered by name.
  static std::vector<Command*> visibleChildren(const Command& cmd);

  struct Walk {
    Command* command = nullptr;     // where the walk stopped (the command found)
    std::vector<std::string> args;  // the positional words left for that command
    bool flagsEnded = false;        // a "--" was seen
    Flag* pendingValue = nullptr;   // completion only: the last flag still waits for its value
    Status error;
  };
  // Walks `words` from `root`: each word naming a child (before any positional word and any
  // "--") descends and prepares the child; every flag is parsed by the command reached so far. With `forCompletion`, a
  // flag left without its value at the end is reported in `pendingValue` instead of refused.
  static Walk walk(Command& root, const std::vector<std::string>& words, bool forCompletion);

  static void setStreams(Command& root, io::Writer& out, io::Writer& err, io::Reader& in);

  // Answers a hidden completion request (see complete.cpp) on root.out().
  static Status answerCompletion(Command& root, std::vector<std::string> words, bool descriptions);
};

}  // namespace vantrel::cli
