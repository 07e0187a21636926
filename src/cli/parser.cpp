/*
 * Turns an argument list into a command, its positional words and its flag values, then runs that
 * command. The walk descends the tree while words name subcommands and passes each flag word to a
 * reader, which stores the value directly in the flag object. Later checks and the run function
 * therefore read flags from the tree, while the positional words travel in the walk's result. The
 * first error ends the work and is returned together with the command reached.
 */
#include "cli/parser.h"

#include <string>

#include "cli/command.h"

namespace vantrel::cli {

namespace {

std::string displayName(const Flag& f) {
  if (f.shorthand() != 0) return std::string("-") + f.shorthand() + ", --" + f.name();
  return "--" + f.name();
}

Status setFlag(Flag& f, std::string_view value) {
  if (Status err = f.set(value))
    return makeError("invalid argument " + quote(value) + " for " + quote(displayName(f)) + " flag: " + err->message());
  return nullptr;
}

// Reads one flag word at words[i] (and its value word when it takes one) for `cmd`, advancing i.
class FlagReader {
 public:
  // `i` is the walk's own index, so words consumed here are skipped there. A null `pending` makes
  // a missing value an error; otherwise the flag still waiting for its value is reported through
  // it.
  FlagReader(const Command& cmd, const std::vector<std::string>& words, std::size_t& i, Flag** pending)
      : cmd_(cmd), words_(words), i_(i), pending_(pending) {}

  Status read() {
    // The index moves past the flag word first, so words_[i_] is then the candidate value. Reading
    // word[1] relies on isFlagWord having required two characters.
    const std::string& word = words_[i_++];
    if (word[1] == '-') return readLong(word);
    return readShorts(word);
  }

 private:
  // The value of a flag given without "=": a boolean takes none, others the next word.
  Status valueOrNextWord(Flag& f, const std::string& missingText) {
    // The word after a boolean is never taken as its value; turning one off needs the "=" form.
    if (f.kind() == FlagKind::Bool) return setFlag(f, "true");
    // The next word is taken as it stands, even when it starts with a dash.
    if (i_ < words_.size()) return setFlag(f, words_[i_++]);
    if (pending_ == nullptr) return makeError(missingText);
    *pending_ = &f;
    return nullptr;
  }

  Status readLong(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(2);
    // Refuses forms such as "---x" and "--=x"; a bare "--" is handled by the walk and doesn't get
    // here.
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') return makeError("bad flag syntax: " + word);
    std::size_t eq = rest.find('=');
    std::string name(rest.substr(0, eq));
    // The lookup starts at the command reached so far, so a flag belonging to a subcommand named
    // later on the line is still unknown here.
    Flag* f = cmd_.flag(name);
    if (f == nullptr) return makeError("unknown flag: --" + name);
    if (eq != std::string_view::npos) return setFlag(*f, rest.substr(eq + 1));
    return valueOrNextWord(*f, "flag needs an argument: --" + name);
  }

  // "-abc" is -a -b -c; a shorthand that takes a value takes the rest of the word ("-ofile",
  // "-o=file") or else the next word.
  Status readShorts(const std::string& word) {
    std::string_view shorts = std::string_view(word).substr(1);
    while (!shorts.empty()) {
      // Built before `shorts` is cut, so a message shows the group from the failing letter on: an
      // unknown x in "-abx", after two booleans, is reported as "x" in -x.
      const std::string where = quote(std::string(1, shorts[0])) + " in -" + std::string(shorts);
      Flag* f = Parser::lookupShort(cmd_, shorts[0]);
      if (f == nullptr) return makeError("unknown shorthand flag: " + where);
      Status err;
      // Tested before the flag's kind, so a boolean can be given a value here too, as in
      // "-v=false".
      if (shorts.size() > 2 && shorts[1] == '=') {
        err = setFlag(*f, shorts.substr(2));
        shorts = {};
      } else if (f->kind() != FlagKind::Bool && shorts.size() > 1) {
        err = setFlag(*f, shorts.substr(1));
        shorts = {};
      } else {
        // Only a boolean or the last letter of the group gets here, so the next word is used only
        // once this word has nothing left to offer.
        err = valueOrNextWord(*f, "flag needs an argument: " + where);
        shorts.remove_prefix(1);
      }
      if (err) return err;
    }
    return nullptr;
  }

