// The hidden completion requests, the protocol between the generated shell scripts and the
// program:
//
//   vantrel __complete <word>... <current>        candidates with descriptions
//   vantrel __completeNoDesc <word>... <current>  candidates only
//
// The words are the command line after the program name, up to the cursor; the last one is the
// word under the cursor, possibly empty. The answer, on standard output, is one candidate per
// line (with descriptions: the candidate, a TAB and a one-line description), then one line
// ":<directive>". The directive is a bit set; bit 4 means "offer no file names". Without bit 4
// and without candidates a script falls back to the shell's file-name completion. Candidates
// already match the typed prefix. Nothing is written to standard error and no command runs.
#include <algorithm>
#include <string>

#include "cli/command.h"
#include "cli/parser.h"

namespace vantrel::cli {

namespace {

constexpr int kNoFileCompletion = 4;

struct Answer {
  std::vector<std::pair<std::string, std::string>> candidates;  // candidate, description
  int directive = 0;

  void offer(const std::string& candidate, const std::string& description, std::string_view typed) {
    if (candidate.compare(0, typed.size(), typed) == 0) candidates.emplace_back(candidate, description);
  }
};

std::string oneLine(std::string text) {
  if (std::size_t nl = text.find('\n'); nl != std::string::npos) text.erase(nl);
  for (char& c : text)
    if (c == '\t' || c == '\r') c = ' ';
  return text;
}

void offerValues(Answer& answer, const Flag& f, const std::string& prefix, std::string_view typed) {
  for (const std::string& value : f.candidates) answer.offer(prefix + value, "", typed);
  answer.directive = f.candidates.empty() && !f.noFileCompletion ? 0 : kNoFileCompletion;
}

// Whether the word under the cursor names a command: a subcommand of the command reached, or,
// for the help command, one along the path its words name. `from` is where the names come from
// (null when the words already went astray).
bool namesACommand(const Command& root, const Parser::Walk& w, const Command*& from) {
  from = nullptr;
  if (w.flagsEnded) return false;
  if (w.args.empty() && !Parser::visibleChildren(*w.command).empty()) {
    from = w.command;
    return true;
  }
  if (w.command != root.helpCommand) return false;
  from = &root;
  for (const std::string& word : w.args) {
    from = Parser::findChild(*from, word);
    if (from == nullptr) break;
  }
  return true;
}

bool takesMoreArgs(const Command& cmd, std::size_t given) {
  const auto n = static_cast<std::size_t>(cmd.argsCount < 0 ? 0 : cmd.argsCount);
  switch (cmd.argsRule) {
    case ArgsRule::Default:
      return cmd.commands().empty() || cmd.parent() != nullptr;
    case ArgsRule::None:
      return false;
    case ArgsRule::Any:
      return true;
    case ArgsRule::Exact:
    case ArgsRule::AtMost:
      return given < n;
  }
  return false;
}

Answer complete(Command& root, const std::vector<std::string>& words, const std::string& typed) {
  Answer answer;
  Parser::Walk w = Parser::walk(root, words, true);
  if (w.error) {
    answer.directive = kNoFileCompletion;
    return answer;
  }
  if (w.pendingValue != nullptr) {
    offerValues(answer, *w.pendingValue, "", typed);
    return answer;
  }
  const Command& cmd = *w.command;
  if (!w.flagsEnded && !typed.empty() && typed[0] == '-') {
    std::size_t eq = typed.find('=');
    if (typed.rfind("--", 0) == 0 && eq != std::string::npos) {
      Flag* f = cmd.flag(std::string_view(typed).substr(2, eq - 2));
      if (f != nullptr && f->kind() != FlagKind::Bool) {
        offerValues(answer, *f, typed.substr(0, eq + 1), typed);
      } else {
        answer.directive = kNoFileCompletion;
      }
      return answer;
    }
    std::vector<Flag*> flags = Parser::acceptedFlags(cmd);
    std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    for (const Flag* f : flags)
      if (!f->hidden) answer.offer("--" + f->name(), f->usage(), typed);
    answer.directive = kNoFileCompletion;
    return answer;
  }
  if (const Command* from = nullptr; namesACommand(root, w, from)) {
    if (from != nullptr)
      for (const Command* child : Parser::visibleChildren(*from)) answer.offer(child->name(), child->shortHelp, typed);
    answer.directive = kNoFileCompletion;
    return answer;
  }
  answer.directive = takesMoreArgs(cmd, w.args.size()) ? 0 : kNoFileCompletion;
  return answer;
}

}  // namespace

Status Parser::answerCompletion(Command& root, std::vector<std::string> words, bool descriptions) {
  std::string typed;
  if (!words.empty()) {
    typed = std::move(words.back());
    words.pop_back();
  }
  Answer answer = complete(root, words, typed);
  std::string text;
  for (const auto& [candidate, description] : answer.candidates) {
    text += candidate;
    if (descriptions && !description.empty()) text += "\t" + oneLine(description);
    text += "\n";
  }
  text += ":" + std::to_string(answer.directive) + "\n";
  return root.out().write(text);
}

}  // namespace vantrel::cli
