/*
 * Decides whether a paid or destructive change may go ahead, returning null for yes and a usage
 * error for no. Flags are checked first; a question is asked only when prompting is allowed and
 * the flags leave something open. Callers must return a non-null status before they send the
 * change.
 */
#include "commands/core/confirmations.h"

#include <string>

#include "commands/core/errors.h"
#include "commands/core/questions.h"

namespace vantrel::commands::core {

namespace {

// An id without the prefix comes back whole. "runner.autoscaling.enable" needs the longer prefix
// to give the verb "enable"; "runner." alone would leave "autoscaling.enable" in the question.
std::string_view withoutPrefix(std::string_view id, std::string_view prefix) {
  return id.substr(0, prefix.size()) == prefix ? id.substr(prefix.size()) : id;
}

// The question of a paid operation, without its " [y/N] ".
std::string paidQuestion(std::string_view id, std::string_view subject) {
  const std::string what(subject);
  if (id == "runner.update") return "update runner " + what + "? If it is active, its VM is deleted and recreated.";
  if (id == "runner.autoscaling.set" || id == "runner.autoscaling.enable") {
    return std::string(withoutPrefix(id, "runner.autoscaling.")) + " the scaling policy of runner " + what +
           "? It may create paid burst runners while the runner is busy.";
  }
  return std::string(withoutPrefix(id, "runner.")) + " runner " + what + " and potentially create paid resources?";
}

// One y/N question: a write failure and a refusal have their own texts.
Status askYesNo(Env& env, Questions& q, const std::string& question) {
  switch (q.yesNo(question)) {
    case Questions::Answer::Yes:
      return nullptr;
    case Questions::Answer::No:
      return usageErr(env.id, "operation was not confirmed");
    case Questions::Answer::NotAsked:
      break;
  }
  // Reached only through NotAsked; a plain "no" has returned its own text above.
  return usageErr(env.id, "confirmation failed");
}

}  // namespace

Status requirePaidResourceConfirmation(Env& env, std::string_view subject, bool yes) {
  if (yes) return nullptr;
  if (!env.globals.mayPrompt) return usageErr(env.id, "--yes is required to confirm this paid resource operation");
  Questions q(env);
  return askYesNo(env, q, paidQuestion(env.id, subject));
}

Status requireDestructiveConfirmationOf(Env& env, const DestructiveConfirmation& c) {
  const auto mismatch = [&] { return usageErr(env.id, "--confirm must exactly match --id"); };
  // An empty --confirm passes here because the id can still be typed at a console.
  if (c.echo && !c.confirm.empty() && c.confirm != c.id) return mismatch();
  if (!env.globals.mayPrompt) {
    if (!c.yes) return usageErr(env.id, "--yes is required in non-interactive mode or without a terminal");
    // Nobody can type the id here, so a missing --confirm is refused like a wrong one.
    if (c.echo && c.confirm != c.id) return mismatch();
    return nullptr;
  }
  Questions q(env);  // both questions read through one buffer
  if (!c.yes) {
    if (Status refused = askYesNo(env, q, "Continue?")) return refused;
  }
  // A non-empty --confirm reaching this point already equals the id, thanks to the first check, so
  // asking again would add nothing.
  if (!c.echo || !c.confirm.empty()) return nullptr;
  auto typed = q.line("Enter " + std::string(c.kind) + " id " + std::string(c.id) + " to confirm: ");
  if (!typed) return usageErr(env.id, "confirmation failed");
  if (*typed != c.id) return usageErr(env.id, "confirmation does not match " + std::string(c.kind) + " id");
  return nullptr;
}

}  // namespace vantrel::commands::core