  const Command& cmd_;
  const std::vector<std::string>& words_;
  std::size_t& i_;
  Flag** pending_;
};

// A lone "-" is not a flag and counts as a positional word.
bool isFlagWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

Status checkArgs(Command& cmd, const std::vector<std::string>& args) {
  // Reads args[0], so it may be called only after `n` was found to be above zero.
  auto unknownCommand = [&] {
    return makeError("unknown command " + quote(args[0]) + " for " + quote(cmd.commandPath()));
  };
  const auto n = static_cast<int>(args.size());
  switch (cmd.argsRule) {
    case ArgsRule::Default:
      if (cmd.parent() == nullptr && !cmd.commands().empty() && n > 0) return unknownCommand();
      return nullptr;
    case ArgsRule::None:
      if (n > 0) return unknownCommand();
      return nullptr;
    case ArgsRule::Any:
      return nullptr;
    case ArgsRule::Exact:
      if (n != cmd.argsCount)
        return makeError("accepts " + std::to_string(cmd.argsCount) + " arg(s), received " + std::to_string(n));
      return nullptr;
    case ArgsRule::AtMost:
      if (n > cmd.argsCount)
        return makeError("accepts at most " + std::to_string(cmd.argsCount) + " arg(s), received " + std::to_string(n));
      return nullptr;
  }
  return nullptr;
}

Status checkRequiredFlags(const Command& cmd) {
  std::string missing;
  for (Flag* f : Parser::acceptedFlags(cmd)) {
    // What counts is that the flag was set, not its value, so giving the default explicitly is
    // enough. All missing names are gathered into one message.
    if (!f->required || f->changed()) continue;
    missing += (missing.empty() ? "" : ", ") + quote(f->name());
  }
  if (missing.empty()) return nullptr;
  return makeError("required flag(s) " + missing + " not set");
}

// Help asked for anywhere on the way to the command found.
bool helpRequested(const Command& found) {
  // Commands have help flags of their own, so one given before a subcommand is set on an ancestor
  // and is found only by climbing. The kind test passes over a flag named "help" that isn't a
  // boolean.
  for (const Command* at = &found; at != nullptr; at = at->parent()) {
    Flag* f = at->flag("help");
    if (f != nullptr && f->kind() == FlagKind::Bool && f->boolean()) return true;
  }
  return false;
}

}  // namespace

Parser::Walk Parser::walk(Command& root, const std::vector<std::string>& words, bool forCompletion) {
  Walk w;
  w.command = &root;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    if (w.flagsEnded || !isFlagWord(word)) {
      // Once a positional word is collected, later words no longer select subcommands, even if
      // they match one.
      if (!w.flagsEnded && w.args.empty()) {
        if (Command* child = findChild(*w.command, word)) {
          // The child's flags must exist before the next word is read. Going down one level at a
          // time also means its ancestors are already prepared.
          child->prepare();
          w.command = child;
          ++i;
          continue;
        }
      }
      w.args.push_back(word);
      ++i;
      continue;
    }
    if (word == "--") {
      // The "--" itself is dropped, and everything after it is positional, dashes or not.
      w.flagsEnded = true;
      ++i;
      continue;
    }
    // Made anew for each flag word because the command may have changed since the last one.
    FlagReader reader(*w.command, words, i, forCompletion ? &w.pendingValue : nullptr);
    if (Status err = reader.read()) {
      w.error = err;
      return w;
    }
  }
  return w;
}

Command::Outcome Command::execute(const std::vector<std::string>& args, io::Writer& out, io::Writer& err,
                                  io::Reader& in) {
  // Comes first because help, version and completion all write through these streams.
  Parser::setStreams(*this, out, err, in);
  // The walk prepares only the children it enters, so the root has to be ready beforehand.
  prepare();
  // Recognised only as the first argument; anywhere else these words go through the ordinary walk.
  if (!args.empty() && (args[0] == "__complete" || args[0] == "__completeNoDesc")) {
    std::vector<std::string> words(args.begin() + 1, args.end());
    return {this, Parser::answerCompletion(*this, std::move(words), args[0] == "__complete")};
  }

  Parser::Walk w = Parser::walk(*this, args, false);
  Command& cmd = *w.command;
  if (w.error) return {&cmd, w.error};
  // Checked after the walk's error, so "--help --bogus" reports the unknown flag instead of
  // printing help.
  if (helpRequested(cmd)) return {&cmd, cmd.printHelp()};
  // --version belongs to the root: it answers only when the root itself is the command found.
  if (Flag* v = local_.lookup("version"); &cmd == this && v != nullptr && !version.empty() && v->boolean())
    return {&cmd, this->out().write(name() + " version " + version + "\n")};
  if (!cmd.run) return {&cmd, cmd.printHelp()};
  // A line with the wrong arguments never reaches the hook. Required flags are checked after it,
  // so a flag the hook fills in with Flag::set counts as given.
  if (Status e = checkArgs(cmd, w.args)) return {&cmd, e};
  if (persistentPreRun)
    if (Status e = persistentPreRun(cmd, w.args)) return {&cmd, e};
  if (Status e = checkRequiredFlags(cmd)) return {&cmd, e};
  return {&cmd, cmd.run(cmd, w.args)};
}

}  // namespace vantrel::cli
