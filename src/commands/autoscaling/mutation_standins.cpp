/*
 * Obtains consent for paid or destructive changes and checks texts and secrets before they are
 * used. The confirmations return a null status to go on and a usage error to stop; where prompting
 * is not possible, the flags alone must carry the consent. The text and secret checks refuse
 * surrounding blanks instead of trimming them.
 */
#include "commands/autoscaling/mutation_standins.h"

#include "commands/core/questions.h"

namespace vantrel::commands::autoscaling {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Status requirePaidResourceConfirmation(core::Env& env, std::string_view subject, bool yes) {
  if (yes) return nullptr;
  core::Questions q(env);
  if (!q.mayPrompt()) return core::usageErr(env.id, "--yes is required to confirm this paid resource operation");
  // Relies on the command id starting with this prefix: `runner.autoscaling.enable` gives the verb
  // `enable`.
  std::string verb = env.id.substr(std::string("runner.autoscaling.").size());
  auto answer = q.yesNo(verb + " the scaling policy of runner " + std::string(subject) +
                        "? It may create paid burst runners while the runner is busy.");
  if (answer == core::Questions::Answer::NotAsked) return core::usageErr(env.id, "confirmation failed");
  if (answer != core::Questions::Answer::Yes) return core::usageErr(env.id, "operation was not confirmed");
  return nullptr;
}

Status requireDestructiveConfirmationOf(core::Env& env, const DestructiveConfirmation& c) {
  // A wrong --confirm fails before any question is asked. An empty one is let through, since the
  // id can still be typed at the prompt below.
  if (c.echo && !c.confirm.empty() && c.confirm != c.id)
    return core::usageErr(env.id, "--confirm must exactly match --id");
  core::Questions q(env);
  if (!q.mayPrompt()) {
    if (!c.yes) return core::usageErr(env.id, "--yes is required in non-interactive mode or without a terminal");
    // Nobody can type the id in this branch, so a missing --confirm is refused as well.
    if (c.echo && c.confirm != c.id) return core::usageErr(env.id, "--confirm must exactly match --id");
    return nullptr;
  }
  if (!c.yes) {
    auto answer = q.yesNo("Continue?");
    if (answer == core::Questions::Answer::NotAsked) return core::usageErr(env.id, "confirmation failed");
    if (answer != core::Questions::Answer::Yes) return core::usageErr(env.id, "operation was not confirmed");
  }
  // --yes answers only the question above; the id must still be typed unless --confirm has already
  // matched it.
  if (c.echo && c.confirm.empty()) {
    auto typed = q.line("Enter " + std::string(c.kind) + " id " + std::string(c.id) + " to confirm: ");
    if (!typed) return core::usageErr(env.id, "confirmation failed");
    if (*typed != c.id) return core::usageErr(env.id, "confirmation does not match " + std::string(c.kind) + " id");
  }
  return nullptr;
}

bool validMutationText(std::string_view t) {
  if (t.empty() || t.size() > 1024 || blank(t.front()) || blank(t.back())) return false;
  // The length of 3 is given explicitly because the view would otherwise end at the NUL, and a
  // text containing one would pass.
  return t.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<std::string> secretFromEnvironment(const std::string& id, const core::Invocation& inv, const std::string& name,
                                          std::string_view label) {
  const std::string l(label);
  // The empty test guards name[0]. `API_TOKEN` passes, while `2ND_TOKEN` and `API-TOKEN` do not.
  bool validName = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    validName = validName && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  if (!validName) return ErrorPtr(core::usageErr(id, l + " environment variable is invalid"));
  auto value = core::lookupTokenEnv(inv, name);
  if (!value) return ErrorPtr(core::usageErr(id, l + " environment variable is missing"));
  const std::string& v = *value;
  // Emptiness is tested first because front() and back() need at least one character. A leading
  // brace or bracket is refused, which keeps out a JSON object or array.
  if (v.empty() || v.size() > 8192 || blank(v.front()) || blank(v.back()) ||
      v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos || v.front() == '{' || v.front() == '[')
    return ErrorPtr(core::usageErr(id, l + " is invalid"));
  return v;
}

}  // namespace vantrel::commands::autoscaling
