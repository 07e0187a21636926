/*
 * Gives commands typed read access to their flags by name. The getters share one lookup and check
 * the flag's kind before reading it; an absent flag or one of another kind yields an empty or zero
 * value instead of an error. A misspelt name therefore goes unnoticed here.
 */
#include "commands/core/flags.h"

#include <cstdlib>

#include "commands/core/tree.h"

namespace vantrel::commands::core {

namespace {

// The text and list getters return references, so their fallbacks must outlive the call; a local
// value would dangle.
const std::string kNoText;
const Invocation kNoInvocation;
const std::vector<std::string> kNoList;

}  // namespace

Flags::Flags(cli::Command& cmd, const std::vector<std::string>& args, const GlobalOptions& globals)
    : Flags(cmd, args, globals, kNoInvocation) {}

Flags::Flags(cli::Command& cmd, const std::vector<std::string>& args, const GlobalOptions& globals,
             const Invocation& inv)
    : cmd_(cmd), args_(args), globals_(globals), inv_(inv), id_(specName(&cmd)) {}

// A name present in both sets resolves to the local flag.
const cli::Flag* Flags::own(std::string_view name) const {
  if (const cli::Flag* f = cmd_.localFlags().lookup(name)) return f;
  return cmd_.persistentFlags().lookup(name);
}

const std::string& Flags::text(std::string_view name) const {
  const cli::Flag* f = own(name);
  return f != nullptr && f->kind() == cli::FlagKind::String ? f->str() : kNoText;
}

bool Flags::boolean(std::string_view name) const {
  const cli::Flag* f = own(name);
  return f != nullptr && f->kind() == cli::FlagKind::Bool && f->boolean();
}

std::int64_t Flags::integer(std::string_view name) const {
  const cli::Flag* f = own(name);
  return f != nullptr && f->kind() == cli::FlagKind::Int ? f->integer() : 0;
}

std::chrono::nanoseconds Flags::duration(std::string_view name) const {
  const cli::Flag* f = own(name);
  return f != nullptr && f->kind() == cli::FlagKind::Duration ? f->duration() : std::chrono::nanoseconds(0);
}

const std::vector<std::string>& Flags::list(std::string_view name) const {
  const cli::Flag* f = own(name);
  if (f == nullptr || (f->kind() != cli::FlagKind::StringArray && f->kind() != cli::FlagKind::StringSlice))
    return kNoList;
  return f->list();
}

// Needed where the value alone is ambiguous: integer() gives 0 for an absent flag as well as for a
// real zero.
bool Flags::given(std::string_view name) const {
  const cli::Flag* f = own(name);
  return f != nullptr && f->changed();
}

std::optional<std::string> lookupTokenEnv(const Invocation& inv, const std::string& name) {
  // A supplied environment replaces the process's own completely; a name missing from it is not
  // looked up with getenv.
  if (inv.Env) {
    auto it = inv.Env->find(name);
    if (it == inv.Env->end()) return std::nullopt;
    return it->second;
  }
  const char* v = std::getenv(name.c_str());
  // Only an unset variable counts as absent; one set to nothing returns an empty string.
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace vantrel::commands::core
