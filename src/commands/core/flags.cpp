#include "commands/core/flags.h"

#include <cstdlib>

#include "cli/duration.h"

namespace vantrel::commands::core {

namespace {

cli::Flag* ownFlag(const cli::Command& cmd, const std::string& name) {
  auto& self = const_cast<cli::Command&>(cmd);
  if (auto* f = self.localFlags().lookup(name)) return f;
  return self.persistentFlags().lookup(name);
}

cli::Flag* rootFlag(const cli::Command& cmd, const std::string& name) {
  auto& self = const_cast<cli::Command&>(cmd);
  return self.root().persistentFlags().lookup(name);
}

// A flag's current value in its text form.
std::string valueText(const cli::Flag& f) {
  switch (f.kind()) {
    case cli::FlagKind::String:
      return f.str();
    case cli::FlagKind::Bool:
      return f.boolean() ? "true" : "false";
    case cli::FlagKind::Int:
      return std::to_string(f.integer());
    case cli::FlagKind::Duration:
      return cli::formatDuration(f.duration());
    case cli::FlagKind::StringArray:
    case cli::FlagKind::StringSlice: {
      std::string out = "[";
      for (std::size_t i = 0; i < f.list().size(); ++i) out += (i ? "," : "") + f.list()[i];
      return out + "]";
    }
  }
  return "";
}

}  // namespace

cli::Flag* globalFlag(cli::Command& cmd, const std::string& name) { return rootFlag(cmd, name); }

std::string flagString(const cli::Command& cmd, const std::string& name) {
  auto& self = const_cast<cli::Command&>(cmd);
  cli::Flag* own = self.localFlags().lookup(name);
  if (own && own->changed()) return own->kind() == cli::FlagKind::String ? own->str() : "";
  if (cli::Flag* global = rootFlag(cmd, name)) return valueText(*global);
  if (own) return own->str();
  return "";
}

bool flagBool(const cli::Command& cmd, const std::string& name) {
  cli::Flag* f = cmd.flag(name);
  return f != nullptr && f->boolean();
}

bool flagChanged(const cli::Command& cmd, const std::string& name) {
  cli::Flag* own = ownFlag(cmd, name);
  if (own && own->changed()) return true;
  cli::Flag* global = rootFlag(cmd, name);
  return global && global->changed();
}

std::optional<std::string> lookupTokenEnv(const Invocation& inv, const std::string& name) {
  if (inv.Env) {
    auto it = inv.Env->find(name);
    if (it == inv.Env->end()) return std::nullopt;
    return it->second;
  }
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace vantrel::commands::core
